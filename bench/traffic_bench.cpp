// The traffic record and its view: memory per frame for a day of a busy bus (1.4 million frames),
// the time to add a frame with the view closed and open, the time the open view takes to show a
// new frame and to scroll to any row, and the time to save the day as CSV. Runs offscreen.
#include "bench_util.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDay = 1'400'000;

const std::uint8_t kRequest[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
const std::uint8_t kReply[] = {0x01, 0x03, 0x02, 0x00, 0x2A, 0x39, 0x9B};

std::uint64_t t = 1'000'000;

void AddPair(modbus::TrafficLog& log)
{
    log.AddSent(kRequest, 8, t, t + 700, 0);
    log.AddReceived(kReply, 7, t + 5'000, t + 5'600, 0);
    t += 60'000;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Worst(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->Show();
    modbus::TrafficLog& log = Form1->Traffic().Log();

    const long before = ResidentKiB();
    const auto start = Clock::now();
    for (int i = 0; i < kDay / 2; ++i) AddPair(log);
    const double addMs = Ms(Clock::now() - start);
    const long after = ResidentKiB();
    std::printf("a day of a busy bus, %d frames of 7 and 8 bytes: %.1f bytes of memory per frame; adding a frame "
                "with the view closed: %.2f us\n",
                kDay, (after - before) * 1024.0 / kDay, addMs * 1000.0 / kDay);

    const long beforeView = ResidentKiB();
    TrafficView* view = Form1->ShowTrafficView();
    QCoreApplication::processEvents();
    view->Table()->ScrollToBottom();
    QCoreApplication::processEvents();
    std::printf("the view opened on them: %.1f MiB more\n", (ResidentKiB() - beforeView) / 1024.0);

    // A frame comes and is shown: the add, the table's catch-up and a repaint of what shows.
    std::vector<double> shows;
    for (int i = 0; i < 200; ++i) {
        const auto at = Clock::now();
        AddPair(log);
        view->CatchUp();
        QCoreApplication::processEvents();  // the paint of what came into sight
        shows.push_back(Ms(Clock::now() - at));
    }
    std::printf("a new request and reply shown in the open view: median %.2f ms, worst %.2f ms (aim: well under "
                "16 ms)\n",
                Median(shows), Worst(shows));

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> anyRow(0, int(log.Count()) - 1);
    std::vector<double> scrolls;
    for (int i = 0; i < 200; ++i) {
        const int row = anyRow(rng);
        const auto at = Clock::now();
        view->Table()->ScrollTo(row);
        QCoreApplication::processEvents();
        scrolls.push_back(Ms(Clock::now() - at));
    }
    std::printf("scrolling to any row and painting it: median %.2f ms, worst %.2f ms (aim: well under 16 ms)\n",
                Median(scrolls), Worst(scrolls));

    // What the painting costs beside the texts: the texts of a screenful of rows alone.
    std::vector<double> texts;
    for (int i = 0; i < 200; ++i) {
        const int top = anyRow(rng);
        const auto at = Clock::now();
        int size = 0;
        for (int row = top; row < std::min(top + 25, int(log.Count())); ++row)
            for (int column = 0; column < TrafficModel::kColumns; ++column)
                size += int(view->Model()->data(view->Model()->index(row, column)).toString().size());
        texts.push_back(Ms(Clock::now() - at));
        if (size < 0) std::printf("?");
    }
    std::printf("the texts of 25 rows alone: median %.2f ms\n", Median(texts));

    const auto saveStart = Clock::now();
    const bool saved = view->SaveCsv(folder.filePath(QStringLiteral("day.csv")));
    std::printf("saving the day as CSV: %.1f s%s\n", Ms(Clock::now() - saveStart) / 1000.0, saved ? "" : " (failed)");
    return 0;
}
