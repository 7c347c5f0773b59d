#pragma once
// The receive path: every byte the program receives passes through here.

#include "comm/CommPort.h"
#include "modbus/Framer.h"
#include "modbus/LineFramer.h"
#include "modbus/LineWatch.h"
#include "modbus/Response.h"
#include "vcl/UserActions.h"

#include <QTimer>
#include <cstdint>
#include <vector>

// The frame being received, overwritten from the start by each new frame.
extern std::uint8_t RxBuffer[kRxFrameCapacity];

// One waiting byte, when the port is open and has one; false at once otherwise, and the byte is
// left as it was.
bool ReadRxByte(std::uint8_t& byte);
// The same, with the tick at which the byte came in and its moment on the line.
bool ReadRxByte(RxByte& byte);

// The monotonic clock in milliseconds, cut to 32 bits: it wraps like a tick counter.
std::uint32_t TickNow();

// Adds the frame's hex line to the receive log.
void ShowReceivedFrame(const std::uint8_t* data, int count);

// Puts the value text of a 01H-04H response into its group's value field; every other frame,
// and a frame of one byte, changes nothing. A response whose CRC or byte count is wrong fills
// it all the same, and marks it (MarkValueField).
void ParseResponse(const std::uint8_t* frame, int count);

class TEdit;
// Shows on a value field that its values are not to be trusted, and why: the error colour, a
// tooltip and an accessible description. None takes the mark away.
void MarkValueField(TEdit* field, modbus::ReplyDoubt doubt);

// What the receive path keeps between two calls: the frame still arriving in RxBuffer, the
// byte held back for the next timer event, the open of the port they came from, and when the
// line was last busy. The window owns the one there is; the user's actions wait on it.
class ReceivePoller : public TActionGuard {
public:
    // Reads `port` and hands each frame to `sinks`, in their order.
    ReceivePoller(TCommPort& port, std::vector<TimedFrameFn> sinks);
    ~ReceivePoller() override;
    ReceivePoller(const ReceivePoller&) = delete;
    ReceivePoller& operator=(const ReceivePoller&) = delete;

    // The frames that `readByte` has ready on the clock `now`, cut by the silence of the port's
    // line settings: each is shown, then parsed. A frame still arriving goes on in RxBuffer at
    // the next call, a tick or a wake-up. A frame never spans two opens of the port: once the
    // open it came from has closed, or another has begun, it is shown as it stands, and a byte
    // held back for that open's next event goes with it.
    void Poll(const ReadByteFn& readByte, const TickFn& now, PollCall call);
    // The same with each byte's moment on the line.
    void Poll(const ReadStampedFn& readByte, const TickFn& now, PollCall call);
    // The same from the port, on the tick counter, and then a wake-up at the open frame's
    // silence deadline: what a tick of Timer1 runs, and the wake-up itself.
    void PollPort(PollCall call);
    // The port is about to close by the program's own hand: what it still holds is taken in as
    // the next tick would take it, and the frame open then is shown as it stands.
    void TakeRest();
    bool FrameOpen() const { return state_.count > 0 || lineState_.count > 0; }
    // A frame is open, or its first byte is read and held for the next event.
    bool FrameArriving() const { return FrameOpen() || state_.held; }
    // A frame of ours went out: under the Modbus grammar, the next frame is read as its reply.
    void Sent(const std::uint8_t* frame, int count) { ExpectReply(lineState_, frame, count); }
    // While a scan runs, replies are cut by the Modbus grammar whatever the port's framing, and
    // taken as their bytes come: a probe ends at its reply's last byte. What was open goes first.
    void SetScanning(bool scanning);
    // The clock the line's framings reckon by, in microseconds of the bytes' own moments; none
    // gives back the monotonic clock. For tests.
    void SetMicrosClock(std::function<std::uint64_t()> clock) { micros_ = std::move(clock); }

    // Frames whose silence has passed are shown before an action runs.
    void ShowWhatHasEnded() override;
    // While the line is busy (a byte came in, read yet or not, and its silence has not passed),
    // until the frame on it ends, and at most the longest wait from the frame's first byte; and
    // while the port opens or takes a setting, until it has.
    TActionWait Wait() override;

private:
    void EndOpen();
    // The port's framing, or the grammar's while a scan runs.
    Framing FramingNow() const;
    void SwitchFraming();
    void ArmWakeUp();
    void HandOver(const std::uint8_t* frame, int count, FrameTimes times) const;

    TCommPort& port_;
    std::vector<TimedFrameFn> sinks_;
    RxFrameState state_;
    LineFrameState lineState_;  // under the framings by the line's own gaps
    Framing framing_ = Framing::Ticks;
    std::function<std::uint64_t()> micros_;
    unsigned open_ = 0;  // the open of the port the frame's bytes came from
    LineTiming timing_;  // the port's times at the last call
    LineWatch line_;     // the bytes this open has read, as they came in
    bool polling_ = false;
    bool scanning_ = false;
    std::vector<std::uint32_t> arrivals_;  // the waiting bytes' ticks, looked at by Wait
    QTimer wakeUp_;
};

// Poll of the window's receive path.
void ReceiveFrames(const ReadByteFn& readByte, const TickFn& now, PollCall call = PollCall::Tick);
// PollPort of the window's receive path: what a tick of Timer1 runs.
void ReceiveFromPort(PollCall call = PollCall::Tick);
