/*
 * Runs the poll as a state machine driven from outside. Run holds a cycle and hands it to the
 * hook; Ran moves it to Leaving, RequestLeft to Answering, and a reply, a timeout or a broadcast
 * ends the exchange, after which Next runs the following cycle or arms the timer for it. Calls
 * that do not fit the phase are ignored.
 */
#include "window/PollLoop.h"

#include <algorithm>

PollLoop::PollLoop(Hooks hooks) : hooks_(std::move(hooks)) {}

void PollLoop::Start(std::int64_t intervalMs, std::uint64_t count, std::uint32_t replyTimeoutMs)
{
    Stop();
    intervalUs_ = std::clamp(intervalMs, kMinIntervalMs, kMaxIntervalMs) * 1000;
    count_ = std::min(count, kMaxCount);
    replyTimeoutMs_ = replyTimeoutMs;
    stats_ = modbus::PollStats();
    done_ = 0;
    gaveUp_ = false;
    running_ = true;
    // A cycle of an earlier poll that is still held carries the old token, so Wants turns it away.
    ++token_;
    startUs_ = dueUs_ = hooks_.nowUs();
    phase_ = Phase::Waiting;
    Run();
}

void PollLoop::Stop()
{
    if (running_) Finish();
}

void PollLoop::Finish()
{
    running_ = false;
    ++token_;
    // An exchange under way still counts, once it ends; nothing more goes out.
    if (phase_ != Phase::Leaving && phase_ != Phase::Answering) {
        phase_ = Phase::Waiting;
        hooks_.arm(-1);
    }
    if (hooks_.finished) hooks_.finished();
}

void PollLoop::Run()
{
    if (count_ && done_ >= count_) {
        Finish();
        return;
    }
    // Set before the hook is called, since the hook may call Ran at once and Wants accepts a cycle
    // only while Held.
    phase_ = Phase::Held;
    hooks_.arm(-1);
    hooks_.cycle(token_);
}

void PollLoop::Ran(std::uint64_t token, Outcome outcome)
{
    if (!Wants(token)) return;
    ++done_;
    // With a start at 0 and an interval of 100 ms, a cycle run at 250 ms makes 300 ms the next
    // moment.
    const std::int64_t now = hooks_.nowUs();
    // The next moment of the schedule after this start: those passed while it waited are gone.
    dueUs_ = startUs_ + ((now - startUs_) / intervalUs_ + 1) * intervalUs_;
    switch (outcome) {
    case Outcome::Sent:
        ++stats_.requests;
        phase_ = Phase::Leaving;
        leaveByUs_ = now + std::int64_t(replyTimeoutMs_) * 1000 + kLeaveSlackUs;
        hooks_.arm(leaveByUs_);
        return;
    case Outcome::NotSent:
        ++stats_.notSent;
        phase_ = Phase::Waiting;
        Next();
        return;
    case Outcome::Failed: Finish(); return;
    }
}

void PollLoop::Next()
{
    if (count_ && done_ >= count_) {
        Finish();
        return;
    }
    if (hooks_.nowUs() >= dueUs_)
        Run();
    else
        hooks_.arm(dueUs_);
}

void PollLoop::ExchangeEnded()
{
    phase_ = Phase::Waiting;
    if (!running_) {
        hooks_.arm(-1);
        return;
    }
    if (count_ && done_ >= count_) {
        Finish();
        return;
    }
    // The next cycle's moment passed while this exchange was under way, so Next will run it at
    // once.
    if (hooks_.nowUs() > dueUs_) ++stats_.lateCycles;
    Next();
}

void PollLoop::Wake()
{
    const std::int64_t now = hooks_.nowUs();
    if (running_ && phase_ == Phase::Waiting) {
        Next();
    } else if (phase_ == Phase::Leaving && now >= leaveByUs_) {
        // Never seen leaving: it did not go out, and the poll must not wait on it for ever.
        --stats_.requests;
        ++stats_.notSent;
        ExchangeEnded();
    }
}

void PollLoop::RequestLeft(bool awaitsReply)
{
    if (phase_ != Phase::Leaving) return;
    if (!awaitsReply) {
        ++stats_.broadcasts;
        ExchangeEnded();
        return;
    }
    phase_ = Phase::Answering;
    hooks_.arm(-1);  // the record gives the request up at its timeout
}

void PollLoop::ReplyCame(std::int64_t us, bool crcBad, bool exception, std::uint8_t code)
{
    if (phase_ != Phase::Answering) return;
    stats_.Reply(us, crcBad, exception, code);
    gaveUp_ = false;
    ExchangeEnded();
}

void PollLoop::NoReply()
{
    if (phase_ != Phase::Answering) return;
    ++stats_.missing;
    gaveUp_ = true;
    ExchangeEnded();
}

void PollLoop::UnaskedFrame()
{
    // Clearing gaveUp_ lets one abandoned request count one late reply at most; further stray
    // frames are not counted.
    if (!running_ || !gaveUp_ || (phase_ != Phase::Waiting && phase_ != Phase::Held)) return;
    ++stats_.lateReplies;
    gaveUp_ = false;
}
