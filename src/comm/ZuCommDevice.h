#pragma once
// The serial-port component as the window has it: the port and its modal settings dialog.

#include "comm/CommPort.h"

class QWidget;

class TZuCommDevice : public TCommPort {
public:
    using TCommPort::TCommPort;

    // The modal settings dialog; true when confirmed with OK.
    bool SettingsDialog(QWidget* owner, bool activate);
};
