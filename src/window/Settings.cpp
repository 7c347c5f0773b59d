#include "window/Settings.h"

#include "vcl/IniFiles.h"
#include "window/Unit1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct FieldEntry {
    const char* section;
    const char* key;
    TEdit* TForm1::*field;
};

const FieldEntry kFieldEntries[] = {
    {"01H", "485Addr", &TForm1::Edit01_485Addr},   {"01H", "RegAddr", &TForm1::Edit01_RegAddr},
    {"01H", "RegNum", &TForm1::Edit01_RegNum},     {"02H", "485Addr", &TForm1::Edit02_485Addr},
    {"02H", "RegAddr", &TForm1::Edit02_RegAddr},   {"02H", "RegNum", &TForm1::Edit02_RegNum},
    {"03H", "485Addr", &TForm1::Edit03_485Addr},   {"03H", "RegAddr", &TForm1::Edit03_RegAddr},
    {"03H", "RegNum", &TForm1::Edit03_RegNum},     {"04H", "485Addr", &TForm1::Edit04_485Addr},
    {"04H", "RegAddr", &TForm1::Edit04_RegAddr},   {"04H", "RegNum", &TForm1::Edit04_RegNum},
    {"05H", "485Addr", &TForm1::Edit05_485Addr},   {"05H", "RegAddr", &TForm1::Edit05_RegAddr},
    {"05H", "RegValue", &TForm1::Edit05_RegValue}, {"06H", "485Addr", &TForm1::Edit06_485Addr},
    {"06H", "RegAddr", &TForm1::Edit06_RegAddr},   {"06H", "RegValue", &TForm1::Edit06_RegValue},
    {"10H", "485Addr", &TForm1::Edit10_485Addr},   {"10H", "RegAddr", &TForm1::Edit10_RegAddr},
    {"10H", "RegValue", &TForm1::Edit10_RegValue}, {"Any", "Value", &TForm1::EditSend},
};

const QString kAppId = QStringLiteral("org.vezizoreza.Vezizoreza");

String& Override()
{
    static String fileName;
    return fileName;
}

String BesideProgram()
{
    return ExtractFilePath(ExecutablePath()) + QStringLiteral("modbus_cfg.ini");
}

// Installed for the desktop: run from PREFIX/bin with its menu entry in PREFIX/share, or from
// anywhere under /usr or /opt. Whoever runs it, root too, never writes into that folder.
bool Installed()
{
    const QFileInfo exe(ExecutablePath());
    const QString real = exe.canonicalFilePath().isEmpty() ? exe.absoluteFilePath() : exe.canonicalFilePath();
    for (const char* tree : {"/usr/", "/opt/"})
        if (real.startsWith(QLatin1String(tree))) return true;
    const QFileInfo bin(QFileInfo(real).path());
    return bin.fileName() == QLatin1String("bin") &&
           QFileInfo(bin.path() + QStringLiteral("/share/applications/") + kAppId + QStringLiteral(".desktop"))
               .isFile();
}

String UserConfigFolder()
{
    // The base-directory rules: a relative value is as good as none.
    String base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base) + QStringLiteral("/vezizoreza/");
}

// The site's first settings for every user, where an administrator or the package puts them:
// the first vezizoreza/modbus_cfg.ini of the configuration folders ($XDG_CONFIG_DIRS, else
// /etc/xdg), then of the installed tree's own etc/xdg (PREFIX/etc/xdg, /etc/xdg for /usr), where
// make install and the package put the ready requests.
String SiteSettings()
{
    String dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/etc/xdg");
    const QFileInfo exe(ExecutablePath());
    const String real = exe.canonicalFilePath().isEmpty() ? exe.absoluteFilePath() : exe.canonicalFilePath();
    const String prefix = QFileInfo(QFileInfo(real).path()).path();
    // The package's own first settings stand in /etc/xdg, which a session's list may leave out.
    dirs += u':' + (prefix == QLatin1String("/usr") ? QStringLiteral("/etc/xdg") : prefix + QStringLiteral("/etc/xdg"));
    for (const String& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir)) continue;
        const String file = QDir::cleanPath(dir) + QStringLiteral("/vezizoreza/modbus_cfg.ini");
        if (QFileInfo(file).isFile()) return file;
    }
    return {};
}

