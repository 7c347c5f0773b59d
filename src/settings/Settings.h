#pragma once
// The settings file modbus_cfg.ini beside the executable.

#include "comm/ZuCommDevice.h"
#include "vcl/System.h"

// The folder of the executable plus modbus_cfg.ini; the working directory plays no part.
String SettingsFileName();

// The stored port number and baud index onto the component; a stored index above 14 is 12.
void LoadPortSettings(TZuCommDevice& device);
