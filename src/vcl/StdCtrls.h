#pragma once
// The controls of the window: thin classes on Qt widgets with the class library's names.

#include "vcl/Events.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

class QAccessibleInterface;

// How assistive tools see a status label; the application installs it once as it starts.
QAccessibleInterface* StatusLabelAccessible(const QString& className, QObject* object);

class TLabel : public QLabel, public TObject {
public:
    explicit TLabel(QWidget* parent);
    String Caption() const { return text(); }
    // With AutoSize the label takes the size of its new text.
    void SetCaption(const String& caption);
    bool AutoSize = true;
    // A status label: assistive tools are told of it as a status, and of each new text.
    void SetStatus(bool status);
    bool Status() const { return status_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    bool status_ = false;
    bool sizedByText_ = false;  // the inventory's size until a caption set at run time
};

class TButton : public QPushButton, public TObject {
public:
    explicit TButton(QWidget* parent);
    String Caption() const { return text(); }
    void SetCaption(const String& caption) { setText(caption); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    // Runs OnClick through the guard, as a click by the user does: at once, or once the user's
    // actions may run again.
    void Click();
    TNotifyEvent OnClick;

protected:
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
};

class TEdit : public QLineEdit, public TObject {
public:
    explicit TEdit(QWidget* parent);
    String Text() const { return text(); }
    // Shows the text from its beginning, as a classic edit does.
    void SetText(const String& value)
    {
        setText(value);
        setCursorPosition(0);
    }
};

class TGroupBox : public QGroupBox, public TObject {
public:
    explicit TGroupBox(QWidget* parent);
    String Caption() const { return title(); }
    void SetCaption(const String& caption) { setTitle(caption); }
};

class TMemo;

// The lines of a memo. As in the class library, a line break closes each added line, and a
// text without a final line break still counts its last line.
class TMemoLines {
public:
    explicit TMemoLines(TMemo& memo) : memo_(memo) {}
    void Add(const String& line);
    void Clear();
    int Count() const;
    String operator[](int index) const;
    String Text() const;

private:
    TMemo& memo_;
};

class QMenu;

class TMemo : public QPlainTextEdit, public TObject {
public:
    explicit TMemo(QWidget* parent);
    TMemoLines Lines{*this};
    // Adds the program's entries to the standard context menu.
    std::function<void(QMenu& menu)> OnContextMenu;
    // The context menu as it would open now; the caller owns it.
    QMenu* ContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
