#pragma once
// A line and a millisecond clock in virtual time: each byte becomes readable at its arrival
// tick, and every read that finds nothing costs the poller one millisecond.

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class VirtualLine {
public:
    explicit VirtualLine(std::uint32_t start = 0) : now_(start) {}

    void Arrive(std::uint32_t tick, std::uint8_t byte) { bytes_.emplace_back(tick, byte); }
    void ArriveAll(std::uint32_t tick, const std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t b : bytes) Arrive(tick, b);
    }

    bool Read(std::uint8_t& byte)
    {
        std::uint32_t arrival;
        return Read(byte, arrival);
    }
    bool Read(std::uint8_t& byte, std::uint32_t& arrival)
    {
        ++reads_;
        if (!bytes_.empty() && std::int32_t(bytes_.front().first - now_) <= 0) {
            arrival = bytes_.front().first;
            byte = bytes_.front().second;
            bytes_.pop_front();
            return true;
        }
        ++now_;
        return false;
    }
    std::uint32_t Now() const { return now_; }
    void Advance(std::uint32_t ms) { now_ += ms; }
    std::size_t Waiting() const { return bytes_.size(); }
    int Reads() const { return reads_; }

private:
    std::deque<std::pair<std::uint32_t, std::uint8_t>> bytes_;
    std::uint32_t now_;
    int reads_ = 0;
};
