#include "comm/PortNames.h"

#include "comm/NetworkLine.h"
#include "vcl/IniFiles.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>

namespace {

const QString kPortsSection = QStringLiteral("Ports");

struct Range {
    int first;
    const char* prefix;
};

const Range kRanges[] = {{1, "ttyS"}, {33, "ttyUSB"}, {65, "ttyACM"}, {97, "ttyAMA"}};
constexpr int kPortsPerRange = 32;
constexpr int kLastBuiltIn = 128;

String BuiltInDevice(int number, const String& devRoot)
{
    for (const Range& r : kRanges)
        if (number >= r.first && number < r.first + kPortsPerRange)
            return devRoot + u'/' + QString::fromLatin1(r.prefix) + QString::number(number - r.first);
    return {};
}

QString FirstLine(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine()).trimmed() : QString();
}

// The serial driver makes ttyS nodes whether or not a UART is behind them; it says which by
// the port type, 0 for none.
bool PhantomUart(const QString& ttyFolder, const QString& name)
{
    return name.startsWith(QStringLiteral("ttyS")) && FirstLine(ttyFolder + QStringLiteral("/type")) == u'0';
}

// The folder of the USB device a tty belongs to, as sysfs has it, or an empty string.
QString UsbDeviceFolder(const QString& ttyFolder)
{
    QString dir = QFileInfo(ttyFolder + QStringLiteral("/device")).canonicalFilePath();
    for (int up = 0; up < 4 && !dir.isEmpty(); ++up, dir = QFileInfo(dir).path())
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) return dir;
    return {};
}

// Product, maker and serial number of the USB device a tty belongs to, as far as sysfs has them.
String UsbDescription(const QString& ttyFolder)
{
    const QString dir = UsbDeviceFolder(ttyFolder);
    if (dir.isEmpty()) return {};
    QStringList parts;
    for (const char* attribute : {"product", "manufacturer", "serial"}) {
        const QString value = FirstLine(dir + u'/' + QLatin1String(attribute));
        if (!value.isEmpty()) parts << value;
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace

PortMapping PortMappingOf(const IniText& ini)
{
    PortMapping mapped;
    bool inPorts = false;
    for (const QByteArray& line : ini.Lines()) {
        const QString section = IniText::SectionName(line);
        if (!section.isNull()) {
            inPorts = section.compare(kPortsSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        int start = 0;
        const QString key = IniText::KeyName(line, &start);
        if (!inPorts || key.isNull()) continue;
        const int n = PortNumberOf(key);
        const String device = QString::fromUtf8(line.mid(start)).trimmed();
        if (n > 0 && !device.isEmpty()) mapped.emplace(n, device);  // the first entry wins
    }
    return mapped;
}

int PortNumberOf(const String& name)
{
    if (!name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive) || name.size() == 3) return 0;
    int n = 0;
    for (qsizetype i = 3; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c < '0' || c > '9' || n > 100000) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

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
    for (int n = 1; n <= kLastBuiltIn; ++n) devices.emplace(n, BuiltInDevice(n, roots.dev));
    std::vector<PortEntry> ports;
    for (const auto& [n, device] : devices) {
        // A server cannot be looked at without connecting: it is listed as the user wrote it.
        if (IsNetworkPort(device)) {
            ports.push_back({n, QStringLiteral("COM%1").arg(n), device});
            continue;
        }
        const QFileInfo info(device);
        if (!info.exists()) continue;
        const String real = info.canonicalFilePath();
        const QString tty = roots.sys + QStringLiteral("/class/tty/") + QFileInfo(real).fileName();
        if (PhantomUart(tty, QFileInfo(real).fileName())) continue;
        ports.push_back({n, QStringLiteral("COM%1").arg(n), real, UsbDescription(tty)});
    }
    return ports;
}

UsbIdentity UsbIdentityOf(const String& ttyName, const SystemRoots& roots)
{
    if (ttyName.isEmpty()) return {};
    const QString dir = UsbDeviceFolder(roots.sys + QStringLiteral("/class/tty/") + ttyName);
    if (dir.isEmpty()) return {};
    auto read = [&](const char* attribute) { return FirstLine(dir + u'/' + QLatin1String(attribute)); };
    return {read("idVendor"), read("idProduct"), read("serial")};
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
