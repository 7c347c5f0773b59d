/*
 * Turns the command line into a StartOptions value, holds one such value for the whole program,
 * and supplies the help text. ParseStartOptions works only on the arguments and the object it is
 * given; it does not touch the shared value, so its result has to be handed to SetStartOptions
 * before TheStartOptions can return it. Scan ranges and poll plans go to their own parsers, and
 * the rules that join several options are checked once all arguments have been read.
 */
#include "window/StartOptions.h"

#include "comm/CommPort.h"

#include <QStringList>
#include <optional>

namespace {

// The function-local static is built at the first call, so it does not depend on the order in
// which other globals are set up. Both accessors below go through this reference; until something
// is stored, it holds the defaults of StartOptions.
StartOptions& Current()
{
    static StartOptions options;
    return options;
}

}  // namespace

// Walks the arguments once, moving the index an extra step when an option takes the next argument
// as its value. Unknown arguments are skipped without an error, and a repeated option overwrites
// the earlier value. On false, options may already hold what came before the bad argument, so it
// should be used only after true.
bool ParseStartOptions(const QStringList& args, StartOptions& options, String& error)
{
    options = StartOptions();
    // Starts at 1 because the first argument is the program's own name.
    for (int i = 1; i < args.size(); ++i) {
        String arg = args[i];
        // --name=value gives any value, one that begins with -- included.
        std::optional<String> attached;
        // The split is at the first equals sign, so --settings=a=b gives the value a=b. The value
        // is taken before arg is cut down to the bare name.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            attached = arg.mid(arg.indexOf(u'=') + 1);
            arg = arg.left(arg.indexOf(u'='));
        }
        const bool takesValue = arg == QLatin1String("--settings") || arg == QLatin1String("--port") ||
                                arg == QLatin1String("--baud") || arg == QLatin1String("--capture") ||
                                arg == QLatin1String("--poll");
        // This keeps --open=1 from counting as --open. --scan is named apart because its value is
        // optional, which keeps it out of takesValue.
        if (attached && !takesValue && arg != QLatin1String("--scan")) continue;  // as any other argument not ours
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else if (arg == QLatin1String("--version")) {
            options.version = true;
        } else if (arg == QLatin1String("--open")) {
            options.open = true;
        } else if (arg == QLatin1String("--exit-after-poll")) {
            options.exitAfterPoll = true;
        } else if (arg == QLatin1String("--exit-after-scan")) {
            options.exitAfterScan = true;
        } else if (arg == QLatin1String("--scan")) {
            // Its value may be left out: the next argument is its value when it begins as one, a
            // digit or an @, and must then be good.
            ScanRequest request;
            // An empty range would parse well and start the default scan, so --scan= has to be
            // refused before the parser sees it.
            if (attached && attached->isEmpty()) {
                error = QStringLiteral("--scan needs a value after =");
                return false;
            }
            String range = attached ? *attached : String();
            // With --scan 1-50@9600 the second argument is consumed; with --scan --open it is left
            // for the next turn of the loop. An empty range leaves the request at its defaults:
            // addresses 1 to 247 and no rates listed.
            if (!attached && i + 1 < args.size() && !args[i + 1].isEmpty() &&
                (args[i + 1][0].isDigit() || args[i + 1][0] == u'@'))
                range = args[++i];
            if (!ParseScanRange(range, request)) {
                error = QStringLiteral("--scan takes FROM-TO (1 to 247) and @RATE,RATE..., not \"%1\"").arg(range);
                return false;
            }
            options.scan = request;
        } else if (takesValue) {
            // The bounds check comes first because the lines below read args[i + 1] without
            // checking again. An empty next argument counts as a missing value.
            if (!attached && (i + 1 >= args.size() || args[i + 1].isEmpty())) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            // The next option is not taken for a value: "--settings --version" would start a
            // window and save into a file named --version.
            if (!attached && args[i + 1].startsWith(QLatin1String("--"))) {
                // Both texts go in through one arg call, so a percent sign in what the user typed
                // is not taken for a placeholder.
                error = QStringLiteral("%1 needs a value, not the option \"%2\" (%1=%2 gives that value)")
                            .arg(arg, args[i + 1]);
                return false;
            }
            if (attached && attached->isEmpty()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            const String value = attached ? *attached : args[++i];
            if (arg == QLatin1String("--settings")) {
                options.settingsFile = value;
            } else if (arg == QLatin1String("--capture")) {
                options.captureFile = value;
            } else if (arg == QLatin1String("--poll")) {
                PollPlan plan;
                // No message is set here: error is passed on for ParsePollPlan to fill.
                if (!ParsePollPlan(value, plan, error)) return false;
                options.poll = plan;
            } else if (arg == QLatin1String("--port")) {
                bool ok = false;
                const int n = value.toInt(&ok, 10);
                if (!ok || n < 1) {
                    error = QStringLiteral("--port takes a port number from 1, not \"%1\"").arg(value);
                    return false;
                }
                options.portNo = n;
            } else {
                bool ok = false;
                const int rate = value.toInt(&ok, 10);
                options.baudIndex.reset();  // the last one counts, and must be good
                // What is kept is the index into BaudRates, not the rate. Text that is no number
                // skips the loop and leaves the index empty, so it ends in the same error as a
                // rate missing from the table.
                for (int k = 0; ok && k < kBaudRateCount; ++k)
                    if (BaudRates[k] == rate) options.baudIndex = k;
                if (!options.baudIndex) {
                    QStringList rates;
                    for (int r : BaudRates) rates << QString::number(r);
                    error = QStringLiteral("--baud takes one of %1, not \"%2\"")
                                .arg(rates.join(QStringLiteral(", ")), value);
                    return false;
                }
            }
        }
    }
    // These checks wait until the loop is over, so the options may come in any order.
    if (options.exitAfterScan && (!options.scan || !options.open)) {
        error = QStringLiteral("--exit-after-scan needs --scan and --open");
        return false;
    }
    // ScanRunner::Start refuses while a poll runs, so the pair is turned down here, before a
    // window is up.
    if (options.scan && options.poll) {
        error = QStringLiteral("--scan and --poll cannot run together");
        return false;
    }
    // A plan with count 0 has no end to wait for, so the window would not close by itself. The
    // test for a missing poll must stay first, as the count is read through the optional.
    if (options.exitAfterPoll && (!options.poll || options.poll->count == 0)) {
        error = QStringLiteral("--exit-after-poll needs --poll with a count (--poll GROUP:INTERVAL_MS:COUNT)");
        return false;
    }
    return true;
}

