#pragma once
// The schedule of an address scan: each address of a range at each of a list of rates, one probe
// at a time, the next one as soon as the last has ended: at its reply, or at its timeout counted
// from its last byte on the line, retried as often as asked. Nothing here knows a clock, a timer
// or a port: the hooks do.

#include <cstdint>
#include <functional>
#include <vector>

struct ScanFind {
    int address = 0;
    int rate = 0;
    std::int64_t replyUs = 0;
    bool exception = false;  // it answered with an exception: something is at that address
    std::uint8_t code = 0;   // the exception's code
};

class ScanLoop {
public:
    enum class Outcome {
        Sent,    // the probe went to the port: its exchange is under way
        Failed,  // it could not be sent (the port closed or lost): the scan ends
    };

    struct Hooks {
        std::function<std::int64_t()> nowUs;
        // Sends the probe to `address`, through the user's gate; Ran(token, ...) says how it went,
        // at once or once the gate lets it. Wants(token) tells whether it still should.
        std::function<void(std::uint64_t token, int address)> probe;
        // Sets the port's rate, before the first probe at it; false when the port refused it.
        std::function<bool(int rate)> setRate;
        // Be woken (Wake) at `atUs`; a later call replaces an earlier one, -1 none.
        std::function<void(std::int64_t atUs)> arm;
        std::function<void(const ScanFind& find)> found;
        // The scan has ended: all done, cancelled, or a probe could not be sent.
        std::function<void()> finished;
    };

    struct Plan {
        int from = 1, to = 247;
        std::vector<int> rates;  // at least one
        // Per rate: how long a probe waits for its reply from its last byte on the line.
        std::vector<std::uint32_t> timeoutMs;
        int retries = 0;
    };

    static constexpr int kMinAddress = 1, kMaxAddress = 247;
    static constexpr std::uint32_t kMinTimeoutMs = 10, kMaxTimeoutMs = 5000;
    static constexpr int kMaxRetries = 3;
    // How long a probe may take to be seen leaving beyond its timeout before it counts as not
    // answered: a line held by flow control never drains.
    static constexpr std::int64_t kLeaveSlackUs = 1'000'000;

    explicit ScanLoop(Hooks hooks);

    void Start(const Plan& plan);
    // Nothing more goes out; the probe under way still ends as it would.
    void Cancel();
    bool Running() const { return running_; }
    bool Cancelled() const { return cancelled_; }
    // A probe's exchange is under way: sent, and not ended yet.
    bool Busy() const { return phase_ == Phase::Leaving || phase_ == Phase::Answering; }

    // Probes (an address at a rate, its retries not counted) ended, of all.
    std::uint64_t Done() const { return done_; }
    std::uint64_t Total() const;
    // What is left, at the pace so far (or, before the first has ended, at each probe's timeout).
    std::int64_t LeftUs() const;
    int Address() const { return address_; }
    int Rate() const;

    void Wake();
    bool Wants(std::uint64_t token) const
    {
        return running_ && !cancelled_ && token == token_ && phase_ == Phase::Held;
    }
    void Ran(std::uint64_t token, Outcome outcome);
    // The probe's last byte left; its reply is waited for until `deadlineUs`.
    void RequestLeft(std::int64_t deadlineUs);
    // Its reply came, `replyUs` after its last byte; a bad CRC is no answer.
    void ReplyCame(std::int64_t replyUs, bool crcBad, bool exception, std::uint8_t code);

private:
    enum class Phase { Idle, Held, Leaving, Answering };
    void Probe();
    void Ended(bool answered);
    void Finish();

    Hooks hooks_;
    Plan plan_;
    bool running_ = false, cancelled_ = false;
    Phase phase_ = Phase::Idle;
    std::uint64_t token_ = 0;
    std::size_t rateIndex_ = 0;
    int address_ = 0;
    int tries_ = 0;
    std::uint64_t done_ = 0;
    std::int64_t startUs_ = 0, deadlineUs_ = 0;
};
