#pragma once
// Shared fixtures: message boxes captured instead of shown.

#include "qstring_print.h"
#include "vcl/Dialogs.h"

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
