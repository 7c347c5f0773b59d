// Opens one device as the window's port does and says what the error box would show, so that a
// test can try it as another user. Usage: port-opener DEVICE. Exit code 0 when the port opened,
// 1 with the box's lines on its output when it was refused.
#include "comm/ZuCommDevice.h"
#include "support/port_source.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    QTemporaryDir folder;
    const QString map = folder.filePath(QStringLiteral("modbus_cfg.ini"));
    QFile file(map);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly)) return 2;
    file.write(QByteArray("[Ports]\nCOM9=") + argv[1] + '\n');
    file.close();
    TZuCommDevice device(nullptr);
    device.PortMapSource = PortsFrom(map);
    device.SetPortNo(9);
    try {
        device.SetActive(true);
    } catch (const EComm32Error& e) {
        std::printf("%s\n", e.Message().toUtf8().constData());
        if (!e.Details().isEmpty()) std::printf("%s\n", e.Details().toUtf8().constData());
        return 1;
    }
    return 0;
}
