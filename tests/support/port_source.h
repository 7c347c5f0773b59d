#pragma once
// The Ports section of a settings file of the test's, read each time the component asks, as the
// window reads its own.

#include "comm/PortNames.h"
#include "vcl/IniFiles.h"

#include <functional>

inline PortMapping PortsIn(const QString& settingsFile)
{
    QByteArray content;
    if (ReadRegularFile(settingsFile, content) != FileRead::Read) return {};
    return PortMappingOf(IniText(content));
}

inline std::function<PortMapping()> PortsFrom(const QString& settingsFile)
{
    return [settingsFile] { return PortsIn(settingsFile); };
}
