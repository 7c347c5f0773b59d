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
#include <QTimer>
#include <QTimerEvent>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
    try {
        CheckForADisplay();
    } catch (...) {
        exitCode_ = 1;  // nothing was shown: a script that started it must not take it for a run
        throw;
    }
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
    exitCode_ = std::max(QApplication::exec(), endCode_);
}

void TApplication::EndRun(int code)
{
    ending_ = true;
    endCode_ = std::max(endCode_, code);
    EndBoxesForSignal();
    if (mainForm_)
        QTimer::singleShot(0, mainForm_, [form = QPointer<TForm>(mainForm_)] {
            if (form) form->close();
        });
    else
        QCoreApplication::exit(endCode_);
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
    if (signalled_ || unattended_ || ending_) {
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

TForm::TForm(TObject* /*owner*/)
    : QWidget(nullptr), framedShow_(*this, [this](QMargins frame) { return CentredCorner(frame); })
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

namespace {

// A mark's slot: its content, a small number, or -1.
int SlotOf(int fd)
{
    char text[16] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    bool ok = false;
    const int slot = QByteArray(text, int(n)).trimmed().toInt(&ok);
    return ok && slot >= 0 && slot < 1000 ? slot : -1;
}

}  // namespace

WindowMark MarkOpenWindow(const String& folder)
{
    WindowMark mark;
    if (folder.isEmpty()) return mark;
    const QByteArray dirName = QFile::encodeName(folder);
    MakePrivateFolders(folder);
    // The user's own folder, private to the user, or none at all: never one put there by another.
    const int dir = open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return mark;
    struct stat folderStat {};
    if (fstat(dir, &folderStat) != 0 || folderStat.st_uid != geteuid() || (folderStat.st_mode & 077) != 0) {
        close(dir);
        return mark;
    }
    // Each copy holds a lock on its mark for as long as its window stands: a mark nobody holds is
    // of a copy that is gone, whatever process has its number now.
    const QByteArray ours = "window." + QByteArray::number(getpid());
    const QByteArray fresh = ours + ".new";
    QList<int> taken;
    const int scan = dup(dir);
    DIR* entries = scan >= 0 ? fdopendir(scan) : nullptr;
    if (!entries && scan >= 0) close(scan);
    while (entries) {
        const dirent* entry = readdir(entries);
        if (!entry) break;
        const QByteArray name(entry->d_name);
        if (!name.startsWith("window.") || name == ours || name == fresh) continue;
        const QList<QByteArray> parts = name.split('.');
        // A mark, or one being put in place; nothing else there is ours to touch.
        const bool placing = parts.size() == 3 && parts[2] == "new";
        if (!(parts.size() == 2 || placing) || !AllDigits(parts[1])) continue;
        const int fd = openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (!placing) taken << SlotOf(fd);
            } else if (!placing || !ProcessAlive(parts[1].toLongLong())) {
                unlinkat(dir, entry->d_name, 0);  // a copy that is gone
            }
        }
        close(fd);
    }
    if (entries) closedir(entries);
    int slot = 0;
    while (taken.contains(slot)) ++slot;
    // Locked before it shows under its name, so no other copy ever takes it for one that is gone.
    const int fd = openat(dir, fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray text = QByteArray::number(slot) + '\n';
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && write(fd, text.constData(), size_t(text.size())) == text.size() &&
            renameat(dir, fresh.constData(), dir, ours.constData()) == 0) {
            mark.path = QFile::decodeName(dirName + '/' + ours);
            mark.fd = fd;
            mark.slot = slot;
        } else {
            unlinkat(dir, fresh.constData(), 0);
            close(fd);
        }
    }
    close(dir);
    return mark;
}

TForm::~TForm()
{
    if (mark_.fd < 0) return;
    unlink(QFile::encodeName(mark_.path).constData());
    ::close(mark_.fd);
}

void TForm::Show()
{
    if (!shownOnce_) {
        shownOnce_ = true;
        const String runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (QDir::isAbsolutePath(runtime)) mark_ = MarkOpenWindow(runtime + QStringLiteral("/vezizoreza"));
    }
    framedShow_.Show();
}

QPoint TForm::CentredCorner(QMargins frame) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return geometry().topLeft() - QPoint(frame.left(), frame.top());
    // A second window beside the first, not on it: 28 px a step (a title bar's height), for up
    // to eight.
    constexpr int kStep = 28;
    const int step = kStep * (std::max(mark_.slot, 0) % 8);
    const QPoint centre = screen->availableGeometry().center() + QPoint(step, step);
    const QSize whole = size().grownBy(frame);
    return centre - QPoint(whole.width() / 2, whole.height() / 2);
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
        if (main && Application->Ending()) {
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
