#pragma once
// The schedule of a poll: one cycle every interval, counted from the poll's start, each one only
// once the exchange before it has ended (its reply came or its reply timeout passed), so that
// requests never pile up behind a slow slave. A cycle whose moment came while the one before
// still waited goes as soon as that one ends, once, and counts as late; the moments it passed
// are not made up. Nothing here knows a clock, a timer or a port: the hooks do.

#include "modbus/PollStats.h"

#include <cstdint>
#include <functional>

class PollLoop {
public:
    // What became of a cycle's request.
    enum class Outcome {
        Sent,     // it went to the port: its exchange is under way
        NotSent,  // the port is lost for now: the poll goes on
        Failed,   // it could not be built or sent, and has said why: the poll stops
    };

    struct Hooks {
        std::function<std::int64_t()> nowUs;
        // Runs a cycle: the request goes through the user's gate, and Ran(token, ...) says how it
        // went, at once or once the gate lets it. Run(token) tells whether it still should.
        std::function<void(std::uint64_t token)> cycle;
        // Be woken (Wake) at `atUs`; a later call replaces an earlier one, -1 none.
        std::function<void(std::int64_t atUs)> arm;
        // The poll has ended: its count is done, or it was stopped, or a cycle failed.
        std::function<void()> finished;
    };

    // How long a request may take to be seen going out (its times from the writer) beyond its
    // reply timeout before it counts as not sent: a line held by flow control never drains.
    static constexpr std::int64_t kLeaveSlackUs = 1'000'000;
    static constexpr std::int64_t kMinIntervalMs = 10, kMaxIntervalMs = 3'600'000;
    static constexpr std::uint64_t kMaxCount = 1'000'000'000;

    explicit PollLoop(Hooks hooks);

    // `count` 0: until stopped. The statistics start at zero.
    void Start(std::int64_t intervalMs, std::uint64_t count, std::uint32_t replyTimeoutMs);
    // Nothing more goes out; a cycle the gate still holds does nothing. The statistics stay, and
    // take in how the exchange under way ends.
    void Stop();
    bool Running() const { return running_; }
    // An exchange is under way: its request has gone to the port and not yet had its end.
    bool Busy() const { return phase_ == Phase::Leaving || phase_ == Phase::Answering; }
    std::uint64_t CyclesDone() const { return done_; }
    const modbus::PollStats& Stats() const { return stats_; }
    // What the window changes of the reply timeout while the poll runs.
    void SetReplyTimeoutMs(std::uint32_t ms) { replyTimeoutMs_ = ms; }

    // The timer the hooks armed has fired.
    void Wake();
    // Whether the cycle of `token` should still run.
    bool Wants(std::uint64_t token) const { return running_ && token == token_ && phase_ == Phase::Held; }
    void Ran(std::uint64_t token, Outcome outcome);

    // What the traffic record says of the cycle's exchange. The request went onto the line; a
    // broadcast waits for no reply.
    void RequestLeft(bool awaitsReply);
    // Its reply came after `us`.
    void ReplyCame(std::int64_t us, bool crcBad, bool exception, std::uint8_t code);
    // None came in time.
    void NoReply();
    // A frame came that no request waited for: the late reply of the last one given up, if the
    // poll is between two exchanges.
    void UnaskedFrame();

private:
    enum class Phase { Waiting, Held, Leaving, Answering };
    void Run();
    void ExchangeEnded();
    void Next();
    void Finish();
    void ArmNext();

    Hooks hooks_;
    bool running_ = false;
    Phase phase_ = Phase::Waiting;
    std::uint64_t token_ = 0;
    std::int64_t intervalUs_ = 1'000'000;
    std::uint64_t count_ = 0, done_ = 0;
    std::uint32_t replyTimeoutMs_ = 1000;
    std::int64_t startUs_ = 0;
    std::int64_t dueUs_ = 0;      // the next cycle's moment
    std::int64_t leaveByUs_ = 0;  // while Leaving
    bool late_ = false;           // the next cycle's moment came while this one waited
    bool gaveUp_ = false;         // the last exchange ended without its reply
    modbus::PollStats stats_;
};
