/*
 * A repeating timer over QTimer, deleted with its QObject owner; SetEnabled starts and stops it
 * and keeps enabled_ in step.
 */
#pragma once

#include "vcl/Events.h"

#include <QObject>
#include <QTimer>

class TTimer : public QObject, public TObject {
public:
    explicit TTimer(QObject* owner);
    int Interval() const { return timer_.interval(); }
    void SetInterval(int ms) { timer_.setInterval(ms); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    TNotifyEvent OnTimer;

private:
    QTimer timer_;
    bool enabled_ = false;
};
