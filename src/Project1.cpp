#include "window/Unit1.h"

#include <QGuiApplication>

int main()
{
    // On Wayland the desktop matches the window to its menu entry, and so to its icon, by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vezizoreza.Vezizoreza"));
    return ProgramMain([] {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    });
}
