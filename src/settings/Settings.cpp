/*
 * Reads the port number and baud index from the ini file and sets them on the device, with port 1
 * and br115200 where an entry is missing.
 */
#include "settings/Settings.h"

#include "vcl/IniFiles.h"

#include <memory>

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
