#pragma once
// The settings file modbus_cfg.ini: the port settings, the 22 field texts, and the save of all
// 24 entries.

#include "comm/PortNames.h"
#include "vcl/System.h"
#include "window/TrafficView.h"

#include <cstdint>
#include <map>
#include <memory>

class TForm1;
class TIniFile;
class TZuCommDevice;
namespace modbus {
class TrafficLog;
}

// Where the file is kept and saved. An installed program (run from PREFIX/bin with its menu
// entry in PREFIX/share/applications, or from anywhere under /usr or /opt; root too) keeps
// modbus_cfg.ini in the folder vezizoreza of the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config) and never writes beside itself. Any other program (the
// build folder, a copied folder, the demo) keeps the file beside itself. The working directory
// plays no part.
String SettingsFileName();

// A file of the user's choosing in place of the one above, for reading and saving alike, with
// the same rules; empty: the usual one.
void SetSettingsFileOverride(const String& fileName);

// Where the settings are read from: the file kept, once it exists. Before that, for an
// installed program, the site's first settings (vezizoreza/modbus_cfg.ini in $XDG_CONFIG_DIRS,
// else /etc/xdg), and the first save starts from their text, so a port map carries over.
String SettingsSourceName();

// The Ports section of the settings as they are read now: what the component opens, and what the
// settings dialog lists.
PortMapping LoadPortMapping();

// The option lines of each port made to say its options, every other line kept as it stands, in
// one replacement of the file; raises the save's error, the file as it was and nothing pending.
void SavePortOptions(const std::map<int, PortOptions>& options);

// The settings as they stand at start, read once: the port number and the baud index go onto
// the component and the reply timeout onto the traffic view as the window is made, the field
// texts in its create event.
class StartSettings {
public:
    StartSettings();
    ~StartSettings();
    StartSettings(const StartSettings&) = delete;
    StartSettings& operator=(const StartSettings&) = delete;

    // The stored port number and baud index; a stored index outside BaudRates is br115200.
    void ApplyPort(TZuCommDevice& device) const;
    // The field texts, every entry after PortNo and Baud in table order, into their fields; a
    // missing entry gives an empty field.
    void FillFields(TForm1& form) const;
    // The traffic view's reply timeout ([Traffic] ReplyTimeout, in ms); the default when absent
    // or not a number.
    std::uint32_t ReplyTimeout() const;
    // How each read group's values are shown ([Values] 01 to 04); a group without a good entry
    // keeps the default.
    void ApplyValueChoices(modbus::TrafficLog& log) const;
    // Where the traffic view stood ([Traffic] Geometry: x,y,width,height, its frame's top left and
    // its client's size) and the widths of its columns ([Traffic] Columns); what does not read as
    // such is none.
    TrafficPlace TrafficWindowPlace() const;

private:
    std::unique_ptr<TIniFile> ini_;
};

// All 24 entries in table order, put in place at once. A save that fails raises its error and
// leaves the file as it was. The reply timeout goes with them once it is not the default, or the
// file has it already: a file of someone who never set it stays as it was.
void SaveSettings(TForm1& form);
