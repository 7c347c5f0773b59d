#pragma once
// A hostile RFC 2217 server on 127.0.0.1, for the tests and the network bench.

#include "comm/Rfc2217.h"
#include "loopback_socket.h"

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Telnet bytes as numbers.
inline rfc2217::Bytes TelnetBytes(std::initializer_list<int> bytes)
{
    rfc2217::Bytes out;
    for (int b : bytes) out.push_back(std::uint8_t(b));
    return out;
}

// A hostile server: it agrees to COM-PORT-OPTION, confirms the settings as the stubborn one of
// the tests does, and then sends `flood` over and over as fast as the socket takes it, never
// reading again.
class FloodPeer {
public:
    explicit FloodPeer(rfc2217::Bytes flood)
    {
        if (listen(socket_.Fd(), 4) != 0) return;
        thread_ = std::thread([this, flood = std::move(flood)] {
            const int client = accept4(socket_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            client_ = client;
            const rfc2217::Bytes agree = TelnetBytes({255, 253, 44});
            const rfc2217::Bytes settings =
                TelnetBytes({255, 250, 44,  101, 0,   1, 0xC2, 0x00, 255, 240, 255, 250, 44, 102, 8,  255,
                             240, 255, 250, 44,  103, 1, 255,  240,  255, 250, 44,  104, 1,  255, 240});
            QByteArray heard;
            char buf[256];
            bool greeted = false;
            for (ssize_t n;
                 !heard.contains(QByteArray("\xFF\xFA\x2C\x05", 4)) && (n = read(client, buf, sizeof buf)) > 0;) {
                heard.append(buf, n);
                if (!greeted) greeted = write(client, agree.data(), agree.size()) >= 0;
            }
            if (write(client, settings.data(), settings.size()) < 0) return;
            rfc2217::Bytes chunk;
            while (chunk.size() < 60000) chunk.insert(chunk.end(), flood.begin(), flood.end());
            for (ssize_t w; !stop_ && (w = write(client, chunk.data(), chunk.size())) > 0;) {
                sent_ += std::uint64_t(w);
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                cpuUs_ = std::uint64_t(t.tv_sec) * 1000000u + std::uint64_t(t.tv_nsec) / 1000u;
            }
        });
    }
    ~FloodPeer()
    {
        stop_ = true;
        shutdown(socket_.Fd(), SHUT_RDWR);
        if (client_ >= 0) shutdown(client_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (client_ >= 0) close(client_);
    }
    FloodPeer(const FloodPeer&) = delete;
    FloodPeer& operator=(const FloodPeer&) = delete;
    int Port() const { return socket_.Port(); }
    std::uint64_t Sent() const { return sent_; }
    // The CPU its own thread has taken, in µs: what is not the client's.
    std::uint64_t CpuMicros() const { return cpuUs_; }

private:
    Socket socket_;
    std::atomic<int> client_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0}, cpuUs_{0};
    std::thread thread_;
};
