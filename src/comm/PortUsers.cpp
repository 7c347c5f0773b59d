#include "comm/PortUsers.h"

#include "comm/CommError.h"
#include "comm/CommSeams.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id in a lock file: the decimal number its first line starts with, blanks before
// it, whatever follows it (other programs add their name and user); or the old binary form, a
// file of exactly four bytes that are not all digits.
pid_t LockOwner(const QByteArray& content)
{
    const bool ascii = std::all_of(content.begin(), content.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\n'; });
    if (content.size() == int(sizeof(std::int32_t)) && !ascii) {
        std::int32_t binary;
        std::memcpy(&binary, content.constData(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    qsizetype i = 0;
    while (i < content.size() && content[i] == ' ') ++i;
    std::int64_t pid = 0;
    qsizetype digits = 0;
    for (; i < content.size() && content[i] >= '0' && content[i] <= '9' && digits < 10; ++i, ++digits)
        pid = pid * 10 + (content[i] - '0');
    return digits > 0 && pid > 0 && pid <= 0x7FFFFFFF ? pid_t(pid) : 0;
}

// What a lock file in a folder that everyone writes holds, read without following a link and
// without waiting on it: only a regular file is a lock; anything else is odd, and not ours. With
// `keep`, the file stays open there for the caller.
enum class LockRead { Read, Missing, Odd };
LockRead ReadLock(const QByteArray& path, QByteArray& content, int* keep = nullptr)
{
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? LockRead::Missing : LockRead::Odd;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return LockRead::Odd;
    }
    char buffer[64];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    content = QByteArray(buffer, n > 0 ? int(n) : 0);
    if (keep)
        *keep = fd;
    else
        close(fd);
    return LockRead::Read;
}

// The process id in a lock that is still in use; 0 for a stale one.
pid_t LiveOwner(const QByteArray& content)
{
    const pid_t owner = LockOwner(content);
    return ProcessAlive(owner) ? owner : 0;
}

// Of all the programs that find the same stale lock, one replaces it: the one that holds flock on
// it, and only while the lock's name still stands for the file it found stale. Another that comes
// later finds the name gone or standing for a new lock, and leaves it. False, with errno, when a
// stale lock cannot be removed; true otherwise, whoever removed it.
bool RemoveStale(const QByteArray& path, int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return true;  // another program is at it just now
    char buffer[64];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    struct stat held {
    }, named{};
    if (n < 0 || LiveOwner(QByteArray(buffer, int(n))) > 0 || fstat(fd, &held) != 0 ||
        lstat(path.constData(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return true;
    return unlink(path.constData()) == 0 || errno == ENOENT;
}

String CannotLock(const QByteArray& path, int error)
{
    return RefusalLine(OpenRefusal::CannotMakeLock,
                       {QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error))});
}

QByteArray Ours()
{
    return QByteArray::number(getpid()).rightJustified(10, ' ') + '\n';
}

}  // namespace

String HolderLine(const PortHolder& holder)
{
    if (holder.pid <= 0) return {};
    const String name = holder.name.isEmpty() ? RefusalLine(OpenRefusal::AnotherProgram) : holder.name;
    return RefusalLine(OpenRefusal::HeldBy, {name, QString::number(holder.pid)});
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

bool PortLock::Take(const String& devicePath, const String& folder, String& refusal)
{
    Release();
    if (folder.isEmpty()) return true;
    const QByteArray dir = QFile::encodeName(folder);
    // A folder we may not write is no error: TIOCEXCL and flock still hold.
    if (access(dir.constData(), W_OK | X_OK) != 0) return true;
    const QByteArray lock = dir + '/' + QFile::encodeName(LockFileName(devicePath));
    const QByteArray content = Ours();
    // A stale lock that another program is replacing just now is gone in moments: a few tries.
    constexpr int kAttempts = 50;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 1) usleep(1000);
        // Written whole under a name of our own that nobody else has, then linked: the lock
        // appears complete or not at all, and nothing put in our way is written through.
        QByteArray scratch;
        int fd = -1;
        for (int n = 0; fd < 0 && n < 100; ++n) {
            scratch = dir + "/LTMP." + QByteArray::number(getpid()) + '.' + QByteArray::number(n);
            fd = open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            // What stopped it is the name it could not make, not the lock that is not there.
            refusal = CannotLock(scratch, errno);
            return false;
        }
        fchmod(fd, 0644);
        const bool written = write(fd, content.constData(), size_t(content.size())) == content.size();
        const int writeError = errno;
        close(fd);
        const bool linked = written && link(scratch.constData(), lock.constData()) == 0;
        const int error = written ? errno : writeError;
        unlink(scratch.constData());
        if (linked) {
            path_ = lock;
            return true;
        }
        if (error != EEXIST) {
            refusal = CannotLock(lock, error);
            return false;
        }
        QByteArray existing;
        int existingFd = -1;
        switch (ReadLock(lock, existing, &existingFd)) {
        case LockRead::Missing: continue;  // gone meanwhile: try again
        case LockRead::Odd: refusal = RefusalLine(OpenRefusal::NotALockFile, {QFile::decodeName(lock)}); return false;
        case LockRead::Read: break;
        }
        if (const pid_t owner = LiveOwner(existing)) {
            close(existingFd);
            refusal = HolderLine({owner, ProgramName(owner)});
            return false;
        }
        const bool removed = RemoveStale(lock, existingFd);
        const int removeError = errno;
        close(existingFd);
        if (!removed) {
            refusal = RefusalLine(OpenRefusal::CannotRemoveStaleLock,
                                  {QFile::decodeName(lock), QString::fromLocal8Bit(std::strerror(removeError))});
            return false;
        }
    }
    refusal = RefusalLine(OpenRefusal::LockBeingReplaced, {QFile::decodeName(lock)});
    return false;
}

void PortLock::Release()
{
    if (path_.isEmpty()) return;
    QByteArray content;
    if (ReadLock(path_, content) == LockRead::Read && content == Ours()) unlink(path_.constData());
    path_.clear();
}
