/*
 * Finds the USB device behind a tty by climbing its resolved sysfs path, then reads the three
 * identifying attributes there.
 */
#include "comm/UsbIdentity.h"

#include <QFile>
#include <QFileInfo>

QString SysfsLine(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine()).trimmed() : QString();
}

QString UsbDeviceFolder(const QString& ttyFolder)
{
    QString dir = QFileInfo(ttyFolder + QStringLiteral("/device")).canonicalFilePath();
    // Tests the starting folder and up to three parents: a ttyUSB port sits below its interface
    // folder, a ttyACM links straight to it. An unresolvable link gives an empty path and no test.
    for (int up = 0; up < 4 && !dir.isEmpty(); ++up, dir = QFileInfo(dir).path())
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) return dir;
    return {};
}

UsbIdentity UsbIdentityOf(const String& ttyName, const SystemRoots& roots)
{
    if (ttyName.isEmpty()) return {};
    const QString dir = UsbDeviceFolder(roots.sys + QStringLiteral("/class/tty/") + ttyName);
    if (dir.isEmpty()) return {};
    auto read = [&](const char* attribute) { return SysfsLine(dir + u'/' + QLatin1String(attribute)); };
    return {read("idVendor"), read("idProduct"), read("serial")};
}
