#pragma once
// A virtual null-modem cable: two pseudo-terminals whose bytes are relayed to each other, so
// two programs that each open a serial device path can talk. Either end may be closed and
// opened again: the relay keeps each terminal open itself, so neither ever hangs up.

#include <atomic>
#include <string>
#include <thread>

class NullModem {
public:
    NullModem();  // throws std::runtime_error when the terminals cannot be made
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

    const std::string& PathA() const { return pathA_; }
    const std::string& PathB() const { return pathB_; }

    // Drops the line on end A for good, as a pulled cable does: whoever holds A sees it hang up.
    void HangUpA();

private:
    void Relay();

    int masterA_ = -1, masterB_ = -1;  // used by the relay alone once it runs
    int keepA_ = -1, keepB_ = -1;      // our own opens of the two terminals
    int stop_ = -1, hangUp_ = -1;
    std::atomic<bool> hungUp_{false};
    std::string pathA_, pathB_;
    std::thread relay_;
};
