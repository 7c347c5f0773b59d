// The delay from the last byte of a reply leaving the device to its line in MemoReceive, over
// 200 replies sent at random moments; for a line that trickles (a byte every 20 ms at 115200
// bit/s, every 100 ms at 110 bit/s) and for bus traffic (an 8-byte frame every 60 ms), the GUI
// thread's CPU as a share of one core, the longest time one call of the poller held it, and the
// time from a click on 读取 to its request on the line; the same for a click in the middle of a
// 255-byte reply at 2400 bit/s; and the CPU the window takes with the port open and the line
// idle. The bus traffic runs a second time with the traffic view open. The reply-to-line delay
// runs again under Framing=line and Framing=modbus, and another master's bus is listened to
// under each framing. Runs offscreen, on a pseudo-terminal pair.
#include "bench_util.h"
#include "support/bus_device.h"
#include "support/port_source.h"
#include "support/pty_pair.h"
#include "support/timed_responder.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs the event loop until `done`, or for at most `seconds`.
template <class F> bool ServeUntil(F done, int seconds)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A device that sends `chunk` bytes every `gapMs` while a user clicks 读取 every 300 to 400 ms.
void Traffic(PtyPair& pty, const char* what, int rate, int chunk, int gapMs, int seconds)
{
    Form1->ZuCommDevice1->SetBaudRate(rate);
    Form1->Edit03_485Addr->SetText(QStringLiteral("1"));
    Form1->Edit03_RegAddr->SetText(QStringLiteral("0000"));
    Form1->Edit03_RegNum->SetText(QStringLiteral("1"));
    const TNotifyEvent tick = Form1->Timer1->OnTimer;
    double longest = 0;
    Form1->Timer1->OnTimer = [&](TObject* sender) {
        const auto start = Clock::now();
        tick(sender);
        longest = std::max(longest, Ms(Clock::now() - start));
    };
    std::atomic<bool> running{true};
    std::thread device([&] {
        while (running) {
            pty.TryWrite(QByteArray(chunk, '\x55'));
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
    });
    std::vector<double> clicks;
    std::atomic<bool> served{false};
    std::thread user([&] {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pause(300, 400);
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
            const auto clicked = Clock::now();
            QMetaObject::invokeMethod(
                Form1, [] { Form1->ButtonSend_03->Click(); }, Qt::QueuedConnection);
            if (pty.Read(8, std::chrono::seconds(60)).size() == 8) clicks.push_back(Ms(Clock::now() - clicked));
        }
        served = true;
    });
    const double cpu0 = ThreadCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ThreadCpuSeconds() - cpu0;
    running = false;
    device.join();
    // The last click is served: on a line that never fell quiet it waited for the longest wait.
    ServeUntil([&] { return served.load(); }, 60);
    user.join();
    Form1->Timer1->OnTimer = tick;
    std::sort(clicks.begin(), clicks.end());
    std::printf("%s at %d bit/s: the GUI thread's CPU %.2f%% of a core (aim: under 2%%); longest timer event %.1f ms "
                "(aim: under 5); click to request on the line: median %.1f ms, worst %.1f ms over %zu clicks\n",
                what, rate, 100 * cpu / seconds, longest, clicks.empty() ? 0.0 : clicks[clicks.size() / 2],
                clicks.empty() ? 0.0 : clicks.back(), clicks.size());
}

