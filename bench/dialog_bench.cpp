// The settings dialog left open with 100,000 ports mapped: the CPU it takes while it follows the
// devices, as a share of one core, beside the time its first list takes.
#include "bench_util.h"

#include "comm/CommSettingsDialog.h"
#include "comm/ZuCommDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    constexpr int kMapped = 100000;
    PortMapping map;
    for (int n = 200; n < 200 + kMapped; ++n) map.emplace(n, dir.filePath(QString::number(n)));
    TZuCommDevice device(nullptr);
    device.PortMapSource = [&map] { return map; };
    device.SetPortNo(1);
    QElapsedTimer made;
    made.start();
    TCommSettingsDialog dialog(device, nullptr, false);
    dialog.show();
    std::printf("settings dialog, %d ports mapped: shown in %lld ms\n", kMapped,
                static_cast<long long>(made.elapsed()));
    // Settled first: the folders' times are a second old at the most just after they were made.
    QTimer::singleShot(3000, &app, &QApplication::quit);
    app.exec();
    const double before = CpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QTimer::singleShot(10000, &app, &QApplication::quit);
    app.exec();
    const double share = (CpuSeconds() - before) / (double(idle.elapsed()) / 1000.0);
    std::printf("settings dialog, %d ports mapped, open for 10 s: %.2f %% of a core\n", kMapped, share * 100.0);
    return 0;
}
