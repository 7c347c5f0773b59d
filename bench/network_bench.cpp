// A read of ten holding registers from the virtual slave, on a pseudo-terminal and over TCP on
// loopback (the slave program serving raw RTU over TCP): from the request's last byte leaving to
// the reply's last byte coming in, and the CPU this process takes per read. Both go through the
// same slave; the TCP one adds the program's relay and the loopback, so the two should differ by
// little more than that.
#include "bench_util.h"
#include "comm/ZuCommDevice.h"
#include "support/flood_peer.h"
#include "support/frames.h"
#include "support/slave_program.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

QByteArray ReadTenRegisters()
{
    return WithCrcRaw(QByteArray("\x01\x03\x00\x00\x00\x0A", 6));
}

void Measure(const char* what, const QString& entry, int reads)
{
    TZuCommDevice port(nullptr);
    port.PortMapSource = [entry] { return PortMapping{{9, entry}}; };
    port.SetPortNo(9);
    port.SetActive(true);
    // A network port opens from the event loop.
    while (port.State() == PortState::Opening) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QByteArray request = ReadTenRegisters();
    constexpr int kReply = 3 + 20 + 2;
    std::vector<double> replyMs;
    std::vector<TCommPort::SentTimes> sent;
    const double cpu0 = CpuSeconds();
    for (int i = 0; i < reads; ++i) {
        port.Write(request.constData(), int(request.size()));
        std::uint8_t buf[64];
        std::uint64_t stamps[64];
        int got = 0;
        std::uint64_t last = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got < kReply && std::chrono::steady_clock::now() < until) {
            const int n = port.Read(buf, int(sizeof buf), nullptr, stamps);
            if (n > 0) {
                got += n;
                last = stamps[n - 1];
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        port.TakeSentTimes(sent, last);
        if (got == kReply && !sent.empty() && sent.back().lastUs)
            replyMs.push_back(double(last - sent.back().lastUs) / 1000.0);
    }
    const double cpu = CpuSeconds() - cpu0;
    std::sort(replyMs.begin(), replyMs.end());
    if (replyMs.empty()) {
        std::printf("%-16s no replies\n", what);
        return;
    }
    const auto at = [&](double q) {
        return replyMs[std::min(replyMs.size() - 1, std::size_t(q * double(replyMs.size())))];
    };
    std::printf(
        "%-16s %zu/%d replies; request out to reply in: median %.2f ms, p90 %.2f, worst %.2f; CPU %.0f us per read\n",
        what, replyMs.size(), reads, at(0.5), at(0.9), replyMs.back(), cpu / reads * 1e6);
    std::fflush(stdout);
}

// A hostile RFC 2217 server that repeats a WILL and a DO it knows are refused, as fast as the
// socket takes them: the CPU the open port takes to hear it out, as a share of one core.
void Flood(int seconds)
{
    FloodPeer peer(TelnetBytes({255, 251, 99, 255, 253, 98}));
    TZuCommDevice port(nullptr);
    const QString entry = QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.Port());
    port.PortMapSource = [entry] { return PortMapping{{9, entry}}; };
    port.SetPortNo(9);
    port.SetActive(true);
    while (port.State() == PortState::Opening) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!port.Active()) {
        std::printf("a flooding RFC 2217 server: the port did not open\n");
        return;
    }
    const double cpu0 = CpuSeconds();
    const std::uint64_t peer0 = peer.CpuMicros(), sent0 = peer.Sent();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double ours = CpuSeconds() - cpu0 - double(peer.CpuMicros() - peer0) / 1e6;
    std::printf(
        "a flooding RFC 2217 server (WILL and DO refused, %.2f MB/s heard): %.1f %% of a core, still open: %s\n",
        double(peer.Sent() - sent0) / 1e6 / seconds, 100 * ours / seconds, port.Active() ? "yes" : "no");
    port.SetActive(false);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int reads = argc > 1 ? std::atoi(argv[1]) : 500;
    {
        SlaveProgram slave;
        Measure("pseudo-terminal", QString::fromUtf8(slave.Path()), reads);
    }
    {
        SlaveProgram slave(QString(), {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")});
        Measure("tcp loopback", QString::fromUtf8(slave.Path()), reads);
    }
    Flood(5);
    return 0;
}
