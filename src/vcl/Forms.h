#pragma once
// The application object and forms.

#include "vcl/Events.h"
#include "vcl/WindowFrame.h"

#include <QBasicTimer>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class TForm;

class TApplication : public TObject {
public:
    // What an event handler throws goes to HandleException.
    TApplication();

    // Creates the GUI application once; later calls reuse it.
    void Initialize();

    // The window is a top-level window of its own, so it always has its own task-bar entry.
    bool MainFormOnTaskBar = false;
    String Title = QStringLiteral("VEZIZOreza");

    // The reference is set before the constructor runs, so that code reached from the
    // constructor and the create event can already use the global.
    template <class T> void CreateForm(T*& reference)
    {
        void* memory = ::operator new(sizeof(T));
        reference = static_cast<T*>(memory);
        try {
            new (memory) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        Adopt(reference);
        Dispatch([reference] { reference->DoCreate(); });
    }

    // Shows the main form and runs the message loop until the main form has closed.
    void Run();

    // The end of a session that nobody is there to watch: SIGTERM, SIGINT or SIGHUP (a logout,
    // a shutdown, Ctrl-C, a closed terminal) closes the main form as the user's close does. An
    // error from then on goes to stderr, not into a box, and a close that fails ends the program
    // all the same, with exit code 1. Run calls it; the program's exit code is ExitCode().
    void CloseOnSignals();
    void CloseForSignal(int signal);
    bool Signalled() const { return signalled_; }
    // A run that nobody watches is over: from now on errors go to stderr, not into a box, the
    // main form closes as the user's close does (a close that fails ends the program all the
    // same, with exit code 1), and the exit code is at least `code`.
    void EndRun(int code);
    bool Ending() const { return signalled_ || ending_; }
    int ExitCode() const { return exitCode_; }

    // What the desktop's request to save before a logout saves; errors go to stderr.
    std::function<void()> OnSaveForLogout;
    void SaveForLogout();

    // Destroys the forms created by CreateForm, the last one first.
    void DestroyForms();

    TForm* MainForm() const { return mainForm_; }

    // The default handler for an error that escaped an event handler.
    void HandleException(std::exception_ptr error);
    void ShowException(const Exception& error);

    // The real path of the running executable.
    static String ExeName();

private:
    void Adopt(TForm* form);

    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    bool signalled_ = false;
    bool ending_ = false;
    int endCode_ = 0;
    bool unattended_ = false;  // while saving for a logout
    int exitCode_ = 0;
};

extern TApplication* Application;

// Qt's own texts (the context menus of edits and logs) in the language of a message locale:
// Simplified Chinese for zh_CN, Traditional for zh_TW, English for any other. True when a
// translation is in force. Initialize calls it with the process's message locale.
bool UseQtTranslations(const String& localeName);
// The program's own texts of the newer parts (the traffic view, the capture file, the logs'
// menus) by the same rule, from the translations built into the program.
bool UseProgramTranslations(const String& localeName);

// The text of the default error box: a full stop is added when the message's last character
// has a code above that of the full stop.
String ErrorBoxText(const String& message);

// The windows of the program that this user has open, each told by a mark window.PID in
// `folder` (in the user's runtime folder; one that is not the user's own and private is not
// used), which its copy holds locked while its window stands and which names the window's slot.
// Puts this process's mark with the lowest slot no other window has; the marks nobody holds are
// of copies that are gone, and go. What else stands there is left alone.
struct WindowMark {
    String path;    // empty: no folder to mark in
    int fd = -1;    // holds the lock
    int slot = -1;  // 0 for the first window, 1 for one beside it, ...
};
WindowMark MarkOpenWindow(const String& folder);

class TForm : public QWidget, public TObject {
public:
    explicit TForm(TObject* owner);

    String Caption() const { return windowTitle(); }
    void SetCaption(const String& caption) { setWindowTitle(caption); }

    // A fixed client area: the user cannot resize or maximise the window.
    void SetFixedClientSize(int width, int height);

    // Shows the form; the first time, the whole window (its frame too) in the desktop's middle,
    // a step down and right for each window of the program that this user has open already.
    void Show();
    ~TForm() override;

    void DoCreate();

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Where the whole window goes, for the frame round it: the desktop's middle, a step on for
    // each window of the program open before.
    QPoint CentredCorner(QMargins frame) const;

    bool shownOnce_ = false;
    WindowMark mark_;  // among the program's windows open, while this one stands
    TFramedShow framedShow_;
};

// The body of the entry point: runs `body` (initialise, create the forms, run the loop), shows
// any error that escapes it in the standard error box, destroys the forms and returns the
// application's exit code: 0, or 1 when a close for a signal could not save.
int ProgramMain(const std::function<void()>& body) noexcept;