// The names, defaults and the number of rates are written out by hand, so a change to the parser,
// to BaudRates or to the scan's defaults needs the same change here.
String StartOptionsHelp()
{
    return QStringLiteral("usage: vezizoreza [--settings FILE] [--port N] [--baud RATE] [--open] [--capture FILE]\n"
                          "                 [--poll GROUP[:INTERVAL_MS[:COUNT]] [--exit-after-poll]]\n"
                          "                 [--scan [FROM-TO][@RATE,RATE...] [--exit-after-scan]]\n"
                          "       vezizoreza --help | --version\n"
                          "A Modbus RTU master for testing slave devices on a serial line: it opens a window.\n"
                          "\n"
                          "  --settings FILE  read the settings from FILE at start and save them there at close\n"
                          "  --port N         use port COMN for this run (the close saves it, as always)\n"
                          "  --baud RATE      use that rate for this run: one of the 15 rates of the port dialog\n"
                          "  --open           open the port once the window is up\n"
                          "  --capture FILE   append every frame sent and received to FILE as CSV rows\n"
                          "  --poll GROUP[:INTERVAL_MS[:COUNT]]\n"
                          "                   send a request again and again once the port is open, as its\n"
                          "                   button does: GROUP is 01, 02, 03, 04, 05, 06, 10, free or freecrc;\n"
                          "                   every 1000 ms and until stopped unless given\n"
                          "  --exit-after-poll\n"
                          "                   close the window once the count is done, print the statistics in\n"
                          "                   one line and exit 0 if every request had a good reply, else 1; no\n"
                          "                   box waits for an answer, errors go to stderr\n"
                          "  --scan [FROM-TO][@RATE,RATE...]\n"
                          "                   once the port is open, look for slaves: a read of holding\n"
                          "                   register 0 to each address (1-247 unless given) at each rate (the\n"
                          "                   port's own unless given)\n"
                          "  --exit-after-scan\n"
                          "                   with --open: close the window once the scan is done, print one line\n"
                          "                   address,rate,reply_ms,answer per device found and exit 0 if any\n"
                          "                   answered, else 1; no box waits for an answer, errors go to stderr\n"
                          "  -h, --help       print this and exit\n"
                          "  --version        print the version and exit\n"
                          "\n"
                          "See vezizoreza(1) for the ports, the settings file, the traffic view and the signals.\n");
}

// Gives a reference to the shared value, not a copy: a caller that keeps it sees whatever a later
// SetStartOptions stores.
const StartOptions& TheStartOptions()
{
    return Current();
}

// Replaces the whole value, so options absent from the new one fall back to what it holds for
// them; nothing is merged.
void SetStartOptions(const StartOptions& options)
{
    Current() = options;
}
