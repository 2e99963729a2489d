// SPDX-License-Identifier: Apache-2.0
// The ppdev backend: a real parallel port through /dev/parportN and the Linux ppdev requests.
// ppdev hands over the register contents as the hardware shows them, so no level needs
// correcting here.
#include "platform/platform.h"

#include "platform_strings.h"

#include <linux/ppdev.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace platform {

namespace {

class RealPpdevSystem final : public PpdevSystem {
public:
    int open(const std::string& path, int flags) override { return record(::open(path.c_str(), flags)); }
    int close(int fd) override { return record(::close(fd)); }
    int ioctl(int fd, unsigned long request, void* argument) override { return record(::ioctl(fd, request, argument)); }
    int lastErrno() const override { return m_errno; }
    bool readTextFile(const std::string& path, std::string& text) override {
        std::ifstream in(path);
        if (!in) return false;
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        return true;
    }
    std::string groupOf(const std::string& path) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return "";
        std::vector<char> buffer(4096);
        struct group entry {};
        struct group* found = nullptr;
        if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "";
        return found->gr_name;
    }
    std::uint64_t monotonicNanoseconds() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    }
    void sleepMicroseconds(std::uint64_t microseconds) override {
        // Short waits spin on the clock (a sleep overshoots by tens of microseconds).
        const std::uint64_t end = monotonicNanoseconds() + microseconds * 1000;
        if (microseconds > 2000) {
            timespec pause{static_cast<time_t>((microseconds - 1000) / 1000000),
                           static_cast<long>(((microseconds - 1000) % 1000000) * 1000)};
            while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
        }
        while (monotonicNanoseconds() < end) {}
    }

private:
    int record(int result) {
        m_errno = result < 0 ? errno : 0;
        return result;
    }
    int m_errno = 0;
};

// "/dev/parport0" -> "/proc/sys/dev/parport/parport0/base-addr".
std::string baseAddressFile(const std::string& devicePath) {
    const std::size_t slash = devicePath.rfind('/');
    const std::string name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    return "/proc/sys/dev/parport/" + name + "/base-addr";
}

class PpdevPort final : public PortBackend {
public:
    PpdevPort(std::string path, int fd, std::uint32_t base, std::shared_ptr<PpdevSystem> system)
        : m_path(std::move(path)), m_fd(fd), m_base(base), m_system(std::move(system)) {}
    ~PpdevPort() override {
        if (m_claimed) release();
        m_system->close(m_fd);
    }
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    std::string sourceName() const override { return "ppdev:" + m_path; }
    std::uint32_t baseAddress() const override { return m_base; }

    bool claim() override {
        // Exclusive registration keeps other parport users off the cable's lines while we hold it.
        if (m_system->ioctl(m_fd, PPEXCL, nullptr) < 0 && m_system->lastErrno() != EINVAL)
            return fail(text::ppdevExclusive, m_system->lastErrno());
        if (m_system->ioctl(m_fd, PPCLAIM, nullptr) < 0) {
            const int error = m_system->lastErrno();
            fail(text::ppdevClaim, error);
            if (error == EBUSY) m_error += text::ppdevClaimBusy;
            return false;
        }
        m_claimed = true;
        return true;
    }
    void release() override {
        if (!m_claimed) return;
        m_system->ioctl(m_fd, PPRELEASE, nullptr);
        m_claimed = false;
    }

    bool read(unsigned offset, std::uint8_t& value) override {
        static constexpr unsigned long requests[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
        value = 0xFF;
        if (offset > 2) return fail(text::ppdevNoRegister, EINVAL);
        unsigned char byte = 0;
        if (m_system->ioctl(m_fd, requests[offset], &byte) < 0) return fail(text::ppdevRead, m_system->lastErrno());
        value = byte;
        return true;
    }
    bool write(unsigned offset, std::uint8_t value) override {
        unsigned char byte = value;
        unsigned long request = 0;
        if (offset == 0)
            request = PPWDATA;
        else if (offset == 2)
            request = PPWCONTROL;
        else
            return fail(text::ppdevWriteStatus, EINVAL);
        if (m_system->ioctl(m_fd, request, &byte) < 0) return fail(text::ppdevWrite, m_system->lastErrno());
        return true;
    }

    void elapse(std::uint64_t microseconds) override { m_system->sleepMicroseconds(microseconds); }
    std::uint64_t clockMicroseconds() override { return m_system->monotonicNanoseconds() / 1000; }
    const std::string& lastError() const override { return m_error; }

private:
    bool fail(std::string_view what, int error) {
        m_error = text::format(text::ppdevFailure, {what, m_path, std::strerror(error)});
        return false;
    }

    std::string m_path;
    int m_fd;
    std::uint32_t m_base;
    std::shared_ptr<PpdevSystem> m_system;
    bool m_claimed = false;
    std::string m_error;
};

}  // namespace

std::shared_ptr<PpdevSystem> realPpdevSystem() {
    return std::make_shared<RealPpdevSystem>();
}

std::unique_ptr<PortBackend> openPpdevPort(const std::string& devicePath, std::shared_ptr<PpdevSystem> system,
                                           std::string& error) {
    const int fd = system->open(devicePath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int code = system->lastErrno();
        if (code == EACCES || code == EPERM) {
            const std::string group = system->groupOf(devicePath);
            error = text::format(text::ppdevNoPermission, {devicePath, group.empty() ? std::string("lp") : group});
        } else {
            error = text::format(text::ppdevCannotOpen, {devicePath, std::strerror(code)});
        }
        return nullptr;
    }
    // The base address is informational (the cable record shows it); 0 when unknown.
    std::uint32_t base = 0;
    std::string text;
    if (system->readTextFile(baseAddressFile(devicePath), text)) {
        std::istringstream in(text);
        unsigned long value = 0;
        if (in >> value) base = static_cast<std::uint32_t>(value);
    }
    return std::make_unique<PpdevPort>(devicePath, fd, base, std::move(system));
}

}  // namespace platform
