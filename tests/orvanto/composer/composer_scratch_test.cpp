// SPDX-License-Identifier: Apache-2.0
// The scratch files of compressed and ATE composes: private to each run, so that two runs in one
// folder never see each other's data and a user's own files of the same names stay; removed on a
// stop signal, and left-overs of a killed run removed by the next one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "composer_fixture.h"
#include "orvanto/support/support.h"

using namespace composer_test;

namespace {

// A copy of the wide test device whose row 20 comes from a 64-fuse JEDEC file, and two such
// files with different patterns: arrays that compress, and differ.
class ComposerScratch : public ComposerDirTest {
protected:
    void SetUp() override {
        ComposerDirTest::SetUp();
        m_install = m_dir.parent_path() / (m_dir.filename().string() + "_install");
        std::filesystem::create_directories(m_install);
        for (const char* ddf : {"ate.ddf", "tiny.ddf"})
            std::filesystem::copy_file(kDataDir + "/" + ddf, m_install / ddf,
                                       std::filesystem::copy_options::overwrite_existing);
        std::string wide = ReadText(kDataDir + "/wide.ddf");
        wide.replace(wide.find("SET JEDFUSES = 0;"), 17, "SET JEDFUSES = 64;");
        wide.replace(wide.find("MAPJED 0:0 0:0 0:0;"), 19, "MAPJED 0:63 0:63 20:20;");
        std::ofstream(m_install / "wide.ddf") << wide;
        WriteJedec("wide_a.jed", "NRN1010WIDE", 64, 0x5u);
        WriteJedec("wide_b.jed", "NRN1010WIDE", 64, 0xAu);
        // The ATE test pattern and its inverse.
        std::string ate = ReadText(kDataDir + "/ate.jed");
        std::ofstream(m_install / "ate_a.jed") << ate;
        const std::size_t list = ate.find("L0 ") + 3;
        for (std::size_t k = list; ate[k] != '*'; ++k) ate[k] = ate[k] == '0' ? '1' : '0';
        std::ofstream(m_install / "ate_b.jed") << ate;
        ::setenv("TVNZEL_DIR", m_install.c_str(), 1);
    }
    void TearDown() override {
        ComposerDirTest::TearDown();
        std::filesystem::remove_all(m_install);
    }

    // count fuses repeating the four-bit pattern, as 0/1 digits.
    void WriteJedec(const std::string& name, const std::string& device, int count, unsigned pattern) {
        std::string fuses;
        for (int k = 0; k < count; ++k) fuses += (pattern >> (k % 4)) & 1 ? '1' : '0';
        std::ofstream(m_install / name) << "\x02*\nQF" << count << "*\nF0*\nN DEVICE " << device << "*\nL0 " << fuses
                                        << "*\n\x03";
    }

    TestRow Wide(const char* jedec) const {
        return {"NRN1010WIDE", "Program & Verify", 4, "wide.ddf", (m_install / jedec).string()};
    }
    TestRow Ate(const char* jedec) const {
        return {"NRN1010ATE", "Program & Verify", 4, "ate.ddf", (m_install / jedec).string()};
    }

    // Composes rows as chain `name` into the current directory; the error text.
    static std::string ComposeChain(const ChainRows& rows, const std::string& name, int compress, int ate) {
        CJamComposer composer(rows, name, Options(compress, ate));
        composer.Compose();
        return Joined(composer.GetErrors());
    }

