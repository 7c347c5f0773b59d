#include "comm/PortUsers.h"

#include "comm/CommSeams.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
// without waiting on it: only a regular file is a lock; anything else is odd, and not ours.
enum class LockRead { Read, Missing, Odd };
LockRead ReadLock(const QByteArray& path, QByteArray& content)
{
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? LockRead::Missing : LockRead::Odd;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return LockRead::Odd;
    }
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    content = QByteArray(buffer, n > 0 ? int(n) : 0);
    return LockRead::Read;
}

String CannotLock(const QByteArray& path, int error)
{
    return QStringLiteral("(cannot make the lock file %1: %2)")
        .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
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

bool PortLock::Take(const String& devicePath, const String& folder, String& refusal)
{
    Release();
    if (folder.isEmpty()) return true;
    const QByteArray dir = QFile::encodeName(folder);
    // A folder we may not write is no error: TIOCEXCL and flock still hold.
    if (access(dir.constData(), W_OK | X_OK) != 0) return true;
    const QByteArray lock = dir + '/' + QFile::encodeName(LockFileName(devicePath));
    const QByteArray content = Ours();
    for (int attempt = 0; attempt < 2; ++attempt) {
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
            refusal = CannotLock(lock, errno);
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
        switch (ReadLock(lock, existing)) {
        case LockRead::Missing: continue;  // gone meanwhile: try again
        case LockRead::Odd:
            refusal = QStringLiteral("(%1 is not a lock file)").arg(QFile::decodeName(lock));
            return false;
        case LockRead::Read: break;
        }
        const pid_t owner = LockOwner(existing);
        if (owner > 0 && Alive(owner)) {
            refusal = HolderLine({owner, ProgramName(Seams().roots.proc, owner)});
            return false;
        }
        unlink(lock.constData());  // stale: its owner is gone
    }
    refusal = QString();  // another program took it meanwhile: its holder is not known yet
    return false;
}

void PortLock::Release()
{
    if (path_.isEmpty()) return;
    QByteArray content;
    if (ReadLock(path_, content) == LockRead::Read && content == Ours()) unlink(path_.constData());
    path_.clear();
}

PortHolder FindHolder(const String& devicePath, const String& procRoot)
{
    // Only our own device is looked at; of other processes only what /proc itself says, the
    // names their descriptors link to, so that a stuck file system behind one of them cannot
    // make this wait.
    const QByteArray device = QFile::encodeName(devicePath);
    struct stat target {};
    char real[PATH_MAX];
    if (stat(device.constData(), &target) != 0 || !S_ISCHR(target.st_mode) || !realpath(device.constData(), real))
        return {};
    const int ptyIndex = PtyIndex(target.st_rdev);
    DIR* proc = opendir(QFile::encodeName(procRoot).constData());
    if (!proc) return {};
    const pid_t self = getpid();
    const uid_t me = geteuid();
    PortHolder found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (id <= 0 || *end != '\0' || id == self) continue;
        // The user's own processes: another user's descriptors are not ours to read.
        struct stat owner {};
        if (fstatat(dirfd(proc), entry->d_name, &owner, 0) != 0 || owner.st_uid != me) continue;
        const std::string fdFolder = std::string(entry->d_name) + "/fd";
        const int fdDir = openat(dirfd(proc), fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* fds = fdDir >= 0 ? fdopendir(fdDir) : nullptr;
        if (!fds) {
            if (fdDir >= 0) close(fdDir);
            continue;
        }
        bool holds = false, otherEnd = false;
        while (const dirent* fd = readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            char link[PATH_MAX];
            const ssize_t n = readlinkat(dirfd(fds), fd->d_name, link, sizeof link - 1);
            if (n <= 0) continue;
            link[n] = '\0';
            if (std::strcmp(link, real) == 0) {
                holds = true;
                continue;
            }
            if (ptyIndex < 0 || (std::strcmp(link, "/dev/ptmx") != 0 && std::strcmp(link, "/dev/pts/ptmx") != 0))
                continue;
            // A master of a pseudo-terminal: is it the one of our terminal?
            QFile info(QStringLiteral("%1/%2/fdinfo/%3")
                           .arg(procRoot, QString::fromLatin1(entry->d_name), QString::fromLatin1(fd->d_name)));
            const QByteArray text = info.open(QIODevice::ReadOnly) ? info.readAll() : QByteArray();
            const qsizetype at = text.indexOf("tty-index:");
            // Without the index (older kernels) it cannot be told apart: give it the benefit.
            if (at < 0 || text.mid(at + 10).split('\n').value(0).trimmed().toInt() == ptyIndex) otherEnd = true;
        }
        closedir(fds);
        if (holds && !otherEnd) {
            found = {pid_t(id), ProgramName(procRoot, pid_t(id))};
            break;
        }
    }
    closedir(proc);
    return found;
}
