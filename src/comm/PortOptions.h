#pragma once
// What a port's own lines in the Ports section ask of its line, beside its device: COMn.RS485,
// COMn.Echo, COMn.LowLatency, COMn.DTR, COMn.RTS, COMn.Silence, COMn.Framing and the RS-485
// details. None set:
// the line is as it has always been.

#include "vcl/System.h"

#include <cstdint>
#include <optional>

// How the port's received bytes are cut into frames: as the timer's ticks take them (what waits
// between two ticks is one frame), by the gaps between the bytes' own arrivals, or by those and
// by the Modbus grammar too.
enum class PortFraming : std::uint8_t { Ticks, Line, Modbus };

struct PortOptions {
    // RS-485 direction switched by the kernel around each request.
    bool rs485 = false;
    bool rs485RtsOnSend = true;
    bool rs485RtsAfterSend = false;
    int rs485DelayBeforeMs = 0;
    int rs485DelayAfterMs = 0;
    bool rs485RxDuringTx = false;
    bool echoDrop = false;         // a two-wire adapter's echo of each request is dropped
    bool lowLatency = false;       // ASYNC_LOW_LATENCY: a USB adapter hands bytes on at once
    std::optional<bool> dtr, rts;  // set right after the open; absent: as the driver leaves them
    std::optional<int> silenceMs;  // what ends a frame; absent: the default (30 ms but at 110 and 300 bit/s)
    PortFraming framing = PortFraming::Ticks;

    bool operator==(const PortOptions& o) const
    {
        return rs485 == o.rs485 && rs485RtsOnSend == o.rs485RtsOnSend && rs485RtsAfterSend == o.rs485RtsAfterSend &&
               rs485DelayBeforeMs == o.rs485DelayBeforeMs && rs485DelayAfterMs == o.rs485DelayAfterMs &&
               rs485RxDuringTx == o.rs485RxDuringTx && echoDrop == o.echoDrop && lowLatency == o.lowLatency &&
               dtr == o.dtr && rts == o.rts && silenceMs == o.silenceMs && framing == o.framing;
    }
    bool operator!=(const PortOptions& o) const { return !(*this == o); }
};

// The longest RS-485 delay and silence taken, in ms.
constexpr int kMaxRs485DelayMs = 1000;
constexpr int kMaxSilenceMs = 10000;
