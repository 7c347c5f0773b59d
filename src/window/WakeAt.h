#pragma once
// A timer made to fire at a moment of the monotonic clock (MonotonicMicros).

#include "vcl/System.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdint>

// Fires `timer` at `atUs`, at once where that has passed; -1 stops it.
inline void WakeAt(QTimer& timer, std::int64_t atUs)
{
    if (atUs < 0) {
        timer.stop();
        return;
    }
    const std::int64_t ms = (atUs - std::int64_t(MonotonicMicros()) + 999) / 1000;
    timer.start(int(std::clamp<std::int64_t>(ms, 0, INT_MAX)));
}
