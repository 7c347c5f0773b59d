#include "comm/ReturnWatch.h"

#include <QFileInfo>
#include <QTimer>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr int kReturnCheckMs = 250;

// The USB adapter behind a path: by its own name where that is a kernel name (ttyUSB0), else by
// the kernel name a link leads to (/dev/serial/by-id/...).
UsbIdentity IdentityBehind(const String& path)
{
    const UsbIdentity own = UsbIdentityOf(QFileInfo(path).fileName());
    if (!own.Empty()) return own;
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? UsbIdentity() : UsbIdentityOf(QFileInfo(real).fileName());
}

// UNIX 98 pseudo-terminal slaves: majors 136 to 143.
bool PseudoTerminal(dev_t number)
{
    return major(number) >= 136 && major(number) <= 143;
}

}  // namespace

OpenedDevice OpenedDeviceOf(int fd, const String& path)
{
    struct stat node {};
    fstat(fd, &node);
    const QFileInfo info(path);
    return {path,
            IdentityBehind(path),
            node.st_dev,
            node.st_ino,
            node.st_ctim,
            node.st_rdev,
            S_ISCHR(node.st_mode) && PseudoTerminal(node.st_rdev),
            info.isSymLink() ? info.canonicalFilePath() : String()};
}

bool DeviceIsBack(const OpenedDevice& opened)
{
    struct stat node {};
    if (stat(opened.path.toLocal8Bit().constData(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
    if (node.st_dev == opened.fileSystem && node.st_ino == opened.node &&
        node.st_ctim.tv_sec == opened.changed.tv_sec && node.st_ctim.tv_nsec == opened.changed.tv_nsec)
        return false;
    // An adapter plugged back may come under another kernel name, a link of the user's to it too.
    if (!opened.identity.Empty()) return IdentityBehind(opened.path) == opened.identity;
    if (opened.pseudoTerminal || node.st_rdev != opened.number) return false;
    return opened.target.isEmpty() || QFileInfo(opened.path).canonicalFilePath() == opened.target;
}

ReturnWatch::ReturnWatch(QObject* owner, OpenedDevice opened, std::function<void()> onBack)
    : ReturnWatch(owner, kReturnCheckMs, [opened = std::move(opened), onBack = std::move(onBack)] {
          if (DeviceIsBack(opened)) onBack();
      })
{
}

ReturnWatch::ReturnWatch(QObject* owner, int intervalMs, std::function<void()> onTick)
    : QObject(owner), timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, std::move(onTick));
    timer_->start(intervalMs);
}

void ReturnWatch::Stop()
{
    timer_->stop();
    deleteLater();
}
