#include "comm/PortUsers.h"

#include "comm/CommSeams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The process id in a lock file: ASCII digits (padded or not), or the old binary form.
pid_t LockOwner(const QByteArray& content)
{
    bool ok = false;
    const int pid = content.split('\n').value(0).trimmed().toInt(&ok);
    if (ok) return pid > 0 ? pid : 0;
    if (content.size() == int(sizeof(std::int32_t))) {
        std::int32_t binary;
        std::memcpy(&binary, content.constData(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

String ProgramName(const String& procRoot, pid_t pid)
{
    QFile comm(procRoot + QStringLiteral("/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : String();
}

QByteArray Ours()
{
    return QByteArray::number(getpid()).rightJustified(10, ' ') + '\n';
}

// The pseudo-terminal number of a pts device, or -1.
int PtyIndex(dev_t device)
{
    const unsigned m = major(device);
    if (m < 136 || m > 143) return -1;
    return int((m - 136) * 256 + minor(device));
}

}  // namespace

String HolderLine(const PortHolder& holder)
{
    if (holder.pid <= 0) return {};
    const String name = holder.name.isEmpty() ? QStringLiteral("another program") : holder.name;
    return QStringLiteral("(held by %1, pid %2)").arg(name).arg(holder.pid);
}

String SystemLockFolder()
{
    if (!Seams().lockFolder.isEmpty()) return Seams().lockFolder;
    for (const char* folder : {"/run/lock", "/var/lock"})
        if (QFileInfo(QString::fromLatin1(folder)).isDir()) return QString::fromLatin1(folder);
    return {};
}

String LockFileName(const String& devicePath)
{
    QString real = QFileInfo(devicePath).canonicalFilePath();
    if (real.isEmpty()) real = devicePath;
    if (real.startsWith(QStringLiteral("/dev/")))
        real = real.mid(5);
    else
        real = QFileInfo(real).fileName();
    return QStringLiteral("LCK..") + real.replace(u'/', u'_');
}

bool PortLock::Take(const String& devicePath, const String& folder, PortHolder& holder)
{
    Release();
    if (folder.isEmpty()) return true;
    const QByteArray lock = QFile::encodeName(folder + u'/' + LockFileName(devicePath));
    const QByteArray scratch = QFile::encodeName(folder + QStringLiteral("/LTMP.%1").arg(getpid()));
    const QByteArray content = Ours();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Written whole under a name of our own, then linked: the lock appears complete or not at all.
        const int fd = open(scratch.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return true;  // a folder we cannot write: TIOCEXCL and flock still hold
        const bool written = write(fd, content.constData(), size_t(content.size())) == content.size();
        close(fd);
        const bool linked = written && link(scratch.constData(), lock.constData()) == 0;
        const int error = errno;
        unlink(scratch.constData());
        if (linked) {
            path_ = lock;
            return true;
        }
        if (!written || error != EEXIST) return true;
        QFile existing(QFile::decodeName(lock));
        const pid_t owner = existing.open(QIODevice::ReadOnly) ? LockOwner(existing.read(64)) : 0;
        if (owner > 0 && Alive(owner)) {
            holder = {owner, ProgramName(Seams().roots.proc, owner)};
            return false;
        }
        unlink(lock.constData());  // stale: its owner is gone
    }
    return false;  // another program took it meanwhile
}

void PortLock::Release()
{
    if (path_.isEmpty()) return;
    QFile file(QFile::decodeName(path_));
    if (file.open(QIODevice::ReadOnly) && file.read(64) == Ours()) unlink(path_.constData());
    path_.clear();
}

PortHolder FindHolder(const String& devicePath, const String& procRoot)
{
    struct stat target {};
    if (stat(QFile::encodeName(devicePath).constData(), &target) != 0 || !S_ISCHR(target.st_mode)) return {};
    const int ptyIndex = PtyIndex(target.st_rdev);
    const QString self = QString::number(getpid());
    const QDir proc(procRoot);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t id = pid.toInt(&numeric);
        if (!numeric || pid == self) continue;
        const QString fdFolder = proc.filePath(pid + QStringLiteral("/fd"));
        bool holds = false, otherEnd = false;
        for (const QString& fd : QDir(fdFolder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray path = QFile::encodeName(fdFolder + u'/' + fd);
            struct stat st {};
            if (stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == target.st_rdev) holds = true;
            if (ptyIndex < 0 || major(st.st_rdev) != 5 || minor(st.st_rdev) != 2) continue;  // /dev/ptmx
            QFile info(proc.filePath(pid + QStringLiteral("/fdinfo/") + fd));
            const QByteArray text = info.open(QIODevice::ReadOnly) ? info.readAll() : QByteArray();
            const qsizetype at = text.indexOf("tty-index:");
            // Without the index (older kernels) it cannot be told apart: give it the benefit.
            if (at < 0 || text.mid(at + 10).split('\n').value(0).trimmed().toInt() == ptyIndex) otherEnd = true;
        }
        if (holds && !otherEnd) return {id, ProgramName(procRoot, id)};
    }
    return {};
}
