#pragma once
// The serial-port component: its settings. Opening, the queues and the threads come with the
// port itself.

#include "vcl/System.h"

#include <QObject>

enum TBaudRate { br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400,
                 br56000, br57600, br115200, br128000, br256000 };

class TZuCommDevice : public QObject, public TObject {
public:
    explicit TZuCommDevice(QObject* owner) : QObject(owner) {}

    int PortNo() const { return portNo_; }
    // A number of 0 or less leaves the name as it was.
    void SetPortNo(int n)
    {
        portNo_ = n;
        if (n > 0) portName_ = QStringLiteral("COM%1").arg(n);
    }
    String PortName() const { return portName_; }

private:
    int portNo_ = 1;
    String portName_ = QStringLiteral("COM1");
};
