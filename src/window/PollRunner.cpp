/*
 * Polls by running the form's own button handlers and matching what the traffic record then
 * reports to the cycle that caused it. Start() hands the plan to loop_, which is woken by wake_
 * and has Cycle() run Send() for a turn. Row() later brings the frame's leaving and its reply or
 * the lack of one; loop_ is told, and its counters show whether the poll took it. Values read go
 * to values_ and by Sample() to the chart, where a failed exchange adds a sample without values.
 */
#include "window/PollRunner.h"

#include "vcl/Events.h"
#include "vcl/UserActions.h"
#include "window/Transmit.h"
#include "window/Unit1.h"
#include "window/WakeAt.h"

#include <cstdio>

// The functions given to loop_ reach wake_, which is declared after it and not yet built here:
// they can be called only once construction is over.
PollRunner::PollRunner(TForm1& form)
    : form_(form), loop_({[] { return std::int64_t(MonotonicMicros()); }, [this](std::uint64_t token) { Cycle(token); },
                          [this](std::int64_t atUs) { WakeAt(wake_, atUs); },
                          [this] {
                              Changed();
                              if (OnFinished) OnFinished();
                          }})
{
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_, &QTimer::timeout, [this] { Dispatch([this] { loop_.Wake(); }); });
}

TButton* PollRunner::ButtonOf(PollGroup group) const
{
    switch (group) {
    case PollGroup::Read01: return form_.ButtonSend_01;
    case PollGroup::Read02: return form_.ButtonSend_02;
    case PollGroup::Read03: return form_.ButtonSend_03;
    case PollGroup::Read04: return form_.ButtonSend_04;
    case PollGroup::Write05: return form_.ButtonSend_05;
    case PollGroup::Write06: return form_.ButtonSend_06;
    case PollGroup::Write10: return form_.ButtonSend_10;
    case PollGroup::Free: return form_.ButtonSend;
    case PollGroup::FreeCrc: return form_.ButtonSendWithCRC;
    }
    return nullptr;
}

void PollRunner::Start(const PollPlan& plan)
{
    plan_ = plan;
    hasValues_ = false;
    values_.clear();
    mine_ = 0;
    // With values_ just emptied the series are named by place, #1 for place 0, until a reply
    // brings the addresses.
    SetCharted(charted_);
    loop_.Start(plan.intervalMs, plan.count, form_.Traffic().ReplyTimeoutMs());
    Changed();
}

void PollRunner::Stop()
{
    loop_.Stop();
}

void PollRunner::SetCharted(std::vector<int> places)
{
    // Sample() fills an array of kSeries floats, one for each charted place, so more must not get
    // in.
    if (places.size() > std::size_t(ChartSamples::kSeries)) places.resize(ChartSamples::kSeries);
    charted_ = std::move(places);
    std::vector<QString> names;
    for (int place : charted_)
        names.push_back(place < int(values_.size()) ? QString::number(values_[std::size_t(place)].address)
                                                    : QStringLiteral("#%1").arg(place + 1));
    samples_.Reset(std::move(names));
}

// As a click does: through the gate, and the button's own handler.
void PollRunner::Cycle(std::uint64_t token)
{
    UserActions().Run([this, token] {
        // Asked inside the gate, not before it: by the time the action runs, the poll may no
        // longer want this cycle.
        if (!loop_.Wants(token)) return;
        PollLoop::Outcome outcome = PollLoop::Outcome::Failed;
        try {
            outcome = Send();
        } catch (...) {
            loop_.Ran(token, PollLoop::Outcome::Failed);
            throw;  // shown once, as the click shows it
        }
        loop_.Ran(token, outcome);
        if (leftEarly_) loop_.RequestLeft(*leftEarly_);
        leftEarly_.reset();
        Changed();
    });
}

