#include "comm/PortNames.h"

#include "comm/NetworkLine.h"
#include "vcl/IniFiles.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <optional>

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
    // An FTDI adapter holds what it receives up to this long (LowLatency takes it to 1 ms).
    const QString latency = FirstLine(ttyFolder + QStringLiteral("/device/latency_timer"));
    bool number = false;
    if (latency.toInt(&number) >= 0 && number) parts << latency + QStringLiteral(" ms");
    return parts.join(QStringLiteral(" · "));
}

// Each key of the Ports section with its value, trimmed, in the order they stand.
template <class Take> void ForEachPortsLine(const IniText& ini, Take take)
{
    bool inPorts = false;
    for (const QByteArray& line : ini.Lines()) {
        const QString section = IniText::SectionName(line);
        if (!section.isNull()) {
            inPorts = section.compare(kPortsSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        int start = 0;
        const QString key = IniText::KeyName(line, &start);
        if (inPorts && !key.isNull()) take(key, QString::fromUtf8(line.mid(start)).trimmed());
    }
}

}  // namespace

PortMapping PortMappingOf(const IniText& ini, QStringList* ignored)
{
    PortMapping mapped;
    mapped.options = PortOptionsOf(ini, ignored);
    ForEachPortsLine(ini, [&](const QString& key, const QString& device) {
        const int n = PortNumberOf(key);
        if (n > 0 && !device.isEmpty()) mapped.emplace(n, device);  // the first entry wins
    });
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

namespace {

// The value of a two-word option, or none for anything else.
std::optional<bool> Word(const QString& value, const char* yes, const char* no)
{
    if (value.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) return true;
    if (value.compare(QLatin1String(no), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

std::optional<int> Number(const QString& value, int min, int max)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < min || n > max || value.startsWith(u'+') || value.startsWith(u'-')) return std::nullopt;
    return n;
}

struct Raw {
    QString key, value;  // as written
};

}  // namespace

std::map<int, PortOptions> PortOptionsOf(const IniText& ini, QStringList* ignored)
{
    // Every option line first, the first of a name winning: RTS is judged by the RS485 line,
    // wherever that stands.
    std::map<int, std::map<QString, Raw>> lines;
    ForEachPortsLine(ini, [&](const QString& key, const QString& value) {
        const qsizetype dot = key.indexOf(u'.');
        const int n = dot < 0 ? 0 : PortNumberOf(key.left(dot));
        if (n > 0) lines[n].emplace(key.mid(dot + 1).toLower(), Raw{key, value});
    });

    std::map<int, PortOptions> options;
    for (const auto& [n, named] : lines) {
        PortOptions o;
        auto refuse = [&](const Raw& raw, const QString& why) {
            if (ignored) *ignored << QStringLiteral("%1=%2: %3; the line is ignored").arg(raw.key, raw.value, why);
        };
        auto take = [&](const char* name, auto parse, const QString& expected, auto set) {
            const auto it = named.find(QString::fromLatin1(name).toLower());
            if (it == named.end()) return;
            const auto value = parse(it->second.value);
            if (value)
                set(*value);
            else
                refuse(it->second, QStringLiteral("not a value of %1 (%2)").arg(QLatin1String(name), expected));
        };
        const auto onOff = [](const QString& v) { return Word(v, "on", "off"); };
        const auto oneZero = [](const QString& v) { return Word(v, "1", "0"); };
        const auto delay = [](const QString& v) { return Number(v, 0, kMaxRs485DelayMs); };
        const QString bit = QStringLiteral("1 or 0");
        const QString ms = QStringLiteral("0 to %1 ms").arg(kMaxRs485DelayMs);
        take("RS485", onOff, QStringLiteral("on or off"), [&](bool v) { o.rs485 = v; });
        take("RS485RtsOnSend", oneZero, bit, [&](bool v) { o.rs485RtsOnSend = v; });
        take("RS485RtsAfterSend", oneZero, bit, [&](bool v) { o.rs485RtsAfterSend = v; });
        take("RS485DelayBefore", delay, ms, [&](int v) { o.rs485DelayBeforeMs = v; });
        take("RS485DelayAfter", delay, ms, [&](int v) { o.rs485DelayAfterMs = v; });
        take("RS485RxDuringTx", oneZero, bit, [&](bool v) { o.rs485RxDuringTx = v; });
        take(
            "Echo", [](const QString& v) { return Word(v, "drop", "keep"); }, QStringLiteral("keep or drop"),
            [&](bool v) { o.echoDrop = v; });
        take("LowLatency", oneZero, bit, [&](bool v) { o.lowLatency = v; });
        take("DTR", oneZero, bit, [&](bool v) { o.dtr = v; });
        take("RTS", oneZero, bit, [&](bool v) { o.rts = v; });
        take(
            "Silence", [](const QString& v) { return Number(v, 1, kMaxSilenceMs); },
            QStringLiteral("1 to %1 ms").arg(kMaxSilenceMs), [&](int v) { o.silenceMs = v; });
        static const QStringList kKnown = {QStringLiteral("rs485"),
                                           QStringLiteral("rs485rtsonsend"),
                                           QStringLiteral("rs485rtsaftersend"),
                                           QStringLiteral("rs485delaybefore"),
                                           QStringLiteral("rs485delayafter"),
                                           QStringLiteral("rs485rxduringtx"),
                                           QStringLiteral("echo"),
                                           QStringLiteral("lowlatency"),
                                           QStringLiteral("dtr"),
                                           QStringLiteral("rts"),
                                           QStringLiteral("silence")};
        for (const auto& [name, raw] : named)
            if (!kKnown.contains(name)) refuse(raw, QStringLiteral("not an option of a port"));
        if (o.rs485 && o.rts) {
            refuse(named.find(QStringLiteral("rts"))->second, QStringLiteral("RTS is the kernel's in RS-485 mode"));
            o.rts.reset();
        }
        // The transceiver does not listen while it sends: what comes back at once is the reply,
        // and a 05H or 06H reply the same as its request would go as its echo.
        if (o.rs485 && !o.rs485RxDuringTx && o.echoDrop) {
            refuse(named.find(QStringLiteral("echo"))->second,
                   QStringLiteral("a port in RS-485 mode hears its request only with RS485RxDuringTx=1"));
            o.echoDrop = false;
        }
        if (o != PortOptions()) options.emplace(n, o);
    }
    return options;
}
