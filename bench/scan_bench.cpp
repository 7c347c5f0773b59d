// The address scan, 1 to 247: at 115200 bit/s with a 20 ms timeout against a line where nothing
// answers (the aim: no more than 247 x 22 ms) and against three slaves behind one line (1, 17,
// and 42 with an exception); at 9600 bit/s with the default timeout against the virtual slave.
// Runs offscreen, on pseudo-terminals.
#include "bench_util.h"
#include "support/port_source.h"
#include "support/pty_pair.h"
#include "support/slave_bus.h"
#include "support/slave_program.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Runs one scan through the real window and times it. The scan starts by itself in the event loop,
// so the function polls Running() until it ends. A timeoutMs of nullopt leaves the choice of
// timeout to the scan.
void Scan(const char* what, const QByteArray& device, int rate, std::optional<std::uint32_t> timeoutMs)
{
    // Maps COM1 to the given device, which is why port number 1 is chosen below.
    PortMap map("COM1=" + device + "\n");
    Application->CreateForm(Form1);
    Form1->ZuCommDevice1->PortMapSource = PortsFrom(map.File());
    Form1->ZuCommDevice1->SetPortNo(1);
    Form1->ZuCommDevice1->SetBaudRate(rate);
    Form1->Show();
    Form1->Button4->Click();
    if (!Form1->ZuCommDevice1->Active()) {
        std::printf("scan, %s: the port did not open\n", what);
    } else {
        ScanRequest request;
        request.timeoutMs = timeoutMs;
        QElapsedTimer took;
        took.start();
        const QString refused = Form1->Scan().Start(request);
        if (!refused.isEmpty()) std::printf("scan, %s: %s\n", what, refused.toLocal8Bit().constData());
        // The loop runs even after a refusal has been printed; it then quits at the first check
        // that finds no scan running.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!Form1->Scan().Running()) loop.quit();
        });
        // Polling adds up to about 5 ms to the measured time, some 0.02 ms a probe over 247
        // addresses.
        check.start(5);
        loop.exec();
        const double ms = double(took.nsecsElapsed()) / 1e6;
        QStringList found;
        for (const ScanFind& f : Form1->Scan().Found())
            found << QString::number(f.address) + (f.exception ? QStringLiteral(" (exception)") : QString());
        // The total is divided by all 247 addresses, answered or not: 5434 ms gives 22.0 ms a
        // probe.
        std::printf("scan 1-247 at %d bit/s, %s: %.0f ms (%.1f ms a probe), found %s\n", rate, what, ms, ms / 247,
                    found.isEmpty() ? "none" : found.join(QStringLiteral(", ")).toLocal8Bit().constData());
    }
    // Each run makes its own form, so the global pointer is cleared before the next CreateForm.
    Application->DestroyForms();
    Form1 = nullptr;
}

}  // namespace

int main()
{
    // Qt reads this variable when its application object is made, so it must be set before
    // Initialize.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
    {
        PtyPair silent;
        Scan("a 20 ms timeout, nothing answers (aim: at most 5434 ms, 247 x 22)", silent.Path(), 115200, 20);
    }
    {
        PtyPair line;
        // Declared after the line it serves, so it is destroyed first. Address 42 is listed as "42
        // (exception)".
        SlaveBus bus(line.Master(), {{1, false}, {17, false}, {42, true}});
        Scan("a 20 ms timeout, three slaves answer", line.Path(), 115200, 20);
    }
    {
        SlaveProgram slave(QString(), {QStringLiteral("--baud"), QStringLiteral("9600")});
        if (slave.Path().isEmpty())
            std::printf("scan: the virtual slave did not start\n");
        else
            Scan("the default timeout (57 ms), the virtual slave", slave.Path(), 9600, std::nullopt);
    }
    return 0;
}
