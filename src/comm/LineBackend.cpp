#include "comm/LineBackend.h"

#include "comm/CommError.h"
#include "comm/CommLink.h"
#include "comm/CommSeams.h"
#include "comm/HolderScan.h"
#include "comm/NetworkLine.h"
#include "comm/PortUsers.h"
#include "comm/UsbIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// How often a server that went away is tried again.
constexpr int kReconnectMs = 1000;

// The process's controlling terminal, as /proc has it (tty_nr), or 0 for none.
dev_t ControllingTerminal()
{
    QFile stat(Seams().roots.proc + QStringLiteral("/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold anything; the fields after it are plain.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    if (fields.size() < 5) return 0;
    const unsigned tty = fields[4].toUInt();
    return tty == 0 ? 0 : makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
}

// The terminals that are no serial line: the controlling terminal and /dev/tty, which open it
// and stop a program started with & at its first setting (SIGTTOU), the console, the
// pseudo-terminal multiplexer, the kernel's printk terminal and the virtual consoles.
bool NotALine(const String& device)
{
    struct stat st {};
    if (stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    if (maj == 5 && min <= 3) return true;
    if (maj == 4 && min < 64) return true;
    const dev_t own = ControllingTerminal();
    return own != 0 && st.st_rdev == own;
}

// A line that was ready as soon as it was asked for.
class ReadyLine : public PendingLine {
public:
    explicit ReadyLine(std::unique_ptr<Line> line) : line_(std::move(line)) {}
    int DoneFd() const override { return -1; }
    bool Done() const override { return true; }
    std::chrono::steady_clock::time_point Deadline() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Line> Take(String& /*cause*/) override { return std::move(line_); }

private:
    std::unique_ptr<Line> line_;
};

// A device of this machine, on termios: one program's at a time, by its lock file, its flock,
// TIOCEXCL and a look for another program that has it open; known again after a loss by what
// the device is.
class TerminalBackend : public LineBackend {
public:
    bool LocalDevice() const override { return true; }
    bool DriverOptions() const override { return true; }
    std::unique_ptr<PendingLine> Open(const OpenRequest& request, CommLink& link, OpenedLine& opened,
                                      int& holderScans) const override;
    ReturnWatch* WatchForReturn(QObject* owner, const OpenedDevice& opened,
                                std::function<void()> tryAgain) const override
    {
        return new ReturnWatch(owner, opened, std::move(tryAgain));
    }
};

std::unique_ptr<PendingLine> TerminalBackend::Open(const OpenRequest& request, CommLink& link, OpenedLine& opened,
                                                   int& holderScans) const
{
    const String& device = request.device;
    const String& portName = request.portName;
    // A port that another program has is not shared: by its lock file, taken before the device
    // is opened, or by its being open there without one.
    if (NotALine(device)) throw EComm32Error(ceOpen, portName, RefusalLine(OpenRefusal::NotASerialPort, {device}));
    String refusal;
    if (!link.lock.Take(device, SystemLockFolder(), refusal)) throw EComm32Error(ceOpen, portName, refusal);
    const int fd = open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw EComm32Error(ceOpen, portName, WhyNotOpened(device, errno));
    // Closed, and what it changed put back, before the lock goes with the link.
    auto terminal = std::make_unique<TerminalLine>(fd, Seams().driverIoctl);
    TerminalLine& line = *terminal;
    const bool tty = isatty(fd);
    if (tty) {
        ++holderScans;
        if (Seams().holderScan) Seams().holderScan();
        const PortHolder holder = FindHolder(device);
        if (holder.pid > 0) throw EComm32Error(ceOpen, portName, HolderLine(holder));
    }
    // TIOCEXCL keeps other users out; root passes it, so the lock is what holds between
    // programs run as root.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) throw EComm32Error(ceOpen, portName, WhyNotOpened(device, errno));
    if (const int code = line.Save()) throw EComm32Error(code, portName, tty ? String() : WhyNotOpened(device, ENOTTY));
    if (!line.SetExclusive()) throw EComm32Error(ceOpen, portName);
    if (const int code = line.Apply(request.line)) throw EComm32Error(code, portName);
    if (const String why = line.ApplyOptions(request.options, device); !why.isEmpty())
        throw EComm32Error(ceOpen, portName, why);
    opened.kept = line.Kept();
    line.Flush();  // nothing from before the open

    // Known again should it go: by what the device is, whatever name it comes back under.
    opened.device = OpenedDeviceOf(fd, device);
    return std::make_unique<ReadyLine>(std::move(terminal));
}

// A serial device server: the connection is made on a thread of its own, any lock is the
// server's, and a line lost is tried again by connecting.
class NetworkBackend : public LineBackend {
public:
    std::unique_ptr<PendingLine> Open(const OpenRequest& request, CommLink& /*link*/, OpenedLine& opened,
                                      int& /*holderScans*/) const override
    {
        NetworkAddress address;
        if (!ParseNetworkAddress(request.device, address))
            throw EComm32Error(ceOpen, request.portName, RefusalLine(OpenRefusal::NotAnAddress, {request.device}));
        opened.device.path = request.device;
        return std::make_unique<Connecting>(address, request.line);
    }
    ReturnWatch* WatchForReturn(QObject* owner, const OpenedDevice& /*opened*/,
                                std::function<void()> tryAgain) const override
    {
        return new ReturnWatch(owner, kReconnectMs, std::move(tryAgain));
    }
};

}  // namespace

const LineBackend& BackendFor(const String& device)
{
    static const TerminalBackend terminal;
    static const NetworkBackend network;  // raw TCP and RFC 2217: Connecting makes either line
    return IsNetworkPort(device) ? static_cast<const LineBackend&>(network) : terminal;
}

String WhyNotOpened(const String& device, int error)
{
    switch (error) {
    case EACCES:
    case EPERM: {
        // The usual case: a serial device that its group (dialout) may open, and the user is
        // not in that group yet. A group that may not open it is no advice.
        struct stat st {};
        group entry{}, *found = nullptr;
        char names[4096];
        if (stat(device.toLocal8Bit().constData(), &st) == 0 && st.st_gid != 0 &&
            (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) &&
            getgrgid_r(st.st_gid, &entry, names, sizeof names, &found) == 0 && found)
            return RefusalLine(OpenRefusal::JoinTheGroup, {device, QString::fromLocal8Bit(found->gr_name)});
        return RefusalLine(OpenRefusal::PermissionDenied, {device});
    }
    case ENOENT:
    case ENODEV:
    case ENXIO: return RefusalLine(OpenRefusal::NoSuchDevice, {device});
    case EISDIR:
    case ENOTTY: return RefusalLine(OpenRefusal::NotASerialPort, {device});
    case EBUSY:                                                        // its TIOCEXCL
    case EWOULDBLOCK: return RefusalLine(OpenRefusal::HeldElsewhere);  // its flock
    default: return RefusalLine(OpenRefusal::CannotOpen, {device, QString::fromLocal8Bit(std::strerror(error))});
    }
}
