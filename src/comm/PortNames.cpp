#include "comm/PortNames.h"

#include "comm/LineBackend.h"
#include "comm/UsbIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <time.h>

namespace {

struct Range {
    int first;
    const char* prefix;
};

const Range kRanges[] = {{1, "ttyS"}, {33, "ttyUSB"}, {65, "ttyACM"}, {97, "ttyAMA"}};
constexpr int kPortsPerRange = 32;

String BuiltInDevice(int number, const String& devRoot)
{
    for (const Range& r : kRanges)
        if (number >= r.first && number < r.first + kPortsPerRange)
            return devRoot + u'/' + QString::fromLatin1(r.prefix) + QString::number(number - r.first);
    return {};
}

// The serial driver makes ttyS nodes whether or not a UART is behind them; it says which by
// the port type, 0 for none.
bool PhantomUart(const QString& ttyFolder, const QString& name)
{
    return name.startsWith(QStringLiteral("ttyS")) && SysfsLine(ttyFolder + QStringLiteral("/type")) == u'0';
}

// Product, maker and serial number of the USB device a tty belongs to, as far as sysfs has them.
String UsbDescription(const QString& ttyFolder)
{
    const QString dir = UsbDeviceFolder(ttyFolder);
    if (dir.isEmpty()) return {};
    QStringList parts;
    for (const char* attribute : {"product", "manufacturer", "serial"}) {
        const QString value = SysfsLine(dir + u'/' + QLatin1String(attribute));
        if (!value.isEmpty()) parts << value;
    }
    // An FTDI adapter holds what it receives up to this long (LowLatency takes it to 1 ms).
    const QString latency = SysfsLine(ttyFolder + QStringLiteral("/device/latency_timer"));
    bool number = false;
    if (latency.toInt(&number) >= 0 && number) parts << latency + QStringLiteral(" ms");
    return parts.join(QStringLiteral(" · "));
}

}  // namespace

String DeviceOfPort(const String& name, const PortMapping& ports, bool* mapped)
{
    if (mapped) *mapped = false;
    const int n = PortNumberOf(name);
    if (n <= 0) return {};
    const auto it = ports.find(n);
    if (it == ports.end()) return BuiltInDevice(n, Seams().roots.dev);
    if (mapped) *mapped = true;
    return it->second;
}

std::vector<PortEntry> ListPorts(const PortMapping& mapped, const SystemRoots& roots)
{
    PortMapping devices = mapped;
    for (int n = 1; n <= kLastBuiltInPort; ++n) devices.emplace(n, BuiltInDevice(n, roots.dev));
    std::vector<PortEntry> ports;
    for (const auto& [n, device] : devices) {
        // A server cannot be looked at without connecting: it is listed as the user wrote it.
        if (!BackendFor(device).LocalDevice()) {
            ports.push_back({n, QStringLiteral("COM%1").arg(n), device});
            continue;
        }
        if (Seams().portLook) Seams().portLook();
        const QFileInfo info(device);
        if (!info.exists()) continue;
        const String real = info.canonicalFilePath();
        const QString tty = roots.sys + QStringLiteral("/class/tty/") + QFileInfo(real).fileName();
        if (PhantomUart(tty, QFileInfo(real).fileName())) continue;
        ports.push_back({n, QStringLiteral("COM%1").arg(n), real, UsbDescription(tty)});
    }
    return ports;
}

void PortFolders::Stamp(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    for (const Stamp_& s : stamps_)
        if (s.folder == name) return;
    struct stat st {};
    const bool there = stat(name.constData(), &st) == 0;
    stamps_.push_back({name, there, st.st_mtim, st.st_ctim});
}

void PortFolders::Take(const PortMapping& ports, const SystemRoots& roots)
{
    stamps_.clear();
    clock_gettime(CLOCK_REALTIME, &takenAt_);
    std::set<QString> folders{roots.dev};
    for (const auto& [n, device] : ports)
        if (BackendFor(device).LocalDevice()) folders.insert(QFileInfo(device).absolutePath());
    for (const QString& folder : folders) Stamp(folder);
}

void PortFolders::Add(const std::vector<PortEntry>& listed)
{
    for (const PortEntry& port : listed)
        if (!port.device.isEmpty() && BackendFor(port.device).LocalDevice())
            Stamp(QFileInfo(port.device).absolutePath());
}

bool PortFolders::Changed() const
{
    if (stamps_.empty()) return true;
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // A folder's times are coarse (a tick of the kernel's clock): one changed within a second of
    // the look may have changed again since under the same times, and is looked at anew.
    for (const Stamp_& s : stamps_) {
        if (s.there && takenAt_.tv_sec - s.modified.tv_sec <= 1) return true;
        struct stat st {};
        const bool there = stat(s.folder.constData(), &st) == 0;
        if (there != s.there || (there && (!same(st.st_mtim, s.modified) || !same(st.st_ctim, s.changed)))) return true;
    }
    return false;
}

String PortChoiceText(const PortEntry& port)
{
    if (port.device.isEmpty()) return port.name;
    String text = QStringLiteral("%1 (%2)").arg(port.name, port.device);
    if (!port.description.isEmpty()) text += u' ' + port.description;
    return text;
}

std::vector<PortEntry> PortChoices(std::vector<PortEntry> listed)
{
    // The bare names: their devices are not there.
    if (listed.empty())
        for (int n = 1; n <= 4; ++n) listed.push_back({n, QStringLiteral("COM%1").arg(n), String()});
    return listed;
}
