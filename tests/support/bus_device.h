#pragma once
// The far end of a pseudo-terminal as the devices on a bus: it puts bytes on the line at the
// moments it is given, paced as a real line would pace them, and keeps what the program sends
// with the moment each piece came. A pseudo-terminal has no rate of its own, so the pacing is
// the test's.

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

class BusDevice {
public:
    using Clock = std::chrono::steady_clock;
    struct Byte {
        Clock::duration at;  // from the start
        std::uint8_t value;
    };
    struct Heard {
        Clock::time_point at;
        QByteArray bytes;
    };

    // The bytes of `bytes`, one every `characterMs`, from `from` on.
    static void Pace(std::vector<Byte>& schedule, Clock::duration from, const QByteArray& bytes, double characterMs)
    {
        for (int i = 0; i < bytes.size(); ++i)
            schedule.push_back({from + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double, std::milli>(i * characterMs)),
                                std::uint8_t(bytes[i])});
    }

    // Starts at once; `fd` is the master end, non-blocking.
    BusDevice(int fd, std::vector<Byte> schedule) : fd_(fd), schedule_(std::move(schedule)), start_(Clock::now())
    {
        sentAt_.resize(schedule_.size());
        writtenAt_.resize(schedule_.size());
        thread_ = std::thread([this] { Work(); });
    }
    ~BusDevice() { Stop(); }
    BusDevice(const BusDevice&) = delete;
    BusDevice& operator=(const BusDevice&) = delete;

    // Stops sending and listening; what was heard stays.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    Clock::time_point Start() const { return start_; }
    // How many of the bytes have gone on the line so far.
    int Sent() const { return sent_; }
    // When byte `i` went, once it has: no later than it was on the line.
    Clock::time_point SentAt(int i) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sentAt_[std::size_t(i)];
    }
    // When the write of byte `i` was done: it was on the line by then.
    Clock::time_point WrittenAt(int i) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writtenAt_[std::size_t(i)];
    }
    std::vector<Heard> HeardSoFar() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    QByteArray AllHeard() const
    {
        QByteArray all;
        for (const Heard& h : HeardSoFar()) all += h.bytes;
        return all;
    }
    // When the program's first byte came, or false before it has.
    bool FirstHeard(Clock::time_point& at) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (heard_.empty()) return false;
        at = heard_.front().at;
        return true;
    }

private:
    // Keeps what comes until `until`; the last part of a millisecond is slept, not spun.
    void Listen(Clock::time_point until)
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) std::this_thread::sleep_until(until);
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(std::clamp<long long>(left, 0, 20))) > 0) {
                char buffer[512];
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    heard_.push_back({Clock::now(), QByteArray(buffer, int(n))});
                }
            }
            if (stop_ || Clock::now() >= until) return;
        }
    }
    void Work()
    {
        for (std::size_t i = 0; i < schedule_.size() && !stop_; ++i) {
            Listen(start_ + schedule_[i].at);
            if (stop_) break;
            {
                // Before the write: the byte is on the line no earlier than this.
                std::lock_guard<std::mutex> lock(mutex_);
                sentAt_[i] = Clock::now();
            }
            [[maybe_unused]] const ssize_t n = write(fd_, &schedule_[i].value, 1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                writtenAt_[i] = Clock::now();
            }
            ++sent_;
        }
        while (!stop_) Listen(Clock::now() + std::chrono::milliseconds(20));
    }

    int fd_;
    std::vector<Byte> schedule_;
    Clock::time_point start_;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> sentAt_, writtenAt_;
    std::vector<Heard> heard_;
    std::atomic<int> sent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
