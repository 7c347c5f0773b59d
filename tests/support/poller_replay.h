#pragma once
// Byte timings replayed in virtual time, on the poller and on its oracle: the receive loop as
// first laid down, with nothing of ours in it, where a timer event takes bytes until no frame is
// open and nothing waits, however long that takes, and a byte's time is when the loop took it.
// The poller must cut the same frames from the same byte timing without holding a call long and
// without waiting for the line inside one.

#include "modbus/Framer.h"
#include "virtual_line.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

using FrameBytes = std::vector<std::uint8_t>;

// Lets virtual time run on to `tick` unless it is there already.
inline void AdvanceTo(VirtualLine& line, std::uint32_t tick)
{
    if (std::int32_t(tick - line.Now()) > 0) line.Advance(tick - line.Now());
}

// The timer's next tick once an event has run until `now`: one period on, or the first tick after
// an event that overran.
inline std::uint32_t NextTick(std::uint32_t tick, std::uint32_t now, std::uint32_t period)
{
    do tick += period;
    while (std::int32_t(now - tick) > 0);
    return tick;
}

// Every frame the line gives, with a timer event every `period` ms from now on; each hand-over
// of a frame takes `handOverMs`.
inline std::vector<FrameBytes> UninterruptedFrames(VirtualLine& line, std::uint32_t silenceMs,
                                                   std::uint32_t period = 100, std::uint32_t handOverMs = 0)
{
    std::vector<FrameBytes> frames;
    std::uint32_t tick = line.Now();
    while (line.Waiting() > 0) {
        AdvanceTo(line, tick);
        FrameBytes frame;
        std::uint32_t last = 0;
        for (;;) {
            std::uint8_t byte;
            if (line.Read(byte)) {
                if (frame.size() < 256) {
                    frame.push_back(byte);
                    last = line.Now();
                }
                continue;
            }
            if (frame.empty()) break;
            if (std::uint32_t(line.Now() - last) <= silenceMs) continue;
            frames.push_back(frame);
            frame.clear();
            line.Advance(handOverMs);
        }
        tick = NextTick(tick, line.Now(), period);
    }
    return frames;
}

struct Frame {
    FrameBytes bytes;
    std::uint32_t endedAt;  // when the poller handed it over
};

// Virtual time on to just before a wake-up's tick: the read that finds nothing costs the last
// millisecond, as every such read does here.
inline void AdvanceToWakeUp(VirtualLine& line, std::uint32_t due)
{
    AdvanceTo(line, due - 1);
}

// One call of the poller on the line: the frames it completed, each handed over in `handOverMs`.
inline std::vector<Frame> Event(VirtualLine& line, RxFrameState& state, std::uint8_t* buffer, LineTiming timing,
                                PollCall call = PollCall::Tick, std::uint32_t handOverMs = 0)
{
    std::vector<Frame> frames;
    PollFrames(
        buffer, state, [&](std::uint8_t& b, std::uint32_t& arrival) { return line.Read(b, arrival); },
        [&] { return line.Now(); },
        [&](const std::uint8_t* f, int n) {
            frames.push_back({FrameBytes(f, f + n), line.Now()});
            line.Advance(handOverMs);
        },
        timing, call);
    return frames;
}

struct Ticked {
    std::vector<Frame> frames;
    std::uint32_t longestEvent = 0;
    int events = 0;
};

// The poller's timer ticks every 100 ms, and between them its wake-ups at each open frame's
// silence deadline, until the line has nothing left and no frame is open; `after` is told when
// each call began and ended. Each hand-over takes `handOverMs`. With `catchUpMs`, a wake-up
// comes every that many ms besides, as the user's actions make them when they catch up.
using EventSpan = std::function<void(std::uint32_t start, std::uint32_t end)>;
inline Ticked TimerEvents(VirtualLine& line, LineTiming timing, std::uint8_t* buffer, const EventSpan& after = {},
                          int maxEvents = 1000000, std::uint32_t handOverMs = 0, std::uint32_t catchUpMs = 0)
{
    RxFrameState state;
    Ticked out;
    auto call = [&](PollCall kind) {
        const std::uint32_t start = line.Now();
        for (Frame& f : Event(line, state, buffer, timing, kind, handOverMs)) out.frames.push_back(std::move(f));
        out.longestEvent = std::max(out.longestEvent, line.Now() - start);
        ++out.events;
        if (after) after(start, line.Now());
    };
    std::uint32_t tick = line.Now();
    do {
        AdvanceTo(line, tick);
        call(PollCall::Tick);
        tick = NextTick(tick, line.Now(), 100);
        while (out.events < maxEvents) {
            std::uint32_t due = 0;
            const bool wakeUp = WakeUpDue(state, timing, due) && std::int32_t(tick - due) > 0;
            const std::uint32_t next = wakeUp ? due - 1 : tick;
            // Outside an event a wake-up does nothing: there it costs the replay calls, not time.
            if (catchUpMs > 0 && state.running && std::int32_t(line.Now() + catchUpMs - next) < 0) {
                AdvanceTo(line, line.Now() + catchUpMs);
                call(PollCall::WakeUp);
            } else if (wakeUp) {
                AdvanceToWakeUp(line, due);
                call(PollCall::WakeUp);
            } else {
                break;
            }
            // A tick that fell inside the call is lost, as one inside a tick's own call is.
            while (std::int32_t(line.Now() - tick) > 0) tick += 100;
        }
    } while ((line.Waiting() > 0 || state.count > 0 || state.held) && out.events < maxEvents);
    return out;
}

inline std::vector<FrameBytes> BytesOf(const std::vector<Frame>& frames)
{
    std::vector<FrameBytes> out;
    for (const Frame& f : frames) out.push_back(f.bytes);
    return out;
}

// The same arrivals on two lines: one for the poller, one for the oracle.
struct TwinLines {
    explicit TwinLines(std::uint32_t start = 0) : ours(start), oracle(start) {}
    void Arrive(std::uint32_t tick, std::uint8_t byte)
    {
        ours.Arrive(tick, byte);
        oracle.Arrive(tick, byte);
    }
    VirtualLine ours, oracle;
};
