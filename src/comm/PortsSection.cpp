#include "comm/PortsSection.h"

#include "vcl/IniFiles.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>

namespace {

const QString kPortsSection = QStringLiteral("Ports");

// Each key of the Ports section with its line and its value, trimmed, in the order they stand.
template <class Take> void ForEachPortsLine(const IniText& ini, Take take)
{
    bool inPorts = false;
    for (int at = 0; at < ini.Lines().size(); ++at) {
        const QByteArray& line = ini.Lines()[at];
        const QString section = IniText::SectionName(line);
        if (!section.isNull()) {
            inPorts = section.compare(kPortsSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        int start = 0;
        const QString key = IniText::KeyName(line, &start);
        if (inPorts && !key.isNull()) take(at, key, QString::fromUtf8(line.mid(start)).trimmed());
    }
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

PortMapping PortMappingOf(const IniText& ini, QStringList* ignored)
{
    PortMapping mapped;
    mapped.options = PortOptionsOf(ini, ignored);
    ForEachPortsLine(ini, [&](int, const QString& key, const QString& device) {
        const int n = PortNumberOf(key);
        if (n > 0 && !device.isEmpty()) mapped.emplace(n, device);  // the first entry wins
    });
    // Options of a port that has no device at all say so, rather than waiting for a device
    // that can never come.
    ForEachPortsLine(ini, [&](int, const QString& key, const QString& value) {
        const qsizetype dot = key.indexOf(u'.');
        const int n = dot < 0 ? 0 : PortNumberOf(key.left(dot));
        if (n <= kLastBuiltInPort || mapped.count(n)) return;
        mapped.options.erase(n);
        if (ignored)
            *ignored << QStringLiteral("%1=%2: COM%3 has no device (no COM%3= line, and only COM1 to COM%4 have one "
                                       "without it); the line is ignored")
                            .arg(key, value)
                            .arg(n)
                            .arg(kLastBuiltInPort);
    });
    return mapped;
}

std::optional<int> OptionNumber(const QString& text, int min, int max)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < min || n > max || text.startsWith(u'+') || text.startsWith(u'-')) return std::nullopt;
    return n;
}

namespace {

// The value of a two-word option as the file writes it, or none for anything else.
std::optional<QString> Word(const QString& value, const char* yes, const char* no)
{
    for (const char* word : {yes, no})
        if (value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) return QString::fromLatin1(word);
    return std::nullopt;
}

std::optional<QString> Number(const QString& value, int min, int max)
{
    const std::optional<int> n = OptionNumber(value, min, max);
    return n ? std::optional<QString>(QString::number(*n)) : std::nullopt;
}

enum class Kind { OnOff, Bit, Delay, Echo, Silence, Framing };

struct Option {
    const char* name;
    Kind kind;
};

// In the order a save adds them.
const Option kOptions[] = {
    {"RS485", Kind::OnOff},
    {"RS485RtsOnSend", Kind::Bit},
    {"RS485RtsAfterSend", Kind::Bit},
    {"RS485DelayBefore", Kind::Delay},
    {"RS485DelayAfter", Kind::Delay},
    {"RS485RxDuringTx", Kind::Bit},
    {"Echo", Kind::Echo},
    {"LowLatency", Kind::Bit},
    {"DTR", Kind::Bit},
    {"RTS", Kind::Bit},
    {"Silence", Kind::Silence},
    {"Framing", Kind::Framing},
};

const char* const kFramings[] = {"ticks", "line", "modbus"};

// A value as the file writes it, or none for one that is not valid.
std::optional<QString> Normal(Kind kind, const QString& value)
{
    switch (kind) {
    case Kind::OnOff: return Word(value, "on", "off");
    case Kind::Bit: return Word(value, "1", "0");
    case Kind::Delay: return Number(value, 0, kMaxRs485DelayMs);
    case Kind::Echo: return Word(value, "drop", "keep");
    case Kind::Silence: return Number(value, 1, kMaxSilenceMs);
    case Kind::Framing:
        for (const char* framing : kFramings)
            if (value.trimmed().compare(QLatin1String(framing), Qt::CaseInsensitive) == 0)
                return QString::fromLatin1(framing);
        return std::nullopt;
    }
    return std::nullopt;
}

QString Expected(Kind kind)
{
    switch (kind) {
    case Kind::OnOff: return QStringLiteral("on or off");
    case Kind::Bit: return QStringLiteral("1 or 0");
    case Kind::Delay: return QStringLiteral("0 to %1 ms").arg(kMaxRs485DelayMs);
    case Kind::Echo: return QStringLiteral("keep or drop");
    case Kind::Silence: return QStringLiteral("1 to %1 ms").arg(kMaxSilenceMs);
    case Kind::Framing: return QStringLiteral("ticks, line or modbus");
    }
    return {};
}

QString Bit(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Each option's value as the file writes it, by lower-case name; an absent one has none.
std::map<QString, QString> TextsOf(const PortOptions& o)
{
    std::map<QString, QString> t;
    t[QStringLiteral("rs485")] = o.rs485 ? QStringLiteral("on") : QStringLiteral("off");
    t[QStringLiteral("rs485rtsonsend")] = Bit(o.rs485RtsOnSend);
    t[QStringLiteral("rs485rtsaftersend")] = Bit(o.rs485RtsAfterSend);
    t[QStringLiteral("rs485delaybefore")] = QString::number(o.rs485DelayBeforeMs);
    t[QStringLiteral("rs485delayafter")] = QString::number(o.rs485DelayAfterMs);
    t[QStringLiteral("rs485rxduringtx")] = Bit(o.rs485RxDuringTx);
    t[QStringLiteral("echo")] = o.echoDrop ? QStringLiteral("drop") : QStringLiteral("keep");
    t[QStringLiteral("lowlatency")] = Bit(o.lowLatency);
    if (o.dtr) t[QStringLiteral("dtr")] = Bit(*o.dtr);
    if (o.rts) t[QStringLiteral("rts")] = Bit(*o.rts);
    if (o.silenceMs) t[QStringLiteral("silence")] = QString::number(*o.silenceMs);
    if (o.framing != PortFraming::Ticks) t[QStringLiteral("framing")] = QString::fromLatin1(kFramings[int(o.framing)]);
    return t;
}

PortOptions OptionsOfTexts(const std::map<QString, QString>& t)
{
    PortOptions o;
    const auto text = [&](const char* name) {
        const auto it = t.find(QString::fromLatin1(name).toLower());
        return it == t.end() ? std::optional<QString>() : it->second;
    };
    const auto flag = [&](const char* name, const char* yes, bool& field) {
        if (const auto v = text(name)) field = *v == QLatin1String(yes);
    };
    const auto level = [&](const char* name, std::optional<bool>& field) {
        if (const auto v = text(name)) field = *v == u'1';
    };
    flag("RS485", "on", o.rs485);
    flag("RS485RtsOnSend", "1", o.rs485RtsOnSend);
    flag("RS485RtsAfterSend", "1", o.rs485RtsAfterSend);
    if (const auto v = text("RS485DelayBefore")) o.rs485DelayBeforeMs = v->toInt();
    if (const auto v = text("RS485DelayAfter")) o.rs485DelayAfterMs = v->toInt();
    flag("RS485RxDuringTx", "1", o.rs485RxDuringTx);
    flag("Echo", "drop", o.echoDrop);
    flag("LowLatency", "1", o.lowLatency);
    level("DTR", o.dtr);
    level("RTS", o.rts);
    if (const auto v = text("Silence")) o.silenceMs = v->toInt();
    if (const auto v = text("Framing"))
        for (int f = 0; f < int(std::size(kFramings)); ++f)
            if (*v == QLatin1String(kFramings[f])) o.framing = PortFraming(f);
    return o;
}

const Option* OptionNamed(const QString& lowerName)
{
    for (const Option& option : kOptions)
        if (QString::fromLatin1(option.name).toLower() == lowerName) return &option;
    return nullptr;
}

// The port and the option name (lower case) of an option line's key; port 0 for another key.
std::pair<int, QString> OptionKey(const QString& key)
{
    const qsizetype dot = key.indexOf(u'.');
    const int n = dot < 0 ? 0 : PortNumberOf(key.left(dot));
    return {n, n > 0 ? key.mid(dot + 1).toLower() : QString()};
}

struct Raw {
    QString key, value;  // as written
};

}  // namespace

std::map<int, PortOptions> PortOptionsOf(const IniText& ini, QStringList* ignored)
{
    // Every option line first, the first of a name winning: RTS is judged by the RS485 line,
    // wherever that stands.
    auto refuse = [&](const Raw& raw, const QString& why) {
        if (ignored) *ignored << QStringLiteral("%1=%2: %3; the line is ignored").arg(raw.key, raw.value, why);
    };
    std::map<int, std::map<QString, Raw>> lines;
    ForEachPortsLine(ini, [&](int, const QString& key, const QString& value) {
        const auto [n, name] = OptionKey(key);
        if (n == 0) {
            // A device line has no dot; a dotted key of no port is a mistyped option line.
            if (key.contains(u'.'))
                refuse({key, value}, QStringLiteral("not a port's option line (COMn.Option, n from 1)"));
            return;
        }
        const auto [at, added] = lines[n].emplace(name, Raw{key, value});
        if (!added)
            refuse({key, value}, QStringLiteral("%1 is given on a line above, which is kept").arg(at->second.key));
    });

    std::map<int, PortOptions> options;
    for (const auto& [n, named] : lines) {
        std::map<QString, QString> texts;
        for (const Option& option : kOptions) {
            const QString name = QString::fromLatin1(option.name).toLower();
            const auto it = named.find(name);
            if (it == named.end()) continue;
            if (const auto value = Normal(option.kind, it->second.value))
                texts[name] = *value;
            else
                refuse(it->second,
                       QStringLiteral("not a value of %1 (%2)").arg(QLatin1String(option.name), Expected(option.kind)));
        }
        for (const auto& [name, raw] : named)
            if (!OptionNamed(name)) refuse(raw, QStringLiteral("not an option of a port"));
        PortOptions o = OptionsOfTexts(texts);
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

void SetPortOptions(IniText& ini, int port, const PortOptions& wanted)
{
    const std::map<QString, QString> texts = TextsOf(wanted), defaults = TextsOf(PortOptions());
    for (const Option& option : kOptions) {
        const QString name = QString::fromLatin1(option.name).toLower();
        const auto want = texts.find(name);
        // Where the option's lines stand, and the port's last line, its device's or an option's.
        std::vector<int> at;
        QString first;
        int last = -1;
        ForEachPortsLine(ini, [&](int line, const QString& key, const QString& value) {
            const auto [n, optionName] = OptionKey(key);
            if (n == port && optionName == name) {
                if (at.empty()) first = value;
                at.push_back(line);
            }
            if (n == port || PortNumberOf(key) == port) last = line;
        });
        if (want == texts.end()) {
            // Absent: as the driver has it, so no line at all, the ignored ones included.
            for (auto line = at.rbegin(); line != at.rend(); ++line) ini.RemoveAt(*line);
        } else if (!at.empty()) {
            // The first line is the one read; one that says so already stays as it was written.
            if (Normal(option.kind, first) != want->second) ini.SetValueAt(at.front(), want->second);
        } else if (!defaults.count(name) || want->second != defaults.at(name)) {
            const QString key = QStringLiteral("COM%1.%2").arg(port).arg(QLatin1String(option.name));
            if (last >= 0)
                ini.InsertAt(last + 1, key, want->second);
            else
                ini.Set(kPortsSection, key, want->second);
        }
    }
}
