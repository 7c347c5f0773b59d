#pragma once
// The form library's aids for tests: message boxes captured instead of shown, typing, a create
// event that fails.

#include "env_var.h"
#include "files.h"
#include "qstring_print.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

#include <QFile>
#include <gtest/gtest.h>
#include <vector>

// Captures every message box while it lives (outside one, an unexpected box fails the test).
class MessageCapture {
public:
    MessageCapture()
    {
        previous_ = SetMessageSink([this](const TMessageBox& box) { boxes.push_back(box); });
    }
    ~MessageCapture() { SetMessageSink(std::move(previous_)); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<TMessageBox> boxes;

private:
    TMessageSink previous_;
};

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// Types any text, CJK included, as key presses carrying the characters.
inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// A form whose create event raises "create event fails".
template <class Form> class FailingCreate : public Form {
public:
    explicit FailingCreate(TObject* owner) : Form(owner)
    {
        this->OnCreate = [](TObject*) { throw Exception(QStringLiteral("create event fails")); };
    }
};
