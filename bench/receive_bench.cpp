// The delay from the last byte of a reply leaving the device to its line in MemoReceive, over
// 200 replies sent at random moments, and the CPU the window takes with the port open and the
// line idle. Runs offscreen, on a pseudo-terminal pair.
#include "bench_util.h"
#include "pty_pair.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv)
{
    const int replies = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PtyPair pty;
    PortMap map("COM9=" + QByteArray::fromStdString(pty.SlavePath()) + "\n");
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->ZuCommDevice1->PortMapFile = map.File();
    Form1->ZuCommDevice1->SetPortNo(9);
    Form1->Show();
    Form1->Button4->Click();

    const QByteArray reply("\x01\x03\x02\x00\x07\xF9\x86", 7);
    std::vector<double> delays;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> phase(0, 99);
    for (int i = 0; i < replies; ++i) {
        const int pause = 150 + phase(rng);
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < pause) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const int before = Form1->MemoReceive->Lines.Count();
        pty.Write(reply);
        const auto sent = Clock::now();
        while (Form1->MemoReceive->Lines.Count() == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    std::sort(delays.begin(), delays.end());
    std::printf("reply to line: min %.1f ms, median %.1f ms, max %.1f ms over %d replies (expected 31 to about 135)\n",
                delays.front(), delays[delays.size() / 2], delays.back(), replies);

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