// Where the settings live, decided once for each read or save.
struct SettingsPlace {
    String file;          // read once it exists, and saved
    String site;          // read before that; empty: none
    bool privateFolders;  // the user's configuration folders are made, private, before a save
};

SettingsPlace PlaceNow()
{
    if (!Override().isEmpty()) return {Override(), String(), false};
    if (Installed()) return {UserConfigFolder() + QStringLiteral("modbus_cfg.ini"), SiteSettings(), true};
    return {BesideProgram(), String(), false};
}

std::unique_ptr<TIniFile> OpenSettings(const SettingsPlace& place)
{
    return place.site.isEmpty() ? std::make_unique<TIniFile>(place.file)
                                : std::make_unique<TIniFile>(place.file, place.site);
}

// A save of `ini`, kept at `place`.
void Store(TIniFile& ini, const SettingsPlace& place)
{
    if (place.privateFolders) MakePrivateFolders(ExtractFilePath(ini.FileName()));
    ini.UpdateFile();
}

}  // namespace

void SetSettingsFileOverride(const String& fileName)
{
    Override() = fileName.isEmpty() ? String() : QFileInfo(fileName).absoluteFilePath();
}

String SettingsFileName()
{
    return PlaceNow().file;
}

String SettingsSourceName()
{
    return OpenSettings(PlaceNow())->SourceName();
}

PortMapping LoadPortMapping()
{
    QByteArray content;
    if (ReadRegularFile(SettingsSourceName(), content) != FileRead::Read) return {};
    QStringList ignored;
    PortMapping map = PortMappingOf(IniText(content), &ignored);
    // Each once a run: the section is read at every open.
    static QSet<QString> said;
    for (const QString& line : ignored)
        if (!said.contains(line)) {
            said.insert(line);
            std::fprintf(stderr, "vezizoreza: %s\n", line.toLocal8Bit().constData());
        }
    return map;
}

void SavePortOptions(const std::map<int, PortOptions>& options)
{
    const SettingsPlace place = PlaceNow();
    const auto ini = OpenSettings(place);
    ini->EditText([&](IniText& text) {
        for (const auto& [port, o] : options) SetPortOptions(text, port, o);
    });
    try {
        Store(*ini, place);
    } catch (...) {
        ini->Discard();  // not stored means not stored: no second try as the object goes
        throw;
    }
}

StartSettings::StartSettings() : ini_(OpenSettings(PlaceNow()))
{
    ini_->Load();
}

StartSettings::~StartSettings() = default;

void StartSettings::ApplyPort(TZuCommDevice& device) const
{
    device.SetPortNo(ini_->ReadInteger(QStringLiteral("Main"), QStringLiteral("PortNo"), 1));
    const int baud = ini_->ReadInteger(QStringLiteral("Main"), QStringLiteral("Baud"), br115200);
    device.SetBaud(baud <= br256000 ? baud : br115200);
}

void StartSettings::FillFields(TForm1& form) const
{
    for (const FieldEntry& e : kFieldEntries)
        (form.*e.field)->SetText(ini_->ReadString(QLatin1String(e.section), QLatin1String(e.key), String()));
}

std::uint32_t StartSettings::ReplyTimeout() const
{
    const int ms = ini_->ReadInteger(QStringLiteral("Traffic"), QStringLiteral("ReplyTimeout"),
                                     int(modbus::TrafficLog::kDefaultReplyTimeoutMs));
    return ms > 0 ? std::uint32_t(ms) : modbus::TrafficLog::kDefaultReplyTimeoutMs;
}

namespace {

const QString kValues = QStringLiteral("Values");

QString FunctionKey(std::uint8_t function)
{
    return QStringLiteral("%1").arg(function, 2, 10, QLatin1Char('0'));
}

}  // namespace