PollLoop::Outcome PollRunner::Send()
{
    TZuCommDevice& port = *form_.ZuCommDevice1;
    const PortState state = port.State();
    if (state == PortState::Lost || state == PortState::Waiting || state == PortState::Opening) {
        Sample(false);
        return PollLoop::Outcome::NotSent;  // it comes back by itself
    }
    TButton* button = ButtonOf(plan_.group);
    const std::uint64_t tried = SendsTried(), handed = form_.Traffic().Handed();
    // The number the next frame handed over will get, 42 after 41. It is set before the click
    // because the Sent row can come during it, and Row() knows the poll's frame by this number
    // alone.
    mine_ = handed + 1;
    leftEarly_.reset();
    sending_ = true;
    try {
        if (button->OnClick) button->OnClick(button);
    } catch (...) {
        // Cleared on this way out too, or Row() would go on keeping departures in leftEarly_
        // instead of telling loop_.
        sending_ = false;
        throw;
    }
    sending_ = false;
    // The two counters tell the outcomes apart. From 41 handed and 50 tried, 42 handed is Sent; 41
    // and 51 is NotSent; both unchanged means the handler built no request, which is Failed.
    if (form_.Traffic().Handed() > handed) return PollLoop::Outcome::Sent;
    if (SendsTried() > tried) {  // built, but the port took none of it
        Sample(false);
        return PollLoop::Outcome::NotSent;
    }
    if (unattended_) {
        const char* why = port.Active() ? "the request has no bytes to send" : "the port is not open";
        std::fprintf(stderr, "vezizoreza: the poll stops: %s\n", why);
    }
    return PollLoop::Outcome::Failed;
}

void PollRunner::Row(std::size_t index)
{
    if (!loop_.Running() && !loop_.Busy()) return;
    const modbus::TrafficLog& log = form_.Traffic().Log();
    const modbus::TrafficRow& row = log.Row(index);
    switch (row.direction) {
    case modbus::TrafficDirection::Sent:
        if (form_.Traffic().Logged() == mine_) {
            std::uint64_t deadline;
            const bool awaits = log.ReplyDeadline(deadline);
            // A frame can leave before the click is over: it is told once the cycle has been.
            if (sending_)
                leftEarly_ = awaits;
            else
                loop_.RequestLeft(awaits);
        }
        break;
    case modbus::TrafficDirection::Event: break;
    case modbus::TrafficDirection::Missing:
        if (loop_.Stats().requests > 0) {
            // NoReply() may not count the row as the poll's; the counter shows whether it did, and
            // only then does the chart get its empty sample.
            const std::uint64_t before = loop_.Stats().missing;
            loop_.NoReply();
            if (loop_.Stats().missing > before) Sample(false);
        }
        break;
    case modbus::TrafficDirection::Received: {
        // The record knows a late reply; another master's frames are none of the poll's.
        if (row.flags & modbus::TrafficRow::kLate) loop_.UnaskedFrame();
        if (row.replyUs < 0 || (row.flags & (modbus::TrafficRow::kLate | modbus::TrafficRow::kTheirs))) break;
        const std::uint8_t* bytes = log.Bytes(row);
        const bool crcBad = row.flags & modbus::TrafficRow::kCrcBad;
        const bool exception = row.flags & modbus::TrafficRow::kException;
        const std::uint64_t before = loop_.Stats().replies;
        // In an exception reply the third byte, after address and function, is the exception code;
        // a shorter frame gives 0.
        loop_.ReplyCame(row.replyUs, crcBad, exception, row.length >= 3 ? bytes[2] : 0);
        if (loop_.Stats().replies == before) break;  // not the poll's
        modbus::DecodedValues decoded;
        hasValues_ = log.ReplyValues(row, asked_, decoded);
        if (hasValues_) {
            // Compared before the move below, while values_ still holds the previous reply. A
            // first address going from 0 to 100 renames the series, so the chart is set up anew.
            // Equal sizes are established first, so front() is never called on an empty list.
            const bool renamed = decoded.values.size() != values_.size() ||
                                 (!values_.empty() && values_.front().address != decoded.values.front().address);
            values_ = std::move(decoded.values);
            doubt_ = decoded.doubt;
            if (renamed) SetCharted(charted_);
        }
        Sample(hasValues_ && doubt_ == modbus::ReplyDoubt::None);
        break;
    }
    }
    Changed();
}

void PollRunner::Sample(bool good)
{
    if (samples_.Series() == 0) return;
    float values[ChartSamples::kSeries];
    bool any = false;
    for (int s = 0; s < samples_.Series(); ++s) {
        const int place = charted_[std::size_t(s)];
        // A charted place beyond the reply stays NaN: with places 0 and 5 and three values, the
        // first series gets its number and the second NaN. If no place has a value, nullptr is
        // added instead.
        values[s] = std::numeric_limits<float>::quiet_NaN();
        if (good && place < int(values_.size())) {
            values[s] = float(values_[std::size_t(place)].number);
            any = true;
        }
    }
    samples_.Add(WallMicros() / 1000, any ? values : nullptr);
}

void PollRunner::Changed()
{
    if (OnChange) OnChange();
}
