/*
 * Forwards QTimer timeouts to OnTimer through Dispatch; a new timer runs from construction, every
 * 1000 ms, even with OnTimer empty.
 */
#include "vcl/ExtCtrls.h"

TTimer::TTimer(QObject* owner) : QObject(owner)
{
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        Dispatch([this] {
            if (OnTimer) OnTimer(this);
        });
    });
    SetEnabled(true);
}

void TTimer::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}
