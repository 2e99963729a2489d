// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orvanto/framework/framework.h"

namespace orv {

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string& strError) {
    // The temporary file sits in the target's directory so the rename stays on
    // one file system and replaces the target in one step.
    std::string strTemplate = target.string() + ".tmpXXXXXX";
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        strError = std::strerror(errno);
        return false;
    }
    // mkstemp creates mode 0600; give the file the usual mode for new files.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const char* p = bytes.data();
    std::size_t nLeft = bytes.size();
    bool bOk = true;
    while (nLeft > 0) {
        ssize_t n = ::write(fd, p, nLeft);
        if (n < 0) {
            if (errno == EINTR) continue;
            bOk = false;
            break;
        }
        p += n;
        nLeft -= static_cast<std::size_t>(n);
    }
    if (bOk && ::fsync(fd) != 0) bOk = false;
    if (!bOk) strError = std::strerror(errno);
    if (::close(fd) != 0 && bOk) {
        bOk = false;
        strError = std::strerror(errno);
    }
    if (bOk && std::rename(name.data(), target.c_str()) != 0) {
        bOk = false;
        strError = std::strerror(errno);
    }
    if (!bOk) ::unlink(name.data());
    return bOk;
}

}  // namespace orv