void StartSettings::ApplyValueChoices(modbus::TrafficLog& log) const
{
    for (std::uint8_t function = 1; function <= 4; ++function) {
        modbus::ValueChoice choice;
        if (modbus::ParseValueChoice(ini_->ReadString(kValues, FunctionKey(function), String()), function, choice))
            log.SetValueChoice(function, choice);
    }
}

namespace {

const QString kTraffic = QStringLiteral("Traffic");

// Whole numbers parted by commas, each in [min, max]; empty when any is not.
std::vector<int> Numbers(const String& text, int min, int max)
{
    std::vector<int> numbers;
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < min || n > max) return {};
        numbers.push_back(n);
    }
    return numbers;
}

QString Joined(const std::vector<int>& numbers)
{
    QStringList parts;
    for (int n : numbers) parts << QString::number(n);
    return parts.join(u',');
}

}  // namespace

TrafficPlace StartSettings::TrafficWindowPlace() const
{
    TrafficPlace place;
    // A place far off any screen is simply not restored; the numbers only need to be numbers.
    constexpr int kFar = 1 << 20;
    // No window is larger than this; one that says so is no place of ours.
    constexpr int kLargest = 16384;
    const std::vector<int> g = Numbers(ini_->ReadString(kTraffic, QStringLiteral("Geometry"), String()), -kFar, kFar);
    if (g.size() == 4 && g[2] > 0 && g[3] > 0 && g[2] <= kLargest && g[3] <= kLargest)
        place.geometry = QRect(g[0], g[1], g[2], g[3]);
    place.columns = Numbers(ini_->ReadString(kTraffic, QStringLiteral("Columns"), String()), 1, kFar);
    return place;
}

void SaveSettings(TForm1& form)
{
    const SettingsPlace place = PlaceNow();
    const auto ini = OpenSettings(place);
    const std::uint32_t timeout = form.Traffic().ReplyTimeoutMs();
    const bool stored = !ini->ReadString(QStringLiteral("Traffic"), QStringLiteral("ReplyTimeout"), String()).isEmpty();
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("PortNo"), form.ZuCommDevice1->PortNo());
    // A scan has the port at rates of its own for a while: the port's own is the one kept.
    int baud = form.ZuCommDevice1->Baud();
    if (form.Scan().Running())
        baud =
            int(std::find(std::begin(BaudRates), std::end(BaudRates), form.Scan().OwnRate()) - std::begin(BaudRates));
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("Baud"), baud < kBaudRateCount ? baud : int(br115200));
    for (const FieldEntry& e : kFieldEntries)
        ini->WriteString(QLatin1String(e.section), QLatin1String(e.key), (form.*e.field)->Text());
    if (stored || timeout != modbus::TrafficLog::kDefaultReplyTimeoutMs)
        ini->WriteInteger(QStringLiteral("Traffic"), QStringLiteral("ReplyTimeout"), int(timeout));
    for (std::uint8_t function = 1; function <= 4; ++function) {
        const modbus::ValueChoice choice = form.Traffic().Log().ValueChoiceOf(function);
        const String key = FunctionKey(function);
        // A value the file has that is none of ours stays, until the user chooses one.
        modbus::ValueChoice stored;
        const String text = ini->ReadString(kValues, key, String());
        const bool ours = modbus::ParseValueChoice(text, function, stored);
        if (ours ? stored != choice : choice != modbus::DefaultValueChoice(function))
            ini->WriteString(kValues, key, modbus::ValueChoiceKey(choice));
    }
    // The traffic view's place once it has been open; its widths once the user chose them.
    if (const TrafficView* view = form.TrafficWindow(); view && view->Place().geometry) {
        const TrafficPlace kept = view->Place();
        const QRect& g = *kept.geometry;
        ini->WriteString(kTraffic, QStringLiteral("Geometry"), Joined({g.x(), g.y(), g.width(), g.height()}));
        if (!kept.columns.empty()) ini->WriteString(kTraffic, QStringLiteral("Columns"), Joined(kept.columns));
    }
    Store(*ini, place);  // all 24 in one replacement of the file
}
