// Crc16 against a plain bit-by-bit CRC in the same run, and the send log: 100,000 lines of
// 255-byte frames appended to MemoSend, the time of the first and the last 10,000, and the
// resident memory they cost. Runs offscreen.
#include "bench_util.h"
#include "modbus/Crc16.h"
#include "modbus/HexLine.h"
#include "support/reference_crc.h"
#include "vcl/TestHooks.h"
#include "window/Settings.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <class F> double Seconds(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main()
{
    std::vector<std::uint8_t> block(255);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::uint8_t(i * 13);
    const int rounds = 400000;  // about 100 MB
    volatile std::uint16_t sink = 0;
    const double table = Seconds([&] {
        for (int r = 0; r < rounds; ++r) sink = sink ^ Crc16(block.data(), 255);
    });
    const double bitwise = Seconds([&] {
        for (int r = 0; r < rounds; ++r) sink = sink ^ ReferenceCrc16(block.data(), 255);
    });
    const double mb = rounds * 255.0 / 1e6;
    std::printf("Crc16 (tables): %.0f MB/s; bit by bit: %.0f MB/s; %.1fx faster\n", mb / table, mb / bitwise,
                bitwise / table);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->Show();
    const QString line = HexLine(block.data(), 255);
    const long before = ResidentKiB();
    double first = 0, last = 0;
    for (int batch = 0; batch < 10; ++batch) {
        const double t = Seconds([&] {
            for (int i = 0; i < 10000; ++i) Form1->MemoSend->Lines.Add(line);
        });
        if (batch == 0) first = t;
        if (batch == 9) last = t;
    }
    std::printf("MemoSend: first 10,000 lines %.0f ms, last 10,000 lines %.0f ms; %d entries cost %ld MiB\n",
                first * 1000, last * 1000, Form1->MemoSend->Lines.Count(), (ResidentKiB() - before) / 1024);
    const double clear = Seconds([] { Form1->ButtonClrSendData->Click(); });
    std::printf("clearing them: %.0f ms\n", clear * 1000);
    // The save of all 24 entries, into a scratch folder's settings file.
    QTemporaryDir folder;
    Hooks().executablePath = folder.filePath(QStringLiteral("vezizoreza"));  // not the user's settings
    double worst = 0, total = 0;
    for (int i = 0; i < 20; ++i) {
        const double t = Seconds([] { SaveSettings(*Form1); });
        total += t;
        worst = std::max(worst, t);
    }
    std::printf("saving all 24 entries: mean %.1f ms, worst %.1f ms over 20 saves\n", total / 20 * 1000, worst * 1000);
    QCoreApplication::quit();  // leaves without the close event
    return 0;
}
