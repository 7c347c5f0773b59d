#pragma once
// A far end on a pseudo-terminal's master that answers each 8-byte request after `delayMs`, and
// notes on the program's own clock when the request's last byte came and when the reply went.

#include "vcl/System.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

class TimedResponder {
public:
    TimedResponder(int fd, QByteArray reply, int delayMs) : fd_(fd), reply_(std::move(reply)), delayMs_(delayMs)
    {
        thread_ = std::thread([this] { Work(); });
    }
    ~TimedResponder() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::uint64_t> heard, answered;  // read once stopped

private:
    void Work()
    {
        QByteArray request;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[64];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            request.append(buf, int(n));
            if (request.size() < 8) continue;
            request.clear();
            const std::uint64_t at = MonotonicMicros();
            heard.push_back(at);
            while (MonotonicMicros() < at + std::uint64_t(delayMs_) * 1000u)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            answered.push_back(MonotonicMicros());
            [[maybe_unused]] const ssize_t w = write(fd_, reply_.constData(), size_t(reply_.size()));
        }
    }
    int fd_;
    QByteArray reply_;
    int delayMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
