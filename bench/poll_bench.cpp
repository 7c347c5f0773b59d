// The poll: holding register 100 of the virtual slave every 10 ms for a minute (POLL_SECONDS for
// another length), under the default framing and under Framing=modbus, the GUI thread's CPU as a share of one core, how
// late each cycle started against its schedule (median and 99th percentile), and the memory each cycle costs; then the
// chart's draw time with 864,000 samples of each of 8 values (a day at 100 ms). Runs offscreen.
#include "bench_util.h"
#include "support/port_source.h"
#include "support/pty_pair.h"
#include "support/slave_program.h"
#include "window/ChartSamples.h"
#include "window/ChartView.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Nearest-rank percentile on a sorted copy, so the caller's order stays. With 20 values, p = 50
// gives ceil(10) - 1 = 9, the tenth smallest, and p = 100 gives index 19, the largest. An empty
// list gives 0; p is to be above 0, since the rank is reduced by one in unsigned arithmetic.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(std::ceil(p / 100.0 * double(v.size()))) - 1)];
}

// Waits in a nested event loop, not a sleep, so that timers and queued events on this thread go on
// being served meanwhile.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Poll(int seconds, const char* framing)
{
    SlaveProgram slave;
    if (slave.Path().isEmpty()) {
        std::printf("poll: the virtual slave did not start\n");
        return;
    }
    QByteArray ports = "COM1=" + slave.Path() + "\n";
    // An empty framing adds no line to the map, which leaves the port at its default.
    if (*framing) ports += "COM1.Framing=" + QByteArray(framing) + "\n";
    PortMap map(ports);
    Application->CreateForm(Form1);
    Form1->ZuCommDevice1->PortMapSource = PortsFrom(map.File());
    Form1->ZuCommDevice1->SetPortNo(1);
    Form1->Show();
    Form1->Button4->Click();
    RunFor(200);
    if (!Form1->ZuCommDevice1->Active()) {
        std::printf("poll: the port did not open\n");
        return;
    }
    Form1->Edit03_485Addr->SetText(QStringLiteral("1"));
    // Hexadecimal: 0064 is register 100.
    Form1->Edit03_RegAddr->SetText(QStringLiteral("0064"));
    Form1->Edit03_RegNum->SetText(QStringLiteral("1"));
    // The logs are the main window's own, and grow with every cycle: cleared as a user would.
    QTimer clear;
    QObject::connect(&clear, &QTimer::timeout, [] {
        Form1->MemoSend->Lines.Clear();
        Form1->MemoReceive->Lines.Clear();
    });
    clear.start(5000);
    // Rows already in the log are left out of the figures by starting at this count.
    const std::size_t rowsBefore = Form1->Traffic().Log().Count();
    const long memoryBefore = ResidentKiB();
    // Counts the calling thread alone, which is the one that runs the event loop in RunFor.
    const double cpuBefore = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    Form1->Poll().Start({PollGroup::Read03, 10, 0});
    RunFor(seconds * 1000);
    Form1->Poll().Stop();
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const long memoryAfter = ResidentKiB();
    // Runs after the CPU, time and memory have been read, so this tail is in none of them.
    RunFor(100);
    const modbus::TrafficLog& log = Form1->Traffic().Log();
    std::vector<std::int64_t> starts;
    for (std::size_t i = rowsBefore; i < log.Count(); ++i)
        if (log.Row(i).direction == modbus::TrafficDirection::Sent) starts.push_back(log.Row(i).wallUs);
    std::vector<double> lateMs;
    // Lateness is taken against the first request, modulo the 10,000 µs period: one sent 20,300 µs
    // after it counts as 0.3 ms. The result stays below 10 ms, so a delay of whole periods does
    // not show here.
    for (std::int64_t at : starts) lateMs.push_back(double((at - starts.front()) % 10'000) / 1000.0);
    const modbus::PollStats& stats = Form1->Poll().Stats();
    std::printf("poll of a register every 10 ms for %d s%s%s: %llu cycles, %llu replies, %llu late cycles; the GUI "
                "thread's CPU %.1f %% of a core; a cycle's first byte after its moment: median %.2f ms, 99th "
                "percentile %.2f ms; memory %.0f bytes per cycle\n",
                seconds, *framing ? ", Framing=" : "", framing,
                static_cast<unsigned long long>(Form1->Poll().Loop().CyclesDone()),
                static_cast<unsigned long long>(stats.replies), static_cast<unsigned long long>(stats.lateCycles),
                100.0 * cpu / elapsed, Percentile(lateMs, 50), Percentile(lateMs, 99),
                starts.empty() ? 0.0 : double(memoryAfter - memoryBefore) * 1024.0 / double(starts.size()));
    std::printf("  %s\n", stats.Summary().toLocal8Bit().constData());
    // Comes after the last use of log and stats, which are reached through the form. The next run
    // creates the form afresh.
    Application->DestroyForms();
    Form1 = nullptr;
}

void Chart()
{
    constexpr std::size_t kSamples = 864'000;
    ChartSamples samples;
    std::vector<QString> names;
    for (int s = 0; s < ChartSamples::kSeries; ++s) names.push_back(QString::number(100 + s));
    // Read before Reset, so that whatever it allocates counts towards the growth.
    const long before = ResidentKiB();
    samples.Reset(names);
    float values[ChartSamples::kSeries];
    for (std::size_t i = 0; i < kSamples; ++i) {
        // Each series swings 500 around its own 1000 * s, with a sawtooth of 0 to 16 on top:
        // series 1 stays within 500 to 1516.
        for (int s = 0; s < ChartSamples::kSeries; ++s)
            values[s] = float(1000 * s + 500 * std::sin(double(i) / 5000.0 + s) + double(i % 17));
        // Times step by 100 ms. Every 10,000th sample, the first included, is added without
        // values: 87 of the 864,000.
        samples.Add(std::int64_t(1'800'000'000'000) + std::int64_t(i) * 100, i % 10'000 == 0 ? nullptr : values);
    }
    const long after = ResidentKiB();
    ChartView view(samples, nullptr);
    view.resize(900, 320);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (const auto& [span, name] : {std::pair{ChartView::Span::All, "all"},
                                     {ChartView::Span::Hour, "1 hour"},
                                     {ChartView::Span::Minute, "1 minute"}}) {
        // Set outside the timed part; a one-off cost that the first draw after it bears would show
        // in the worst time rather than the median.
        view.SetSpan(span);
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            // Paints into the image before it returns, so the timer spans the whole draw and the
            // view need not be shown.
            view.render(&image);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("chart of %d values, %zu samples each, %s in sight, 900x320: a frame drawn in %.2f ms median, "
                    "%.2f ms worst\n",
                    ChartSamples::kSeries, kSamples, name, Percentile(ms, 50), Percentile(ms, 100));
    }
    // Sets the size the container reports for itself beside the growth of the process, which was
    // read before the view and image existed.
    std::printf("  the samples take %.1f MiB (%.1f bytes per sample of all 8 values; resident growth %.1f MiB)\n",
                double(samples.Bytes()) / 1048576.0, double(samples.Bytes()) / double(kSamples),
                double(after - before) / 1024.0);
}

}  // namespace

int main()
{
    // Has to precede Initialize, because Qt reads the platform when the application object is
    // made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
    // Tested for being set first, because an unset variable would read as 0, as does text that is
    // not a number.
    const int seconds = qEnvironmentVariableIsSet("POLL_SECONDS") ? qEnvironmentVariableIntValue("POLL_SECONDS") : 60;
    // Goes before the polls, so that its memory growth is not blurred by heap they have used and
    // freed.
    Chart();
    Poll(seconds, "");
    Poll(seconds, "modbus");
    return 0;
}
