// rtu-slave: a Modbus RTU slave on a virtual null-modem line, for trying the tool without a
// device. It prints the path of the terminal the tool opens on its first line, answers with
// libmodbus (exception responses included), counts holding register 100 up once a second,
// and stops cleanly on SIGINT or SIGTERM, removing what it made. With --tcp it is also served
// as raw RTU over TCP on that address, as a serial device server serves its port, and the first
// line is the tcp:// entry that reaches it.
//
//   rtu-slave [--slave N] [--baud RATE] [--link PATH] [--delay MS] [--tcp HOST:PORT]
//             | --help | --version

#include "NullModem.h"
#include "SlaveData.h"
#include "TcpServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <modbus/modbus.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
const char* self = "rtu-slave";  // the name it was started by: installed, it is vezizoreza-slave

void OnSignal(int)
{
    stopRequested = 1;
}

int Usage(std::FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: %s [--slave 1-247] [--baud RATE] [--link PATH] [--delay MS] [--tcp HOST:PORT] | --help | "
                 "--version\n",
                 self);
    return to == stderr ? 2 : 0;
}

// The link is ours to take away only while it still leads to our terminal: someone may have put
// something else at its name meanwhile.
void RemoveLink(const std::string& link, const std::string& terminal)
{
    if (link.empty()) return;
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (terminal == target) unlink(link.c_str());
}

bool ParseInt(const char* text, int min, int max, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < min || v > max) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && argv[0][0]) {
        const char* slash = std::strrchr(argv[0], '/');
        self = slash ? slash + 1 : argv[0];
    }
    int slave = 1, baud = 115200, delayMs = 0;
    std::string link, tcp;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(stdout);
        if (arg == "--version") {
            std::printf("%s %s\n", self, PROJECT_VERSION);
            return 0;
        }
        if (i + 1 >= argc) return Usage();
        if (arg == "--slave") {
            if (!ParseInt(argv[++i], 1, 247, slave)) return Usage();
        } else if (arg == "--baud") {
            if (!ParseInt(argv[++i], 1, 4000000, baud)) return Usage();
        } else if (arg == "--delay") {
            if (!ParseInt(argv[++i], 0, 60000, delayMs)) return Usage();
        } else if (arg == "--link") {
            link = argv[++i];
        } else if (arg == "--tcp") {
            std::string host, port;
            tcp = argv[++i];
            if (!SplitHostPort(tcp, host, port)) return Usage();
        } else {
            return Usage();
        }
    }

    // Only a link is replaced: a link left by an earlier run that was killed. A file, a folder or a
    // device at that name is someone's, and stays as it is.
    struct stat existing {};
    if (!link.empty() && lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        std::fprintf(stderr, "%s: %s exists and is not a symbolic link; it was left as it is\n", self, link.c_str());
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;  // no SA_RESTART: a waiting receive returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::string terminal;  // once there is one
    try {
        NullModem line;
        terminal = line.PathA();
        std::string shown = line.PathA();
        if (!link.empty()) {
            unlink(link.c_str());  // a link, as looked at above
            if (symlink(line.PathA().c_str(), link.c_str()) != 0) {
                std::fprintf(stderr, "%s: cannot make the link %s: %s\n", self, link.c_str(), std::strerror(errno));
                return 1;
            }
            shown = link;
        }
        modbus_t* ctx = modbus_new_rtu(line.PathB().c_str(), baud, 'N', 8, 1);
        modbus_mapping_t* map = NewSlaveData();
        if (!ctx || !map || modbus_set_slave(ctx, slave) != 0 || modbus_connect(ctx) != 0) {
            std::fprintf(stderr, "%s: cannot start the slave: %s\n", self, modbus_strerror(errno));
            RemoveLink(link, line.PathA());
            return 1;
        }
        modbus_set_indication_timeout(ctx, 0, 200000);
        std::unique_ptr<TcpServer> server;
        if (!tcp.empty()) {
            try {
                server = std::make_unique<TcpServer>(tcp, line.PathA());
            } catch (const std::runtime_error& e) {
                std::fprintf(stderr, "%s: cannot serve on %s\n", self, e.what());
                RemoveLink(link, line.PathA());
                return 1;
            }
            shown = server->Url();
        }
        std::printf("%s\n", shown.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%s: slave %d at %d bit/s on %s; Ctrl-C stops it\n", self, slave, baud, shown.c_str());

        auto nextCount = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stopRequested) {
            const int rc = modbus_receive(ctx, query);
            if (rc > 0) {
                // A slave that takes its time: the reply starts this long after the request ended.
                if (delayMs > 0) {
                    timespec wait{delayMs / 1000, long(delayMs % 1000) * 1000000L};
                    while (nanosleep(&wait, &wait) != 0 && errno == EINTR && !stopRequested) {
                    }
                }
                modbus_reply(ctx, query, rc, map);
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextCount) {
                ++map->tab_registers[kCountingRegister];
                nextCount = now + std::chrono::seconds(1);
            }
        }
        modbus_close(ctx);
        modbus_free(ctx);
        modbus_mapping_free(map);
        RemoveLink(link, line.PathA());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", self, e.what());
        RemoveLink(link, terminal);
        return 1;
    }
    return 0;
}
