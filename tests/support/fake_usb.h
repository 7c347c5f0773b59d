#pragma once
// A USB serial adapter as sysfs tells of one, in a folder of the test's own that the component's
// roots point at while this lives, standing behind a real terminal: sysfs knows a terminal by its
// kernel name, which for a pseudo-terminal /dev/pts/N is N.

#include "files.h"
#include "seams.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>

class FakeUsb {
public:
    explicit FakeUsb(SeamGuard& seams) : usb_(dir_.filePath(QStringLiteral("sys/devices/pci0000:00/usb1/1-1")))
    {
        seams->roots.sys = dir_.filePath(QStringLiteral("sys"));
    }
    // The adapter with `serial` is now the one behind `terminal` (a path to it, a link included).
    void PlugIn(const QString& terminal, const char* serial)
    {
        const QString name = QFileInfo(QFileInfo(terminal).canonicalFilePath()).fileName();
        const QString device = usb_ + QStringLiteral("/1-1:1.0/") + name;
        const QString tty = dir_.filePath(QStringLiteral("sys/class/tty/") + name);
        ASSERT_TRUE(QDir().mkpath(device));
        ASSERT_TRUE(QDir().mkpath(tty));
        QFile::remove(tty + QStringLiteral("/device"));
        ASSERT_TRUE(QFile::link(device, tty + QStringLiteral("/device")));
        PutFile(usb_ + QStringLiteral("/idVendor"), "0403\n");
        PutFile(usb_ + QStringLiteral("/idProduct"), "6001\n");
        PutFile(usb_ + QStringLiteral("/serial"), QByteArray(serial) + '\n');
    }

    // No adapter behind any terminal any more.
    void UnplugAll() { ASSERT_TRUE(QDir(dir_.filePath(QStringLiteral("sys/class/tty"))).removeRecursively()); }

private:
    QTemporaryDir dir_;
    QString usb_;
};
