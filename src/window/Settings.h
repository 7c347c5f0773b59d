#pragma once
// The settings file modbus_cfg.ini beside the executable: the port settings, the 22 field texts,
// and the save of all 24 entries.

#include "vcl/System.h"

class TForm1;
class TZuCommDevice;

// The folder of the executable plus modbus_cfg.ini; the working directory plays no part.
String SettingsFileName();

// The stored port number and baud index onto the component; a stored index above 14 is 12.
void LoadPortSettings(TZuCommDevice& device);

// Entries 3 to 24, in table order, into their fields; a missing entry gives an empty field.
void LoadFieldTexts(TForm1& form);

// All 24 entries in table order, put in place at once. A save that fails raises its error and
// leaves the file as it was.
void SaveSettings(TForm1& form);
