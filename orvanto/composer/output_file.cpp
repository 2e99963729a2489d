// SPDX-License-Identifier: Apache-2.0
// The program file the composer writes: created, written in large pieces and closed through
// the descriptor, with any failure kept for the close to report.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "jam_writer.h"

CJamWriter::COutputFile::~COutputFile() {
    if (m_nFd >= 0) ::close(m_nFd);
}

bool CJamWriter::COutputFile::Create(const std::string& path) {
    if (m_nFd >= 0) Close();
    m_bFailed = false;
    do m_nFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (m_nFd < 0 && errno == EINTR);
    return m_nFd >= 0;
}

void CJamWriter::COutputFile::Write(const char* data, std::size_t size) {
    while (size > 0 && !m_bFailed) {
        const ssize_t n = ::write(m_nFd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_bFailed = true;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool CJamWriter::COutputFile::Close() {
    if (m_nFd < 0) return false;
    const bool closed = ::close(m_nFd) == 0;
    m_nFd = -1;
    return closed && !m_bFailed;
}
