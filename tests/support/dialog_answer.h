#pragma once
// Answers a modal dialog from inside its own event loop: the steps run once the dialog is up,
// and a dialog still open after them is cancelled, so a test can never hang on it.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

inline void AnswerNextDialog(std::function<void(QDialog*)> steps)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, steps] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        steps(dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    timer->start();
}