    std::filesystem::path m_install;
};

TEST_F(ComposerScratch, TwoComposesInOneFolderKeepTheirOwnData) {
    const struct {
        const char* what;
        int compress;
        int ate;
        bool wide;
    } modes[] = {{"compressed", 1, 0, true}, {"ATE", 0, 1, false}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        const ChainRows alpha = MakeRows({mode.wide ? Wide("wide_a.jed") : Ate("ate_a.jed"), Other(4)});
        const ChainRows beta = MakeRows({mode.wide ? Wide("wide_b.jed") : Ate("ate_b.jed"), Other(4)});
        ASSERT_EQ(ComposeChain(alpha, "alpha", mode.compress, mode.ate), "");
        ASSERT_EQ(ComposeChain(beta, "beta", mode.compress, mode.ate), "");
        const std::string alone[] = {ReadText("alpha_Dev1.jam"), ReadText("beta_Dev1.jam")};
        ASSERT_NE(alone[0].substr(alone[0].find("'* Copyright")), alone[1].substr(alone[1].find("'* Copyright")));
        for (int round = 0; round < 20; ++round) {
            std::filesystem::remove("alpha_Dev1.jam");
            std::filesystem::remove("beta_Dev1.jam");
            const pid_t pid = ::fork();
            if (pid == 0) ::_exit(ComposeChain(alpha, "alpha", mode.compress, mode.ate).empty() ? 0 : 1);
            const std::string diag = ComposeChain(beta, "beta", mode.compress, mode.ate);
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_EQ(diag, "") << "round " << round;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
            EXPECT_TRUE(ReadText("alpha_Dev1.jam") == alone[0]) << "round " << round;
            EXPECT_TRUE(ReadText("beta_Dev1.jam") == alone[1]) << "round " << round;
        }
        EXPECT_EQ(DirectoryNames(m_dir),
                  (std::set<std::string>{"alpha_Vrfy.jam", "alpha_Dev1.jam", "beta_Vrfy.jam", "beta_Dev1.jam"}));
        for (const std::string& name : DirectoryNames(m_dir)) std::filesystem::remove(m_dir / name);
    }
}

TEST_F(ComposerScratch, UsersFilesOfTheScratchNamesStay) {
    std::ofstream("aca.jam") << "my own aca\n";
    std::ofstream("jamarray.jam") << "my own array\n";
    ASSERT_EQ(ComposeChain(MakeRows({Wide("wide_a.jed")}), "board", 1, 0), "");
    ASSERT_EQ(ComposeChain(MakeRows({Ate("ate_a.jed")}), "board", 0, 1), "");
    EXPECT_EQ(ReadText("aca.jam"), "my own aca\n");
    EXPECT_EQ(ReadText("jamarray.jam"), "my own array\n");
    EXPECT_EQ(DirectoryNames(m_dir),
              (std::set<std::string>{"aca.jam", "jamarray.jam", "board_Vrfy.jam", "board_Dev1.jam"}));
}

// A stop signal at any moment of a run removes the run's scratch directory with the program
// being written in it; the programs finished stay. The child composes again and again, so the
// parent's signal (sent once the child reports its first program) always finds it at work.
TEST_F(ComposerScratch, StopSignalRemovesTheScratchFiles) {
    std::filesystem::copy_file(std::string(ORV_SOURCE_DIR) + "/install/nrn1070.ddf", m_install / "nrn1070.ddf");
    std::vector<TestRow> chain(
        48, TestRow{"NRN1070VP400", "Program & Verify", 10, "nrn1070.ddf",
                    std::string(ORV_SOURCE_DIR) + "/examples/nrn1070vp400.jed", "00000001000001110000000101101011"});
    const ChainRows rows = MakeRows(chain);
    for (int signal : {SIGINT, SIGTERM}) {
        for (const std::string& name : DirectoryNames(m_dir)) std::filesystem::remove(m_dir / name);
        int reports[2];
        ASSERT_EQ(::pipe(reports), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(reports[0]);
            InstallRemoveOnStopHandlers();
            struct PipeFrame : orv::CRecordingFrame {
                int fd = -1;
                void AppendLine(std::string_view) override {
                    if (fd >= 0) (void)::write(fd, "x", 1);
                    fd = -1;
                }
            } frame;
            frame.fd = reports[1];
            for (;;) {
                CJamComposer composer(rows, "board", Options(1, 0));
                composer.SetFrame(&frame);
                composer.Compose();
            }
        }
        ::close(reports[1]);
        char c;
        ASSERT_EQ(::read(reports[0], &c, 1), 1);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(reports[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
        const std::set<std::string> names = DirectoryNames(m_dir);
        EXPECT_TRUE(names.count("board_Vrfy.jam")) << signal;
        for (const std::string& name : names) {
            EXPECT_EQ(name.rfind(".orvanto-compose-", 0), std::string::npos) << name;
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        }
    }
}

// Left-overs of a run that was killed: its scratch directory (its process gone) and the part
// files of earlier versions go at the next run; a live run's directory and other files stay.
TEST_F(ComposerScratch, NextRunRemovesLeftoversOfAKilledRun) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        char c;
        ::close(pipeFds[1]);
        (void)::read(pipeFds[0], &c, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(pipeFds[0]);
    const std::string dead = ".orvanto-compose-" + std::to_string(gone) + "-AbC123";
    const std::string alive = ".orvanto-compose-" + std::to_string(live) + "-XyZ789";
    for (const std::string& dir : {dead, alive}) {
        std::filesystem::create_directory(dir);
        std::ofstream(dir + "/board_Dev1.jam.part") << "half a program";
        std::ofstream(dir + "/jamarray.jam") << "0101";
    }
    for (const char* name : {"board_Dev1.jam.part", "board_Dev12.jam.part", "board_Vrfy.jam.part",
                             "other_Dev1.jam.part", "board_Devx.jam.part"})
        std::ofstream(name) << "left over";

    ASSERT_EQ(ComposeChain(MakeRows({Tiny("Read Silicon ID", "")}), "board", 0, 0), "");
    ::close(pipeFds[1]);
    ::waitpid(live, nullptr, 0);
    EXPECT_EQ(DirectoryNames(m_dir), (std::set<std::string>{alive, "other_Dev1.jam.part", "board_Devx.jam.part",
                                                            "board_Vrfy.jam", "board_Dev1.jam"}));
    EXPECT_EQ(DirectoryNames(m_dir / alive), (std::set<std::string>{"board_Dev1.jam.part", "jamarray.jam"}));
}

}  // namespace
