#include "window/Receive.h"

#include "modbus/HexLine.h"
#include "modbus/Response.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <algorithm>
#include <climits>
#include <cmath>

std::uint8_t RxBuffer[kRxFrameCapacity];

namespace {

// One waiting byte of `port`, when it is open and has one.
bool ReadPortByte(TCommPort& port, RxByte& byte)
{
    if (!port.Active()) return false;
    RxByte one;
    if (port.Read(&one.value, 1, &one.arrival, &one.stamp) != 1) return false;
    byte = one;
    return true;
}

// How the port's line settings time the line.
double PortBits(const TCommPort& port)
{
    return BitsPerCharacter(port.DataBits(), port.Parity(), port.StopBits());
}

// The text of a value field whose values are not to be trusted: the traffic view's colour of a
// wrong frame.
const QColor kDoubtColour(0xB0, 0x00, 0x00);

// 3.5 characters, whole milliseconds, at least one.
std::uint32_t RtuGapMs(int baud, double bits)
{
    if (baud <= 0) return 1;
    return std::max<std::uint32_t>(1, std::uint32_t(std::ceil(3.5 * bits * 1000.0 / baud)));
}

Framing FramingOf(const TCommPort& port)
{
    switch (port.Options().framing) {
    case PortFraming::Line: return Framing::Line;
    case PortFraming::Modbus: return Framing::Modbus;
    case PortFraming::Ticks: break;
    }
    return Framing::Ticks;
}

// A port that goes on sending while it closes cannot keep the close waiting.
constexpr int kMaxRestCalls = 3;

}  // namespace

bool ReadRxByte(RxByte& byte)
{
    return ReadPortByte(*Form1->ZuCommDevice1, byte);
}

bool ReadRxByte(std::uint8_t& byte)
{
    RxByte one;
    if (!ReadRxByte(one)) return false;
    byte = one.value;
    return true;
}

std::uint32_t TickNow()
{
    return GetTickCount();
}

void ShowReceivedFrame(const std::uint8_t* data, int count)
{
    Form1->MemoReceive->Lines.Add(HexLine(data, count));
}

void ParseResponse(const std::uint8_t* frame, int count)
{
    if (!modbus::IsReadResponse(frame, count)) return;
    TEdit* const fields[] = {Form1->Edit01_RegValue, Form1->Edit02_RegValue, Form1->Edit03_RegValue,
                             Form1->Edit04_RegValue};
    TEdit* const field = fields[frame[1] - 1];
    field->SetText(modbus::ResponseValueText(frame, count));
    MarkValueField(field, Form1->Reads().DoubtOf(frame, count));
}

void MarkValueField(TEdit* field, modbus::ReplyDoubt doubt)
{
    QString why;
    if (doubt == modbus::ReplyDoubt::Crc)
        why = QCoreApplication::translate("ValueField",
                                          "The CRC of this reply is wrong: its values are not to be trusted");
    else if (doubt == modbus::ReplyDoubt::ByteCount)
        why = QCoreApplication::translate(
            "ValueField", "The byte count of this reply does not match the request: its values are not to be trusted");
    if (why == field->toolTip()) return;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, why.isEmpty() ? QApplication::palette(field).color(QPalette::Text) : kDoubtColour);
    field->setPalette(palette);
    field->setToolTip(why);
    field->setAccessibleDescription(why);
}

ReceivePoller::ReceivePoller(TCommPort& port, std::vector<TimedFrameFn> sinks) : port_(port), sinks_(std::move(sinks))
{
    wakeUp_.setSingleShot(true);
    wakeUp_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wakeUp_, &QTimer::timeout, [this] { Dispatch([this] { PollPort(PollCall::WakeUp); }); });
    // Under the line's own framings a frame is taken as its bytes come, not at the next tick.
    port_.OnBytesArrived = [this] { Dispatch([this] { PollPort(PollCall::WakeUp); }); };
}

ReceivePoller::~ReceivePoller()
{
    port_.OnBytesArrived = nullptr;
    UserActions().ClearGuard(this);
}

void ReceivePoller::HandOver(const std::uint8_t* frame, int count, FrameTimes times) const
{
    for (const TimedFrameFn& sink : sinks_) sink(frame, count, times);
}

void ReceivePoller::EndOpen()
{
    if (state_.count > 0) HandOver(RxBuffer, state_.count, state_.times);
    if (lineState_.count > 0) HandOver(RxBuffer, lineState_.count, lineState_.times);
    state_ = RxFrameState();
    lineState_ = LineFrameState();
    line_ = LineWatch();
}

Framing ReceivePoller::FramingNow() const
{
    const Framing own = FramingOf(port_);
    return scanning_ && own == Framing::Ticks ? Framing::Modbus : own;
}

void ReceivePoller::SetScanning(bool scanning)
{
    if (scanning == scanning_) return;
    scanning_ = scanning;
    port_.SetWakeOnArrival(scanning);
    // Asked from a hand-over (a scan that ends with its last reply): once the call under way is over.
    if (!polling_) SwitchFraming();
}

void ReceivePoller::SwitchFraming()
{
    const Framing framing = FramingNow();
    if (framing == framing_) return;
    // What the framing before holds goes as it stands, nothing lost; the next bytes start afresh.
    // A switch comes through the gate, with no frame arriving: this is only for safety.
    if (state_.count > 0) HandOver(RxBuffer, state_.count, state_.times);
    if (state_.held) {
        const FrameTimes times{state_.heldByte.stamp, state_.heldByte.stamp};
        HandOver(&state_.heldByte.value, 1, times);
    }
    if (lineState_.count > 0) HandOver(RxBuffer, lineState_.count, lineState_.times);
    state_ = RxFrameState();
    lineState_ = LineFrameState();
    framing_ = framing;
    wakeUp_.stop();
}

