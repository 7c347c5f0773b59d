// Who holds a terminal open, from /proc alone: the names that processes' descriptors link to.
// Nothing of another process's files is ever stat'ed or opened, so a stuck file system behind
// one of them cannot make an open wait. An open pays for every process of the user and every
// descriptor they hold, so the scan makes few calls for each, and shares them out among a few
// threads when there are many.
#include "comm/HolderScan.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The pseudo-terminal number of a pts device, or -1.
int PtyIndex(dev_t device)
{
    const unsigned m = major(device);
    if (m < 136 || m > 143) return -1;
    return int((m - 136) * 256 + minor(device));
}

constexpr size_t kEntryBuffer = 32768;

// One call's worth of a folder's entries. /proc fills the buffer while the next entry fits, so
// room left over means that the folder has no more: most folders take one call.
class Entries {
public:
    explicit Entries(int folder) : folder_(folder) {}
    // The next batch; false at the end.
    bool Next()
    {
        if (last_) return false;
        const ssize_t n = getdents64(folder_, buffer_, sizeof buffer_);
        size_ = n > 0 ? size_t(n) : 0;
        last_ = size_ + 2 * sizeof(dirent64) <= sizeof buffer_;
        return size_ > 0;
    }
    bool Last() const { return last_; }
    template <class Visit> bool ForEach(Visit&& visit) const
    {
        for (size_t at = 0; at < size_;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (visit(name)) return true;
        }
        return false;
    }

private:
    int folder_;
    alignas(dirent64) char buffer_[kEntryBuffer];
    size_t size_ = 0;
    bool last_ = false;
};

// Runs `work(slot)` on this thread (slot 0) and on up to `helpers` more (slots 1 on), and
// returns when all are done. Threads that cannot be had leave the work to those that could.
template <class Work> void RunShared(unsigned helpers, Work&& work)
{
    std::vector<std::thread> threads;
    for (unsigned i = 1; i <= helpers; ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0u);
    for (std::thread& t : threads) t.join();
}

unsigned Helpers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(cores, 4u) - 1 : 0;
}

// A process with more descriptors than fit one batch: its links are read by all threads.
struct Crowded {
    long pid;
    int fds;
    std::vector<std::string> names;
    std::atomic<size_t> next{0};
    std::atomic<bool> holds{false}, otherEnd{false};
};

class Scan {
public:
    Scan(const String& procRoot, const char* real, int ptyIndex)
        : procRoot_(procRoot), real_(real), realLength_(std::strlen(real)), ptyIndex_(ptyIndex)
    {
    }

