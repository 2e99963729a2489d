// SPDX-License-Identifier: Apache-2.0
// A scripted remote_bitbang bridge on a UNIX socket, served by a thread: it records every
// character it receives and answers each 'R' with the next character of its script ('1' once
// the script runs out), or closes the connection where the script holds 'X'.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace bitbangtest {

class FakeBridge {
public:
    explicit FakeBridge(std::string script = {}) : m_script(std::move(script)) {
        m_path = (std::filesystem::temp_directory_path() /
                  ("bitbang_bridge_" + std::to_string(::getpid()) + "_" + std::to_string(++serial()) + ".sock"))
                     .string();
        ::unlink(m_path.c_str());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeBridge() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
        ::unlink(m_path.c_str());
    }
    FakeBridge(const FakeBridge&) = delete;
    FakeBridge& operator=(const FakeBridge&) = delete;

    // The port source for ZEL_PORTS.
    std::string source() const { return "bitbang:unix:" + m_path; }
    const std::string& path() const { return m_path; }

    // Everything received so far, over all connections.
    std::string received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Waits (at most 5 s) until the received text ends with `tail`; returns it in any case.
    std::string waitForTail(const std::string& tail) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return m_received.size() >= tail.size() &&
                   m_received.compare(m_received.size() - tail.size(), tail.size(), tail) == 0;
        });
        return m_received;
    }
    // Waits (at most 5 s) until the client has closed its connection.
    bool waitForClose() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_closed > 0; });
    }
    // The reads that brought characters, over all connections.
    int reads() {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_received.clear();
    }

private:
    static int& serial() {
        static int counter = 0;
        return counter;
    }

    bool waitReadable(int fd) {
        while (!m_stop) {
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    void serve() {
        while (waitReadable(m_listener)) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            char buffer[4096];
            for (;;) {
                if (!waitReadable(client)) break;
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                bool hangUp = false;
                std::string answers;
                {
                    std::lock_guard lock(m_mutex);
                    ++m_reads;
                    for (ssize_t i = 0; i < n && !hangUp; ++i) {
                        m_received += buffer[i];
                        if (buffer[i] != 'R') continue;
                        const char answer = m_next < m_script.size() ? m_script[m_next++] : '1';
                        if (answer == 'X')
                            hangUp = true;
                        else
                            answers += answer;
                    }
                }
                m_changed.notify_all();
                if (!answers.empty()) (void)::send(client, answers.data(), answers.size(), MSG_NOSIGNAL);
                if (hangUp) break;
            }
            ::close(client);
            {
                std::lock_guard lock(m_mutex);
                ++m_closed;
            }
            m_changed.notify_all();
        }
    }

    std::string m_script;
    std::size_t m_next = 0;
    std::string m_path;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_received;
    int m_closed = 0;
    int m_reads = 0;
};

}  // namespace bitbangtest
