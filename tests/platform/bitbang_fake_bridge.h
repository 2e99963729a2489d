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
    explicit FakeBridge(std::string script = {}) : script_(std::move(script)) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("bitbang_bridge_" + std::to_string(::getpid()) + "_" + std::to_string(++serial()) + ".sock"))
                    .string();
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0)
            return;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeBridge() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    FakeBridge(const FakeBridge&) = delete;
    FakeBridge& operator=(const FakeBridge&) = delete;

    // The port source for ZEL_PORTS.
    std::string source() const { return "bitbang:unix:" + path_; }
    const std::string& path() const { return path_; }

    // Everything received so far, over all connections.
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits (at most 5 s) until the received text ends with `tail`; returns it in any case.
    std::string waitForTail(const std::string& tail) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            return received_.size() >= tail.size() && received_.compare(received_.size() - tail.size(), tail.size(), tail) == 0;
        });
        return received_;
    }
    // Waits (at most 5 s) until the client has closed its connection.
    bool waitForClose() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return closed_ > 0; });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        received_.clear();
    }

private:
    static int& serial() {
        static int counter = 0;
        return counter;
    }

    bool waitReadable(int fd) {
        while (!stop_) {
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    void serve() {
        while (waitReadable(listener_)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            char buffer[4096];
            for (;;) {
                if (!waitReadable(client)) break;
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                bool hangUp = false;
                std::string answers;
                {
                    std::lock_guard lock(mutex_);
                    for (ssize_t i = 0; i < n && !hangUp; ++i) {
                        received_ += buffer[i];
                        if (buffer[i] != 'R') continue;
                        const char answer = next_ < script_.size() ? script_[next_++] : '1';
                        if (answer == 'X') hangUp = true;
                        else answers += answer;
                    }
                }
                changed_.notify_all();
                if (!answers.empty()) (void)::send(client, answers.data(), answers.size(), MSG_NOSIGNAL);
                if (hangUp) break;
            }
            ::close(client);
            {
                std::lock_guard lock(mutex_);
                ++closed_;
            }
            changed_.notify_all();
        }
    }

    std::string script_;
    std::size_t next_ = 0;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    int closed_ = 0;
};

}  // namespace bitbangtest
