#include "window/Settings.h"
#include "window/StartOptions.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <csignal>
#include <cstdio>

namespace {

const QString kAppId = QStringLiteral("org.vezizoreza.Vezizoreza");

// The icon of the menu entry, for the window too: from the icon theme where the program is
// installed for the desktop, else from the install tree or the build tree around the program.
QIcon ProgramIcon()
{
    QIcon icon = QIcon::fromTheme(kAppId);
    if (!icon.isNull()) return icon;
    const QString here = QFileInfo(ExecutablePath()).absolutePath();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString sized = QStringLiteral("%1x%1").arg(size);
        for (const QString& png : {QStringLiteral("%1/../share/icons/hicolor/%2/apps/%3.png").arg(here, sized, kAppId),
                                   QStringLiteral("%1/packaging/icons/%2/%3.png").arg(here, sized, kAppId)})
            if (QFileInfo::exists(png)) icon.addFile(png, QSize(size, size));
    }
    return icon;
}

// The command line: --help and --version are answered without a display or a window, a bad
// option ends the program with status 2, and the rest waits for the window.
int ReadCommandLine(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    StartOptions options;
    String error;
    if (!ParseStartOptions(args, options, error)) {
        std::fprintf(stderr, "vezizoreza: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (options.help) {
        std::fputs(StartOptionsHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("vezizoreza %s\n", PROJECT_VERSION);
        return 0;
    }
    SetStartOptions(options);
    SetSettingsFileOverride(options.settingsFile);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // A write to a pipe whose reader has gone (a capture into `head`) is an error of that write,
    // said as any other, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (const int status = ReadCommandLine(argc, argv); status >= 0) return status;
    // On Wayland the desktop matches the window to its menu entry, and so to its icon, by this.
    QGuiApplication::setDesktopFileName(kAppId);
    return ProgramMain([] {
        Application->Initialize();
        QApplication::setWindowIcon(ProgramIcon());
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    });
}
