/*
 * Steps a scan through its phases on calls from outside. Probe issues a numbered token and holds;
 * Ran moves that probe to Leaving, RequestLeft to Answering, and ReplyCame or a late Wake closes
 * it in Ended. Ended retries, takes the next address, then the next rate, and otherwise lands in
 * Finish. Calls that do not fit the phase are ignored.
 */
#include "window/ScanLoop.h"

#include <algorithm>

ScanLoop::ScanLoop(Hooks hooks) : hooks_(std::move(hooks)) {}

void ScanLoop::Start(const Plan& plan)
{
    plan_ = plan;
    // With no rates or a reversed range running_ is false, so the scan finishes at once and
    // rates[0] is not read.
    running_ = !plan_.rates.empty() && plan_.from <= plan_.to;
    cancelled_ = false;
    rateIndex_ = 0;
    address_ = plan_.from;
    tries_ = 0;
    done_ = 0;
    startUs_ = hooks_.nowUs();
    if (!running_ || !hooks_.setRate(plan_.rates[0])) return Finish();
    Probe();
}

void ScanLoop::Cancel()
{
    if (!running_) return;
    cancelled_ = true;
    // A probe the gate still holds goes nowhere; one under way ends as it would.
    if (!Busy()) Finish();
}

std::uint64_t ScanLoop::Total() const
{
    if (plan_.from > plan_.to) return 0;
    return std::uint64_t(plan_.to - plan_.from + 1) * plan_.rates.size();
}

int ScanLoop::Rate() const
{
    // After the last rate rateIndex_ equals rates.size(), so it is clamped to go on naming the
    // last rate.
    return plan_.rates.empty() ? 0 : plan_.rates[std::min(rateIndex_, plan_.rates.size() - 1)];
}

std::int64_t ScanLoop::LeftUs() const
{
    const std::uint64_t left = Total() - std::min(done_, Total());
    // Mean time per ended probe times those left: 10 of 100 done in 2 s gives 200,000 us * 90, or
    // 18 s.
    if (done_ > 0) return (hooks_.nowUs() - startUs_) / std::int64_t(done_) * std::int64_t(left);
    const std::size_t rate = std::min(rateIndex_, plan_.timeoutMs.size() - 1);
    return plan_.timeoutMs.empty() ? 0 : std::int64_t(plan_.timeoutMs[rate]) * 1000 * std::int64_t(left);
}

void ScanLoop::Probe()
{
    // Held is set before the hook, which may call Ran at once; the new token makes answers to
    // earlier probes stale.
    phase_ = Phase::Held;
    hooks_.probe(++token_, address_);
}

void ScanLoop::Ran(std::uint64_t token, Outcome outcome)
{
    if (token != token_ || phase_ != Phase::Held) return;
    if (outcome == Outcome::Failed) return Finish();
    // Until its last byte is seen leaving, the timeout cannot start: a held line bounds the wait.
    phase_ = Phase::Leaving;
    const std::size_t rate = std::min(rateIndex_, plan_.timeoutMs.size() - 1);
    deadlineUs_ = hooks_.nowUs() + std::int64_t(plan_.timeoutMs[rate]) * 1000 + kLeaveSlackUs;
    hooks_.arm(deadlineUs_);
}

void ScanLoop::RequestLeft(std::int64_t deadlineUs)
{
    if (phase_ != Phase::Leaving) return;
    phase_ = Phase::Answering;
    deadlineUs_ = deadlineUs;
    hooks_.arm(deadlineUs_);
}

void ScanLoop::ReplyCame(std::int64_t replyUs, bool crcBad, bool exception, std::uint8_t code)
{
    if (!Busy()) return;
    // Bytes at another rate read as noise: nothing answered there, and waiting on is no use.
    if (crcBad) return Ended(false);
    hooks_.found({address_, Rate(), replyUs, exception, exception ? code : std::uint8_t(0)});
    Ended(true);
}

void ScanLoop::Wake()
{
    if (!Busy()) return;
    if (hooks_.nowUs() >= deadlineUs_) return Ended(false);
    hooks_.arm(deadlineUs_);
}

void ScanLoop::Ended(bool answered)
{
    phase_ = Phase::Idle;
    hooks_.arm(-1);
    // retries = 2 allows three tries; done_ counts the address once, whatever they came to.
    if (!answered && !cancelled_ && tries_ < plan_.retries) {
        ++tries_;
        return Probe();
    }
    tries_ = 0;
    ++done_;
    if (cancelled_) return Finish();
    if (++address_ > plan_.to) {
        address_ = plan_.from;
        if (++rateIndex_ >= plan_.rates.size()) return Finish();
        if (!hooks_.setRate(plan_.rates[rateIndex_])) return Finish();
    }
    Probe();
}

void ScanLoop::Finish()
{
    running_ = false;
    phase_ = Phase::Idle;
    hooks_.arm(-1);
    if (hooks_.finished) hooks_.finished();
}