    PortHolder Run()
    {
        const int proc = open(QFile::encodeName(procRoot_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) return {};
        proc_ = proc;
        Entries entries(proc);
        while (entries.Next()) {
            entries.ForEach([&](const char* name) {
                char* end = nullptr;
                const long id = std::strtol(name, &end, 10);
                if (id > 0 && *end == '\0' && id != self_) pids_.push_back(id);
                return false;
            });
        }
        // Threads pay for themselves only when there are many processes.
        const unsigned helpers = pids_.size() >= 256 ? Helpers() : 0;
        crowded_.resize(helpers + 1);
        RunShared(helpers, [this](unsigned slot) { ScanProcesses(crowded_[slot]); });
        pid_t found = found_;
        for (const auto& slot : crowded_) {
            for (const auto& c : slot) {
                if (found == 0) {
                    RunShared(Helpers(), [&](unsigned) { ReadLinks(*c); });
                    if (c->holds && !c->otherEnd) found = pid_t(c->pid);
                }
                close(c->fds);
            }
        }
        close(proc);
        if (found == 0) return {};
        return {found, ProgramName(found, procRoot_)};
    }

private:
    enum class Link { Other, Device, Master };

    Link Classify(int fds, const char* pid, const char* fd) const
    {
        char link[PATH_MAX];
        const ssize_t n = readlinkat(fds, fd, link, sizeof link - 1);
        if (n <= 0) return Link::Other;
        link[n] = '\0';
        if (size_t(n) == realLength_ && std::memcmp(link, real_, realLength_) == 0) return Link::Device;
        if (ptyIndex_ >= 0 && (std::strcmp(link, "/dev/ptmx") == 0 || std::strcmp(link, "/dev/pts/ptmx") == 0) &&
            MasterOfOurs(pid, fd))
            return Link::Master;
        return Link::Other;
    }

    // Is this master that of our terminal? Its fdinfo says, where the kernel gives the index;
    // without it (older kernels) it cannot be told apart: give it the benefit.
    bool MasterOfOurs(const char* pid, const char* fd) const
    {
        QFile info(QStringLiteral("%1/%2/fdinfo/%3").arg(procRoot_, QString::fromLatin1(pid), QString::fromLatin1(fd)));
        const QByteArray text = info.open(QIODevice::ReadOnly) ? info.readAll() : QByteArray();
        const qsizetype at = text.indexOf("tty-index:");
        return at < 0 || text.mid(at + 10).split('\n').value(0).trimmed().toInt() == ptyIndex_;
    }

    // Crowded processes go to `crowded`, this thread's own list.
    void ScanProcesses(std::vector<std::unique_ptr<Crowded>>& crowded)
    {
        for (size_t i; found_ == 0 && (i = next_++) < pids_.size();) ScanProcess(pids_[i], crowded);
    }

    void ScanProcess(long id, std::vector<std::unique_ptr<Crowded>>& crowded)
    {
        char pid[24], fdFolder[32];
        std::snprintf(pid, sizeof pid, "%ld", id);
        std::snprintf(fdFolder, sizeof fdFolder, "%ld/fd", id);
        // Another user's descriptors are not ours to read, and the kernel keeps them from us;
        // root, whom it does not, looks at its own processes only too, by the folder's owner.
        const int fds = openat(proc_, fdFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) return;
        struct stat owner {};
        if (me_ == 0 && (fstat(fds, &owner) != 0 || owner.st_uid != me_)) {
            close(fds);
            return;
        }
        Entries entries(fds);
        if (!entries.Next()) {
            close(fds);
            return;
        }
        if (!entries.Last()) {
            // Too many for this thread alone: every thread takes a share, once all are listed.
            auto c = std::make_unique<Crowded>();
            c->pid = id;
            c->fds = fds;
            do {
                entries.ForEach([&](const char* name) {
                    c->names.emplace_back(name);
                    return false;
                });
            } while (entries.Next());
            crowded.push_back(std::move(c));
            return;
        }
        bool holds = false, otherEnd = false;
        entries.ForEach([&](const char* fd) {
            const Link link = Classify(fds, pid, fd);
            holds = holds || link == Link::Device;
            otherEnd = otherEnd || link == Link::Master;
            return false;
        });
        close(fds);
        pid_t none = 0;
        if (holds && !otherEnd) found_.compare_exchange_strong(none, pid_t(id));
    }

    void ReadLinks(Crowded& c) const
    {
        constexpr size_t kShare = 512;
        char pid[24];
        std::snprintf(pid, sizeof pid, "%ld", c.pid);
        for (size_t first; (first = c.next.fetch_add(kShare)) < c.names.size();) {
            const size_t last = std::min(first + kShare, c.names.size());
            for (size_t i = first; i < last; ++i) {
                const Link link = Classify(c.fds, pid, c.names[i].c_str());
                if (link == Link::Device) c.holds = true;
                if (link == Link::Master) c.otherEnd = true;
            }
        }
    }

    const String procRoot_;
    const char* real_;
    const size_t realLength_;
    const int ptyIndex_;
    const pid_t self_ = getpid();
    const uid_t me_ = geteuid();
    int proc_ = -1;
    std::vector<long> pids_;
    std::atomic<size_t> next_{0};
    std::atomic<pid_t> found_{0};                                 // the first holder any thread came upon
    std::vector<std::vector<std::unique_ptr<Crowded>>> crowded_;  // a list for each thread
};

}  // namespace

String ProgramName(pid_t pid, const String& procRoot)
{
    QFile comm(procRoot + QStringLiteral("/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : String();
}

PortHolder FindHolder(const String& devicePath, const String& procRoot)
{
    // Only our own device is looked at.
    const QByteArray device = QFile::encodeName(devicePath);
    struct stat target {};
    char real[PATH_MAX];
    if (stat(device.constData(), &target) != 0 || !S_ISCHR(target.st_mode) || !realpath(device.constData(), real))
        return {};
    return Scan(procRoot, real, PtyIndex(target.st_rdev)).Run();
}
