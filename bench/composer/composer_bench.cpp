// SPDX-License-Identifier: Apache-2.0
// Compose as a user runs it: `orvanto-cli compose` of chains of NRN1070VP400 "Program & Verify"
// rows (the chain read, every device loaded, every program written), against one process that
// writes the same bytes into the same number of files. Beside it, the composer alone (devices
// loaded beforehand, in this process) against the same writes done in this process. The sides
// take turns; every run of either side starts without the files it writes; medians are shown.
// This program times itself (it starts processes, which Google Benchmark does not measure).
//
//   composer_bench                 the table: 1, 16, 64, 128 and 256 rows (256: 128 made by the CLI, twice),
//                                  and 128 compressed rows
//   composer_bench ROWS RUNS [c]   one chain (c: compressed), for profiling
//   ORV_BENCH_CLI=PATH             the orvanto-cli to time (the build tree's by default)
//   ORV_BENCH_DIR=DIR              the file system to write on (the temporary directory by default)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "orvanto/composer/composer.h"
#include "orvanto/device/device.h"
#include "orvanto/support/support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const kDevice = "NRN1070VP400";
const char* const kId = "00000001000001110000000101101011";

std::string g_self;  // this program, started as the plain writer
std::string g_cli;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Runs argv with its output thrown away; its exit status.
int Run(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    PcHandle status = 0;
    const int rc = Pc_spawnvp(argv[0], argv.data(), status, true, null, null);
    ::close(null);
    return rc == 0 ? static_cast<int>(status) : -1;
}

void Need(bool ok, const std::string& what) {
    if (ok) return;
    std::cerr << "composer_bench: " << what << "\n";
    std::exit(1);
}

// The programs of a compose and the plain writer's files; removed outside the timed part.
void RemoveOutputs() {
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().extension() == ".jam") fs::remove(entry.path());
}

// A fuse file of all zeros for the device: an array that compresses.
std::string WriteBlankJedec() {
    const std::string path = (fs::current_path() / "blank.jed").string();
    std::ofstream(path) << "\x02*\nQF20601*\nF0*\nN DEVICE " << kDevice << "*\n\x03";
    return path;
}

std::uint32_t Word(const std::string& bytes, std::size_t at) {
    std::uint32_t w = 0;
    for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(k)));
    return w;
}

// Repeats the rows of a chain file (a schema word, the row count, three texts a row, the
// options): `orvanto-cli new` makes at most 128 rows.
void DoubleRows(const std::string& file) {
    std::string bytes;
    Need(ReadWholeFile(file, bytes), "cannot read " + file);
    const std::uint32_t rows = Word(bytes, 4);
    std::size_t end = 8;
    for (std::uint32_t r = 0; r < 3 * rows; ++r) end += 4 + Word(bytes, end);
    std::string doubled = bytes.substr(0, 4);
    for (int k = 0; k < 4; ++k) doubled += static_cast<char>(((2 * rows) >> (8 * k)) & 0xFF);
    doubled += bytes.substr(8, end - 8) + bytes.substr(8, end - 8) + bytes.substr(end);
    Need(WriteWholeFile(file, doubled), "cannot write " + file);
}

// The chain file NAME.zel of `rows` rows through the CLI, as a user makes it.
std::string MakeChainFile(const std::string& name, int rows, const std::string& jedec, bool compress) {
    const std::string file = name + ".zel";
    const bool doubled = rows > 128;
    if (doubled) rows /= 2;
    Need(Run({g_cli, "new", file, "--devices", std::to_string(rows)}) == 0, "orvanto-cli new failed");
    for (int i = 1; i <= rows; ++i)
        Need(Run({g_cli, "set", file, std::to_string(i), "--device", kDevice, "--operation", "Program & Verify",
                  "--file", jedec}) == 0,
             "orvanto-cli set failed");
    if (compress) Need(Run({g_cli, "options", file, "--compress", "1"}) == 0, "orvanto-cli options failed");
    if (doubled) DoubleRows(file);
    return file;
}

// The same rows in this process, devices loaded as Compose loads them.
ChainRows MakeRows(int rows, const std::string& jedec) {
    CDeviceCache cache;
    ChainRows chain;
    for (int i = 0; i < rows; ++i) {
        auto row = std::make_unique<CChainDevice>();
        row->SetDeviceName(kDevice);
        row->SetId(kId);
        row->SetOperation("Program & Verify");
        row->SetDdfFile("nrn1070.ddf");
        row->SetJedecFile(jedec);
        row->SetInstructionLength(10);
        row->SetDevicesBefore(i);
        row->SetDevicesAfter(rows - i - 1);
        row->SetMakerDevice(true);
        row->SetKind("Norrin DEVICE");
        Need(row->CreateDevice(&cache), "device load failed");
        chain.push_back(std::move(row));
    }
    return chain;
}

// Writes each (name, size) of the list file: the plain side, run as a process of its own.
int WritePlain(const char* listFile) {
    std::ifstream list(listFile);
    const std::string block(1 << 16, 'x');
    std::string name;
    std::uintmax_t size = 0;
    while (list >> name >> size) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return 1;
        for (std::uintmax_t left = size; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
            if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) return 1;
            left -= n;
        }
        if (::close(fd) != 0) return 1;
    }
    return 0;
}