void ReceivePoller::Poll(const ReadByteFn& readByte, const TickFn& now, PollCall call)
{
    Poll(StampedByTicks(readByte), now, call);
}

void ReceivePoller::Poll(const ReadStampedFn& readByte, const TickFn& now, PollCall call)
{
    if (polling_) return;  // a hand-over's own doing; the call under way goes on
    const ScopedFlag under(polling_);
    const TCommPort& port = port_;
    if (!port.Active() || port.Opens() != open_) {
        EndOpen();
        open_ = port.Opens();
        framing_ = FramingNow();
    }
    const double bits = PortBits(port);
    timing_ = LineTimingFor(port.BaudRate(), bits, port.SilenceMs());
    const LineTiming& line = timing_;
    const TimedFrameFn handOver = [this](const std::uint8_t* frame, int count, FrameTimes times) {
        HandOver(frame, count, times);
    };
    const ReadStampedFn watched = [&](RxByte& byte) {
        if (!readByte(byte)) return false;
        line_.Arrived(byte.arrival, line);
        return true;
    };
    if (framing_ == Framing::Ticks)
        PollFrames(RxBuffer, state_, watched, now, handOver, timing_, call);
    else
        PollLineFrames(RxBuffer, lineState_, watched, micros_ ? micros_() : MonotonicMicros(), handOver,
                       std::uint64_t(timing_.silenceMs) * 1000u, framing_ == Framing::Modbus);
    // A line gone quiet is forgotten, so that a byte of long ago never looks new once the tick
    // counter has wrapped.
    if (line_.WaitAt(now(), line).ms == 0) line_ = LineWatch();
    // A scan that began or ended meanwhile.
    if (port.Opens() == open_) SwitchFraming();
}

void ReceivePoller::PollPort(PollCall call)
{
    Poll([this](RxByte& byte) { return ReadPortByte(port_, byte); }, TickNow, call);
    ArmWakeUp();
}

void ReceivePoller::ArmWakeUp()
{
    if (framing_ != Framing::Ticks) {
        std::uint64_t at;
        if (!LineWakeUpDue(lineState_, std::uint64_t(timing_.silenceMs) * 1000u, at)) {
            wakeUp_.stop();
            return;
        }
        const std::int64_t us = std::int64_t(at) - std::int64_t(micros_ ? micros_() : MonotonicMicros());
        wakeUp_.start(int(std::clamp<std::int64_t>((us + 999) / 1000, 0, INT_MAX)));
        return;
    }
    std::uint32_t due;
    if (!WakeUpDue(state_, timing_, due)) {
        wakeUp_.stop();
        return;
    }
    wakeUp_.start(std::max(0, int(std::int32_t(due - TickNow()))));
}

void ReceivePoller::TakeRest()
{
    if (polling_ || !port_.Active()) return;
    for (int i = 0; i < kMaxRestCalls && (i == 0 || state_.held || port_.InQueueCount() > 0); ++i)
        Poll([this](RxByte& byte) { return ReadPortByte(port_, byte); }, TickNow, PollCall::Tick);
    const ScopedFlag under(polling_);
    EndOpen();
    wakeUp_.stop();
}

void ReceivePoller::ShowWhatHasEnded()
{
    PollPort(PollCall::WakeUp);
}

TActionWait ReceivePoller::Wait()
{
    const TCommPort& port = port_;
    // Nothing touches a port whose connection is being made or whose setting is being asked:
    // the port says when it is over, and its deadline bounds the wait.
    constexpr int kPastDeadlineMs = 1000;  // the port sees to its deadline first
    if (const int pending = port.PendingMs()) return {pending, pending + kPastDeadlineMs};
    if (!port.Active()) return {};
    LineTiming timing = LineTimingFor(port.BaudRate(), PortBits(port), port.SilenceMs());
    LineWatch line = port.Opens() == open_ ? line_ : LineWatch();
    // First what is still arriving, then what waits, then now: a byte that moves on meanwhile is
    // seen at least once, and no tick is later than now.
    const bool arriving = port.BytesArriving();
    arrivals_.resize(std::size_t(port.InQueueCount()));
    const int waiting = port.PeekArrivals(arrivals_.data(), int(arrivals_.size()));
    // A whole frame by the grammar has ended with its last byte: the line is the next frame's
    // after the gap between two RTU frames, not after the silence.
    if (framing_ == Framing::Modbus && port.Opens() == open_ && lineState_.count == 0 && lineState_.whole &&
        waiting == 0 && !arriving)
        timing.silenceMs = RtuGapMs(port.BaudRate(), PortBits(port));
    for (int i = 0; i < waiting; ++i) line.Arrived(arrivals_[std::size_t(i)], timing);
    const std::uint32_t now = TickNow();
    if (arriving) line.Arrived(now, timing);
    const ActionWait wait = line.WaitAt(now, timing);
    return {int(wait.ms), int(wait.longestMs)};
}

void ReceiveFrames(const ReadByteFn& readByte, const TickFn& now, PollCall call)
{
    Form1->Receiver().Poll(readByte, now, call);
}

void ReceiveFromPort(PollCall call)
{
    Form1->Receiver().PollPort(call);
}
