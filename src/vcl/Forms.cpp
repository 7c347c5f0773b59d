#include "vcl/Forms.h"

#include "vcl/Dialogs.h"
#include "vcl/Graphics.h"
#include "vcl/StdCtrls.h"
#include "vcl/UserActions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QStyleFactory>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

TApplication theApplication;

bool CanConnectTo(const QByteArray& socketPath)
{
    sockaddr_un address{};
    if (socketPath.isEmpty() || socketPath.size() >= qsizetype(sizeof address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

bool XDisplayReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return reachable;
}

bool WaylandPluginInstalled()
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}).isEmpty();
}

bool WaylandReachable()
{
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty() || !WaylandPluginInstalled()) return false;
    return CanConnectTo(display.startsWith('/') ? display : qgetenv("XDG_RUNTIME_DIR") + '/' + display);
}

// Qt ends the process when its platform cannot start; a window that has nowhere to go is one
// clear line instead. Platforms that need no desktop (offscreen, vnc, ...) are Qt's business.
void CheckForADisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x = platform.isEmpty() || platform.startsWith("xcb");
    const bool wayland = platform.isEmpty() || platform.startsWith("wayland");
    if (!x && !wayland) return;
    if (x && XDisplayReachable()) return;
    if (wayland && WaylandReachable()) {
        if (platform.isEmpty()) qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        return;
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (wayland && !waylandDisplay.isEmpty()) {
        throw Exception(
            WaylandPluginInstalled()
                ? QStringLiteral("No display to show the window on: WAYLAND_DISPLAY \"%1\" cannot be reached")
                      .arg(waylandDisplay)
                : QStringLiteral("No display to show the window on: this is a Wayland session, and Qt's "
                                 "Wayland platform plugin is missing; install the Debian package qt6-wayland"));
    }
    throw Exception(
        display.isEmpty()
            ? QStringLiteral("No display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set")
            : QStringLiteral("No display to show the window on: DISPLAY \"%1\" cannot be reached").arg(display));
}

// A form is a window to assistive tools, as a plain widget at the top would not be.
QAccessibleInterface* FormsAsWindows(const QString&, QObject* object)
{
    auto* form = dynamic_cast<TForm*>(object);
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

}  // namespace

TApplication* Application = &theApplication;

bool Dispatch(const std::function<void()>& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        Application->HandleException(std::current_exception());
        return false;
    }
}

void TApplication::Initialize()
{
    if (qApp) return;
    CheckForADisplay();
    // The program reads no command line: Qt is given the program name only.
    static int argc = 1;
    static char name[] = "vezizoreza";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);  // the main form's close ends the loop, nothing else
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(NewFormStyle(style));
    LoadFonts();
    UseQtTranslations(MessageLocaleName());
    QAccessible::installFactory(FormsAsWindows);
    QAccessible::installFactory(StatusLabelAccessible);
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [](QSessionManager&) { Application->SaveForLogout(); });
}

bool UseQtTranslations(const String& localeName)
{
    static QTranslator qtbase;
    QCoreApplication::removeTranslator(&qtbase);
    if (localeName != QLatin1String("zh_CN") && localeName != QLatin1String("zh_TW")) return false;
    if (!qtbase.load(QStringLiteral("qtbase_") + localeName, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&qtbase);
}

void TApplication::Adopt(TForm* form)
{
    forms_.push_back(form);
    if (!mainForm_) mainForm_ = form;
}

void TApplication::Run()
{
    if (!mainForm_) return;
    mainForm_->Show();
    CloseOnSignals();
    exitCode_ = QApplication::exec();
}

void TApplication::CloseForSignal(int /*signal*/)
{
    signalled_ = true;
    if (mainForm_)
        mainForm_->close();
    else
        QCoreApplication::exit(0);
}

void TApplication::SaveForLogout()
{
    if (!OnSaveForLogout) return;
    // The desktop is going away: there is nobody to answer a box.
    unattended_ = true;
    Dispatch(OnSaveForLogout);
    unattended_ = false;
}

void TApplication::DestroyForms()
{
    while (!forms_.empty()) {
        TForm* form = forms_.back();
        forms_.pop_back();
        if (form == mainForm_) mainForm_ = nullptr;
        delete form;
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        ShowException(e);
    } catch (const std::exception& e) {
        ShowException(Exception(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        ShowException(Exception(String()));
    }
}

void TApplication::ShowException(const Exception& error)
{
    if (signalled_ || unattended_) {
        // Closing for a signal, or saving for a logout: nobody is there to answer a box.
        std::fprintf(stderr, "%s\n", ErrorBoxText(error.Message()).toLocal8Bit().constData());
        return;
    }
    ShowMessageBox({Title, ErrorBoxText(error.Message()), TMsgIcon::Error});
}

String TApplication::ExeName()
{
    return ExecutablePath();
}

String ErrorBoxText(const String& message)
{
    if (!message.isEmpty() && message.back() > QChar(u'.')) return message + u'.';
    return message;
}

TForm::TForm(TObject* /*owner*/) : QWidget(nullptr)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
}

void TForm::SetFixedClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void TForm::Show()
{
    if (!shownOnce_) {
        shownOnce_ = true;
        winId();  // the native window first: its frame is known where the platform knows it early
        Centre();
    }
    show();
}

// The whole window, frame and title bar included, in the middle of the desktop.
void TForm::Centre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    centredFrame_ = frameGeometry().size();
    const QPoint centre = screen->availableGeometry().center();
    move(centre - QPoint(centredFrame_.width() / 2, centredFrame_.height() / 2));
    centredAt_ = pos();
}

bool TForm::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A window manager may frame the window only once it is shown: centre it again for the real
    // frame, unless the window has been moved meanwhile.
    if (event->type() == QEvent::Move && centredFrame_.isValid() && frameGeometry().size() != centredFrame_) {
        if (pos() == centredAt_) Centre();
        centredFrame_ = QSize();
    }
    return handled;
}

void TForm::DoCreate()
{
    ChooseFaces(this);
    if (OnCreate) OnCreate(this);
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (UserActions().MustWait()) {
        // Closed once the user's actions may run again; until then the form stays.
        event->ignore();
        UserActions().Run([self = QPointer<TForm>(this)] {
            if (self) self->close();
        });
        return;
    }
    TCloseAction action = caHide;
    const bool ok = Dispatch([&] {
        if (OnClose) OnClose(this, action);
    });
    if (!ok || action == caNone) {
        event->ignore();
        // Nobody is there to put it right: the program ends all the same, and says so.
        if (this == Application->MainForm() && Application->Signalled()) QCoreApplication::exit(1);
        return;
    }
    event->accept();
    if (this == Application->MainForm()) QCoreApplication::quit();
}

int ProgramMain(const std::function<void()>& body) noexcept
{
    try {
        Dispatch(body);  // an error that escapes start-up has been shown by now
        Application->DestroyForms();
    } catch (...) {
        // Nothing may escape the entry point.
    }
    return Application->ExitCode();
}
