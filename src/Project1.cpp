#include "window/Unit1.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <cstring>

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

// What a user types to learn what the program is, answered without a display or a window. Any
// other argument is ignored, as the window reads none.
bool AnsweredFromTheCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vezizoreza %s\n", PROJECT_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: vezizoreza [--help | --version]\n"
                        "A Modbus RTU master for testing slave devices on a serial line: it opens a window.\n"
                        "See vezizoreza(1) for the ports, the settings file and the signals.\n");
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (AnsweredFromTheCommandLine(argc, argv)) return 0;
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
