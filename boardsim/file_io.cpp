// SPDX-License-Identifier: Apache-2.0
#include "file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boardsim/boardsim.h"
#include "boardsim_strings.h"

namespace boardsim {
namespace {

// Owns one file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, reporting a failed close (a late write error on some file systems).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes, std::string& error) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, std::string& error) {
    const auto fail = [&](const std::string& reason) {
        error = text::format(text::fileError, {file.string(), text::format(text::cannotWrite, {reason})});
        return false;
    };
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = file.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string pattern = (dir / name).string();
    FileDescriptor fd(::mkstemp(pattern.data()));
    if (fd.get() < 0) return fail(std::strerror(errno));
    const std::string temp = pattern;
    // Keep the mode of the file being replaced; a new file gets the usual 0644.
    struct stat old {};
    const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    int err = 0;
    if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), bytes.data(), bytes.size()) || ::fsync(fd.get()) != 0) {
        err = errno;
    }
    if (!fd.close() && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(std::strerror(err));
    }
    return true;
}

bool appendLine(const std::filesystem::path& file, const std::string& line, std::string& error) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        error = std::strerror(errno);
        return false;
    }
    // One write, so lines of concurrent sessions never interleave.
    const std::string whole = line + "\n";
    if (!writeAll(fd.get(), reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size())) {
        error = std::strerror(errno);
        return false;
    }
    if (!fd.close()) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace boardsim
