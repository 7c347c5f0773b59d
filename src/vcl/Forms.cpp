#include "vcl/Forms.h"

#include "vcl/Display.h"
#include "vcl/Graphics.h"
#include "vcl/MessageSink.h"
#include "vcl/Signals.h"
#include "vcl/StdCtrls.h"
#include "vcl/UserActions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QStyleFactory>
#include <QTranslator>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TApplication theApplication;

// Every event passes the gate of the user's actions, which holds input that comes behind a
// waiting action.
class TEventApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        return UserActions().Route(receiver, event, [&] { return QApplication::notify(receiver, event); });
    }
};

// A form is a window to assistive tools, as a plain widget at the top would not be.
QAccessibleInterface* FormsAsWindows(const QString&, QObject* object)
{
    auto* form = dynamic_cast<TForm*>(object);
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

}  // namespace

TApplication* Application = &theApplication;

TApplication::TApplication()
{
    SetErrorHandler([this](std::exception_ptr error) { HandleException(error); });
}

void TApplication::Initialize()
{
    if (qApp) return;
    CheckForADisplay();
    // The program reads no command line: Qt is given the program name only.
    static int argc = 1;
    static char name[] = "vezizoreza";
    static char* argv[] = {name, nullptr};
    auto* app = new TEventApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);  // the main form's close ends the loop, nothing else
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(NewFormStyle(style));
    LoadFonts();
    UseQtTranslations(MessageLocaleName());
    UseProgramTranslations(MessageLocaleName());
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

bool UseProgramTranslations(const String& localeName)
{
    static QTranslator program;
    QCoreApplication::removeTranslator(&program);
    const String language = localeName == QLatin1String("zh_CN") || localeName == QLatin1String("zh_TW")
                                ? localeName
                                : QStringLiteral("en");
    if (!program.load(QStringLiteral(":/i18n/vezizoreza_") + language)) return false;
    return QCoreApplication::installTranslator(&program);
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

void TApplication::CloseOnSignals()
{
    WatchTerminationSignals([this](int signal) { CloseForSignal(signal); });
}

void TApplication::CloseForSignal(int /*signal*/)
{
    signalled_ = true;
    // A box waiting for an answer would hold the close up for ever.
    EndBoxesForSignal();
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
        if (!error.Details().isEmpty()) std::fprintf(stderr, "%s\n", error.Details().toLocal8Bit().constData());
        return;
    }
    ShowMessageBox({Title, ErrorBoxText(error.Message()), TMsgIcon::Error, error.Details()});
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

String MarkOpenWindow(const String& folder, int& others)
{
    others = 0;
    if (folder.isEmpty()) return {};
    const QByteArray dir = QFile::encodeName(folder);
    mkdir(dir.constData(), 0700);
    DIR* entries = opendir(dir.constData());
    if (!entries) return {};
    const QByteArray ours = "window." + QByteArray::number(getpid());
    while (const dirent* entry = readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith("window.") || name == ours) continue;
        const QByteArray digits = name.mid(7);
        bool number = !digits.isEmpty() && digits.size() <= 10;
        for (const char c : digits) number = number && c >= '0' && c <= '9';
        if (!number) continue;
        struct stat st {};
        if (fstatat(dirfd(entries), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (ProcessAlive(digits.toLongLong()))
            ++others;
        else
            unlinkat(dirfd(entries), entry->d_name, 0);
    }
    closedir(entries);
    const QByteArray path = dir + '/' + ours;
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    close(fd);
    return QFile::decodeName(path);
}

TForm::~TForm()
{
    if (!mark_.isEmpty()) unlink(QFile::encodeName(mark_).constData());
}

void TForm::Show()
{
    if (!shownOnce_) {
        shownOnce_ = true;
        const String runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (QDir::isAbsolutePath(runtime)) mark_ = MarkOpenWindow(runtime + QStringLiteral("/vezizoreza"), cascade_);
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
    // A second window beside the first, not on it: 28 px a step (a title bar's height), for up
    // to eight.
    constexpr int kStep = 28;
    const int step = kStep * (cascade_ % 8);
    const QPoint centre = screen->availableGeometry().center() + QPoint(step, step);
    move(centre - QPoint(centredFrame_.width() / 2, centredFrame_.height() / 2));
}

bool TForm::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A window manager frames the window once it is shown, and moves it to keep its client
    // where it was: once the frame is known, centred again for it. Nobody has moved it by then.
    if (centredFrame_.isValid() && isVisible() && frameGeometry().size() != centredFrame_) {
        Centre();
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
    if (!UserActions().MayRunNow()) {
        // Closed once the user's actions may run again; until then the form stays.
        event->ignore();
        UserActions().Keep([self = QPointer<TForm>(this)] {
            if (self) self->close();
        });
        return;
    }
    TCloseAction action = caHide;
    const bool ok = Dispatch([&] {
        if (OnClose) OnClose(this, action);
    });
    const bool main = this == Application->MainForm();
    if (!ok || action == caNone) {
        event->ignore();
        // Nobody is there to put it right: the program ends all the same, and says so.
        if (main && Application->Signalled()) {
            UserActions().DropWaiting();
            QCoreApplication::exit(1);
        }
        return;
    }
    event->accept();
    if (!main) return;
    UserActions().DropWaiting();  // nothing the user did behind the close runs after it
    QCoreApplication::quit();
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
