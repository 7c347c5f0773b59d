#pragma once
// The Ports section of the settings file: its grammar and its editing. COMn=<device> maps a port
// to a device (a path, tcp://HOST:PORT or rfc2217://HOST:PORT); COMn.Option=value lines set that
// port's options. The window reads the section and hands comm the parsed map as a value.

#include "comm/PortOptions.h"
#include "vcl/System.h"

#include <QStringList>
#include <map>
#include <optional>

class IniText;

// The port number of a name "COMn" (any case), or 0 when it is not such a name.
int PortNumberOf(const String& name);

// The user's Ports section: port number to device, as written, the first entry of a number
// winning; and the options of the ports that have any.
struct PortMapping : std::map<int, String> {
    using std::map<int, String>::map;
    std::map<int, PortOptions> options;
    // The options of port `n`, the defaults where it has none.
    PortOptions OptionsOf(int n) const
    {
        const auto it = options.find(n);
        return it == options.end() ? PortOptions() : it->second;
    }
};
// The last port number with a device of its own without a Ports entry (COM97-128: ttyAMA).
constexpr int kLastBuiltInPort = 128;

// The options of each port number that has any, from a Ports section's text. Option names match
// in any case. A line whose value is not valid is left out, and `ignored` gets a line saying so
// (English, for stderr); so is RTS on a port in RS-485 mode, whose RTS the kernel drives.
std::map<int, PortOptions> PortOptionsOf(const IniText& settings, QStringList* ignored = nullptr);
// A number as an option line takes it: plain decimal, from min to max; none for anything else.
std::optional<int> OptionNumber(const QString& text, int min, int max);
// Makes the option lines of port `port` say `wanted`, and changes nothing else: a line that says
// it already stays as written, one no longer needed goes, and a new one stands behind the port's
// last line (its device's or an option's). An option at its default gets no new line.
void SetPortOptions(IniText& settings, int port, const PortOptions& wanted);
// The Ports section of a settings file's text; the option lines left out go to `ignored`.
PortMapping PortMappingOf(const IniText& settings, QStringList* ignored = nullptr);