void PlainInProcess(const std::vector<std::uintmax_t>& sizes) {
    const std::string block(1 << 16, 'x');
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const int fd = ::open(("plain_" + std::to_string(k) + ".jam").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        for (std::uintmax_t left = sizes[k]; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
            (void)::write(fd, block.data(), n);
            left -= n;
        }
        ::close(fd);
    }
}

struct Figures {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    double cli = 0;       // median seconds of orvanto-cli compose
    double plain = 0;     // of the plain writer process
    double composer = 0;  // of the composer alone, in this process
    double inPlain = 0;   // of the same writes in this process
};

Figures Measure(int rows, const std::string& jedec, bool compress, int runs) {
    Figures f;
    std::string name = std::to_string(rows);
    name.insert(0, 1, 'c');
    if (compress) name.push_back('z');
    const std::string chain = MakeChainFile(name, rows, jedec, compress);
    RemoveOutputs();
    Need(Run({g_cli, "compose", chain}) == 0, "orvanto-cli compose failed");
    std::vector<std::uintmax_t> sizes;
    {
        std::ofstream list("plain.lst");
        int k = 0;
        for (const auto& entry : fs::directory_iterator(fs::current_path())) {
            if (entry.path().extension() != ".jam") continue;
            sizes.push_back(entry.file_size());
            list << "plain_" << k++ << ".jam " << sizes.back() << "\n";
        }
    }
    f.files = sizes.size();
    for (std::uintmax_t s : sizes) f.bytes += s;
    Need(f.files == static_cast<std::size_t>(rows) + 1, "compose wrote " + std::to_string(f.files) + " files");

    const ChainRows inRows = MakeRows(rows, jedec);
    std::vector<double> cli, plain, alone, inPlain;
    for (int r = 0; r < runs; ++r) {
        RemoveOutputs();
        auto start = Clock::now();
        Need(Run({g_cli, "compose", chain}) == 0, "orvanto-cli compose failed");
        cli.push_back(Seconds(start));

        RemoveOutputs();
        start = Clock::now();
        Need(Run({g_self, "plain", "plain.lst"}) == 0, "plain writer failed");
        plain.push_back(Seconds(start));

        RemoveOutputs();
        {
            ComposeOptions options;
            options.compression = compress ? Compression::aca : Compression::off;
            CJamComposer composer(inRows, name, options);
            start = Clock::now();
            const std::size_t written = composer.Compose().size();
            alone.push_back(Seconds(start));
            Need(written == f.files && composer.Succeeded(),
                 "composer failed: " + (composer.Succeeded() ? std::string() : composer.GetErrors().front()));
        }

        RemoveOutputs();
        start = Clock::now();
        PlainInProcess(sizes);
        inPlain.push_back(Seconds(start));
    }
    f.cli = Median(cli);
    f.plain = Median(plain);
    f.composer = Median(alone);
    f.inPlain = Median(inPlain);
    RemoveOutputs();
    return f;
}

void Print(const char* what, int rows, const Figures& f) {
    std::printf(
        "%-11s rows %3d  files %3zu  %7.2f MB | orvanto-cli compose %8.2f ms  plain process %7.2f ms  ratio %5.2f  "
        "per row %6.3f ms | composer alone %8.2f ms  plain %7.2f ms  ratio %5.2f\n",
        what, rows, f.files, f.bytes / 1e6, f.cli * 1e3, f.plain * 1e3, f.cli / f.plain, f.cli * 1e3 / rows,
        f.composer * 1e3, f.inPlain * 1e3, f.composer / f.inPlain);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "plain") return WritePlain(argv[2]);
    g_self = fs::canonical("/proc/self/exe").string();
    const char* cli = std::getenv("ORV_BENCH_CLI");
    g_cli = cli ? cli : std::string(ORV_BIN_DIR) + "/orvanto-cli";
    ::setenv("TVNZEL_DIR", (std::string(ORV_SOURCE_DIR) + "/install").c_str(), 1);
    const char* base = std::getenv("ORV_BENCH_DIR");
    const fs::path dir =
        (base ? fs::path(base) : fs::temp_directory_path()) / ("orv_composer_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);

    const std::string example = std::string(ORV_SOURCE_DIR) + "/examples/nrn1070vp400.jed";
    if (argc >= 3) {
        const bool compress = argc == 4 && std::string(argv[3]) == "c";
        const int rows = std::max(1, std::atoi(argv[1]));
        Print(compress ? "compressed" : "chain", rows,
              Measure(rows, compress ? WriteBlankJedec() : example, compress, std::max(1, std::atoi(argv[2]))));
    } else {
        std::printf("orvanto-cli: %s\n", g_cli.c_str());
        for (int rows : {1, 16, 64, 128, 256})
            Print("chain", rows, Measure(rows, example, false, rows >= 128 ? 11 : 21));
        Print("compressed", 128, Measure(128, WriteBlankJedec(), true, 11));
    }
    fs::current_path(old);
    fs::remove_all(dir);
    return 0;
}
