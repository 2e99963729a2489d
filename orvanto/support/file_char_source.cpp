// SPDX-License-Identifier: Apache-2.0
// CFileCharSource: a file read in blocks, one character at a time, with one character of push-back.
#include "orvanto/support/support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

CFileCharSource::~CFileCharSource() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CFileCharSource::Open(const std::string& path, int bufferSize) {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_hasUngot = 0;
    m_atEnd = 0;
    m_bufPos = 0;
    m_bufFill = 0;
    m_bufSize = 0;
    m_buffer.reset();

    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_strError = std::strerror(errno);
        return false;
    }
    if (bufferSize > 0) {
        m_buffer.reset(new (std::nothrow) char[static_cast<std::size_t>(bufferSize)]);
        if (!m_buffer) {
            m_strError = std::strerror(ENOMEM);
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_bufSize = bufferSize;
    }
    return true;
}

// Reads into buf, retrying when a signal interrupts the call.
static ssize_t ReadRetrying(int fd, char* buf, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool CFileCharSource::GetChar(char& c) {
    if (m_hasUngot) {
        m_hasUngot = 0;
        c = m_ungotChar;
        return true;
    }
    if (m_fd < 0) {
        m_strError = std::strerror(EBADF);
        return false;
    }
    if (m_bufSize > 0) {
        if (m_bufPos == m_bufFill) {
            ssize_t n = ReadRetrying(m_fd, m_buffer.get(), static_cast<std::size_t>(m_bufSize));
            if (n < 0) {
                m_strError = std::strerror(errno);
                return false;
            }
            m_bufFill = static_cast<int>(n);
            m_bufPos = 0;
        }
        if (m_bufPos == m_bufFill) {
            m_atEnd = 1;
            return false;
        }
        c = m_buffer[static_cast<std::size_t>(m_bufPos++)];
        return true;
    }
    ssize_t n = ReadRetrying(m_fd, &c, 1);
    if (n < 0) {
        m_strError = std::strerror(errno);
        return false;
    }
    if (n == 0) {
        m_atEnd = 1;
        return false;
    }
    return true;
}

void CFileCharSource::UngetChar(char c) {
    m_ungotChar = c;
    m_hasUngot = 1;
}

long CFileCharSource::Tell() {
    if (m_fd < 0) return -1;
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) return -1;
    return static_cast<long>(pos) + m_bufPos - m_bufFill;
}

bool CFileCharSource::Seek(long offset) {
    if (m_fd < 0 || offset < 0) return false;
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    m_hasUngot = 0;
    m_bufPos = 0;
    m_bufFill = 0;
    return true;
}

bool CFileCharSource::AtEnd() {
    return m_atEnd != 0;
}
