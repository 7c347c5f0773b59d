// Starts the real window as the program does, and at its first paint prints the monotonic
// time in nanoseconds and the resident memory, then leaves without saving anything. With
// --first-face each family takes its first face as it is, unfitted: what the choice costs.
#include "bench_util.h"
#include "vcl/Graphics.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("shown_ns %lld\nrss_kib %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                        ResidentKiB());
            std::fflush(stdout);
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--first-face") SetFaceFitting(false);
    FirstPaint probe;
    return ProgramMain([&] {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Form1->installEventFilter(&probe);
        Application->Run();
    });
}