// The reply time the traffic record gives, against a far end that times itself on the same clock
// (the request's last byte heard, the reply written 25 ms later): how far the two are apart.
void ReplyTimeAccuracy(PtyPair& pty, int rounds)
{
    Form1->Edit03_485Addr->SetText(QStringLiteral("1"));
    Form1->Edit03_RegAddr->SetText(QStringLiteral("0"));
    Form1->Edit03_RegNum->SetText(QStringLiteral("1"));
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    std::vector<std::size_t> replies;
    std::vector<std::uint64_t> heard, answered;
    {
        TimedResponder far(pty.Master(), QByteArray::fromHex("010302002A399B"), 25);
        for (int i = 0; i < rounds; ++i) {
            const std::size_t before = log.Count();
            Form1->ButtonSend_03->Click();
            QElapsedTimer wait;
            wait.start();
            while (log.Count() < before + 2 && wait.elapsed() < 3000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (log.Count() >= before + 2) replies.push_back(before + 1);
            while (wait.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        far.Stop();
        heard = far.heard;
        answered = far.answered;
    }
    std::vector<double> errors;
    for (std::size_t i = 0; i < replies.size() && i < heard.size(); ++i) {
        const double truth = double(answered[i] - heard[i]) / 1000.0;
        errors.push_back(std::abs(double(log.Row(replies[i]).replyUs) / 1000.0 - truth));
    }
    if (errors.empty()) {
        std::printf("reply time against a far end on the same clock: no reply came\n");
        return;
    }
    std::sort(errors.begin(), errors.end());
    std::printf("reply time against a far end on the same clock: error median %.2f ms, worst %.2f ms over %zu "
                "replies\n",
                errors[errors.size() / 2], errors.back(), errors.size());
}

// A click on 读取 100 ms into a 255-byte reply at 2400 bit/s (1.06 s on the line): the request
// waits for the rest of the reply and its silence.
void ClickDuringALongReply(PtyPair& pty, int rounds)
{
    Form1->ZuCommDevice1->SetBaudRate(2400);
    const QByteArray reply(255, '\x55');
    std::vector<double> toRequest, afterReply;
    for (int i = 0; i < rounds; ++i) {
        std::vector<BusDevice::Byte> schedule;
        BusDevice::Pace(schedule, std::chrono::milliseconds(0), reply, 10 * 1000.0 / 2400);
        BusDevice bus(pty.Master(), schedule);
        if (!ServeUntil([&] { return bus.Sent() >= 24; }, 5)) break;
        const auto clicked = Clock::now();
        Form1->ButtonSend_03->Click();
        Clock::time_point heard;
        if (!ServeUntil([&] { return bus.AllHeard().size() >= 8; }, 5) || !bus.FirstHeard(heard)) break;
        toRequest.push_back(Ms(heard - clicked));
        afterReply.push_back(Ms(heard - bus.SentAt(int(reply.size()) - 1)));
    }
    std::sort(toRequest.begin(), toRequest.end());
    std::sort(afterReply.begin(), afterReply.end());
    if (toRequest.empty()) {
        std::printf("a click during a 255-byte reply at 2400 bit/s: no request came\n");
        return;
    }
    std::printf("a click 100 ms into a 255-byte reply at 2400 bit/s: click to request median %.1f ms, worst %.1f ms; "
                "the reply's last byte to the request median %.1f ms, worst %.1f ms (the silence is 30) over %zu "
                "clicks\n",
                toRequest[toRequest.size() / 2], toRequest.back(), afterReply[afterReply.size() / 2], afterReply.back(),
                toRequest.size());
}

// The delays from a reply written at a random moment to its line in MemoReceive; with `asked`,
// each after a click of 读取 whose request has come.
std::vector<double> ReplyToLine(PtyPair& pty, const QByteArray& reply, int replies, std::mt19937& rng, bool asked)
{
    std::uniform_int_distribution<int> phase(0, 99);
    std::vector<double> delays;
    for (int i = 0; i < replies; ++i) {
        const int pause = 150 + phase(rng);
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < pause) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (asked) {
            Form1->ButtonSend_03->Click();
            if (pty.Read(8).size() != 8) break;
        }
        const int before = Form1->MemoReceive->Lines.Count();
        pty.Write(reply);
        const auto sent = Clock::now();
        while (Form1->MemoReceive->Lines.Count() == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    return delays;
}

// Another master's bus listened to with the traffic view open, under each framing: it polls
// slave 3 every 100 ms, the reply 4 ms after the request. The CPU of the whole program (its
// reader and writer threads too) and of the GUI thread, as shares of one core, and what the
// record made of it.
void BusMonitor(PtyPair& pty, int seconds)
{
    static const QByteArray request = QByteArray::fromHex("030300000002C5E9");
    static const QByteArray reply = QByteArray::fromHex("030304002A002BB824");
    for (const char* framing : {"ticks", "line", "modbus"}) {
        // The line's gaps tell a request from its reply only with a silence shorter than the turnaround.
        const QByteArray silence = QByteArray(framing) == "line" ? "COM9.Silence=2\n" : "";
        PortMap framed("COM9=" + pty.Path() + "\nCOM9.Framing=" + QByteArray(framing) + "\n" + silence);
        Form1->Button6->Click();
        Form1->ZuCommDevice1->PortMapSource = PortsFrom(framed.File());
        Form1->Button4->Click();
        Form1->Traffic().Log().ResetCounts();
        Form1->ShowTrafficView();
        const std::size_t firstRow = Form1->Traffic().Log().Count();
        std::atomic<bool> running{true};
        std::vector<std::uint64_t> turnarounds;  // as the far end had them, from its request's end to its reply
        std::thread master([&] {
            auto next = Clock::now();
            while (running) {
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
                pty.TryWrite(request);
                const std::uint64_t sent = MonotonicMicros();
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                const std::uint64_t answered = MonotonicMicros();
                pty.TryWrite(reply);
                turnarounds.push_back(answered - sent);
            }
        });
        const double cpu0 = CpuSeconds(), gui0 = ThreadCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = CpuSeconds() - cpu0, gui = ThreadCpuSeconds() - gui0;
        running = false;
        master.join();
        ServeUntil([] { return false; }, 1);
        const modbus::TrafficLog& log = Form1->Traffic().Log();
        std::vector<double> errors;
        for (std::size_t i = firstRow, n = 0; i < log.Count() && n < turnarounds.size(); ++i) {
            const modbus::TrafficRow& row = log.Row(i);
            if (row.direction != modbus::TrafficDirection::Received || row.replyUs < 0 ||
                !(row.flags & modbus::TrafficRow::kTheirs))
                continue;
            errors.push_back(std::abs(double(row.replyUs) - double(turnarounds[n++])) / 1000.0);
        }
        const modbus::TrafficCounts& c = log.Counts();
        std::printf(
            "bus monitor with the traffic view open, Framing=%s, %d s at 115200 bit/s: the program's CPU %.2f%% "
            "of a core, the GUI thread's %.2f%% (aim: under 2%%); %llu CRC errors, another master's requests "
            "%llu, replies %llu\n",
            framing, seconds, 100 * cpu / seconds, 100 * gui / seconds, (unsigned long long)c.crcErrors,
            (unsigned long long)c.theirRequests, (unsigned long long)c.theirReplies);
        std::sort(errors.begin(), errors.end());
        if (!errors.empty())
            std::printf("  their reply times against the far end's own: median off by %.2f ms, 99th percentile "
                        "%.2f ms, worst %.2f ms over %zu exchanges\n",
                        errors[errors.size() / 2], errors[std::min(errors.size() - 1, errors.size() * 99 / 100)],
                        errors.back(), errors.size());
        Form1->TrafficWindow()->close();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int replies = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PtyPair pty;
    PortMap map("COM9=" + pty.Path() + "\n");
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->ZuCommDevice1->PortMapSource = PortsFrom(map.File());
    Form1->ZuCommDevice1->SetPortNo(9);
    Form1->Show();
    Form1->Button4->Click();

    const QByteArray reply("\x01\x03\x02\x00\x07\xF9\x86", 7);
    std::mt19937 rng(7);
    std::vector<double> delays = ReplyToLine(pty, reply, replies, rng, false);
    std::sort(delays.begin(), delays.end());
    std::printf("reply to line: min %.1f ms, median %.1f ms, max %.1f ms over %d replies (expected 31 to about 135)\n",
                delays.front(), delays[delays.size() / 2], delays.back(), replies);

    // The same under each framing by the line: the port opened again with it.
    for (const char* framing : {"line", "modbus"}) {
        PortMap framed("COM9=" + pty.Path() + "\nCOM9.Framing=" + QByteArray(framing) + "\n");
        Form1->Button6->Click();
        Form1->ZuCommDevice1->PortMapSource = PortsFrom(framed.File());
        Form1->Button4->Click();
        Form1->Edit03_485Addr->SetText(QStringLiteral("1"));
        Form1->Edit03_RegAddr->SetText(QStringLiteral("0000"));
        Form1->Edit03_RegNum->SetText(QStringLiteral("1"));
        // A reply to a request of ours, as the grammar reads it.
        std::vector<double> framedDelays = ReplyToLine(pty, reply, replies / 2, rng, true);
        std::sort(framedDelays.begin(), framedDelays.end());
        if (!framedDelays.empty())
            std::printf(
                "reply to a request of ours to its line with Framing=%s: median %.1f ms, 99th percentile %.1f ms, "
                "max %.1f ms over %zu "
                "replies\n",
                framing, framedDelays[framedDelays.size() / 2],
                framedDelays[std::min(framedDelays.size() - 1, framedDelays.size() * 99 / 100)], framedDelays.back(),
                framedDelays.size());
        Form1->Button6->Click();
        Form1->ZuCommDevice1->PortMapSource = PortsFrom(map.File());
        Form1->Button4->Click();
    }

    ReplyTimeAccuracy(pty, 21);

    const int trickleSeconds = argc > 3 ? std::atoi(argv[3]) : 10;
    Traffic(pty, "a byte every 20 ms", 115200, 1, 20, trickleSeconds);
    Traffic(pty, "a byte every 100 ms", 110, 1, 100, trickleSeconds);
    Traffic(pty, "bus traffic, 8 bytes every 60 ms", 115200, 8, 60, trickleSeconds);
    Form1->ShowTrafficView();
    Traffic(pty, "bus traffic with the traffic view open", 115200, 8, 60, trickleSeconds);
    Form1->TrafficWindow()->close();
    ClickDuringALongReply(pty, argc > 4 ? std::atoi(argv[4]) : 10);
    Form1->ZuCommDevice1->SetBaudRate(115200);
    BusMonitor(pty, argc > 5 ? std::atoi(argv[5]) : 60);
    Form1->Button6->Click();
    Form1->ZuCommDevice1->PortMapSource = PortsFrom(map.File());
    Form1->Button4->Click();

    const double cpu0 = CpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();  // Timer1 ticks on: one failed read each
    const double cpu = CpuSeconds() - cpu0;
    std::printf("idle with the port open: %.3f s of CPU over %d s (%.2f%%)\n", cpu, idleSeconds,
                100 * cpu / idleSeconds);
    Form1->Button6->Click();
    return 0;
}
