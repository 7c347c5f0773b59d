#include "comm/PortNames.h"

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

const Range kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}, {97, "/dev/ttyAMA"}};
constexpr int kPortsPerRange = 32;
constexpr int kLastBuiltIn = 128;

String BuiltInDevice(int number)
{
    for (const Range& r : kRanges)
        if (number >= r.first && number < r.first + kPortsPerRange)
            return QString::fromLatin1(r.prefix) + QString::number(number - r.first);
    return {};
}

// The Ports section: port number to device, as the user wrote it.
std::map<int, String> MappedPorts(const String& settingsFile)
{
    std::map<int, String> mapped;
    QFile file(settingsFile);
    if (!file.open(QIODevice::ReadOnly)) return mapped;
    const IniText ini(file.readAll());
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

}  // namespace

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

String DeviceOfPort(const String& name, const String& settingsFile)
{
    const int n = PortNumberOf(name);
    if (n <= 0) return {};
    const std::map<int, String> mapped = MappedPorts(settingsFile);
    const auto it = mapped.find(n);
    return it != mapped.end() ? it->second : BuiltInDevice(n);
}

std::vector<PortEntry> ListPorts(const String& settingsFile)
{
    std::map<int, String> devices = MappedPorts(settingsFile);
    for (int n = 1; n <= kLastBuiltIn; ++n) devices.emplace(n, BuiltInDevice(n));
    std::vector<PortEntry> ports;
    for (const auto& [n, device] : devices)
        if (QFileInfo::exists(device)) ports.push_back({n, QStringLiteral("COM%1").arg(n), device});
    return ports;
}

std::vector<PortEntry> PortChoices(std::vector<PortEntry> listed)
{
    // The bare names: their devices are not there.
    if (listed.empty())
        for (int n = 1; n <= 4; ++n) listed.push_back({n, QStringLiteral("COM%1").arg(n), String()});
    return listed;
}
