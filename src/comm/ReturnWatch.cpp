#include "comm/ReturnWatch.h"

#include <QFileInfo>
#include <QTimer>
#include <sys/stat.h>

namespace {

constexpr int kReturnCheckMs = 250;

}  // namespace

bool DeviceIsBack(const OpenedDevice& opened)
{
    struct stat node {};
    if (stat(opened.path.toLocal8Bit().constData(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
    if (node.st_dev == opened.fileSystem && node.st_ino == opened.node &&
        node.st_ctim.tv_sec == opened.changed.tv_sec && node.st_ctim.tv_nsec == opened.changed.tv_nsec)
        return false;
    return opened.identity.Empty() || UsbIdentityOf(QFileInfo(opened.path).fileName()) == opened.identity;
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
