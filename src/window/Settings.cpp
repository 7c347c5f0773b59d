#include "window/Settings.h"

#include "vcl/IniFiles.h"
#include "window/Unit1.h"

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

}  // namespace

String SettingsFileName()
{
    return ExtractFilePath(ExecutablePath()) + QStringLiteral("modbus_cfg.ini");
}

void LoadPortSettings(TZuCommDevice& device)
{
    const auto ini = std::make_unique<TIniFile>(SettingsFileName());
    device.SetPortNo(ini->ReadInteger(QStringLiteral("Main"), QStringLiteral("PortNo"), 1));
    const int baud = ini->ReadInteger(QStringLiteral("Main"), QStringLiteral("Baud"), br115200);
    device.SetBaud(baud <= br256000 ? baud : br115200);
}

void LoadFieldTexts(TForm1& form)
{
    const auto ini = std::make_unique<TIniFile>(SettingsFileName());
    for (const FieldEntry& e : kFieldEntries)
        (form.*e.field)->SetText(ini->ReadString(QLatin1String(e.section), QLatin1String(e.key), String()));
}

void SaveSettings(TForm1& form)
{
    const auto ini = std::make_unique<TIniFile>(SettingsFileName());
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("PortNo"), form.ZuCommDevice1->PortNo());
    ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("Baud"), form.ZuCommDevice1->Baud());
    for (const FieldEntry& e : kFieldEntries)
        ini->WriteString(QLatin1String(e.section), QLatin1String(e.key), (form.*e.field)->Text());
    ini->UpdateFile();  // all 24 in one replacement of the file
}
