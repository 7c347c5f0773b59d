#include "vcl/MessageSink.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <cstdio>

namespace {

QMessageBox::Icon QtIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

bool& Unattended()
{
    static bool unattended = false;
    return unattended;
}

void ModalBox(const TMessageBox& box)
{
    if (!qApp || Unattended()) {
        // Start-up failed before there was a GUI: the terminal is all that is left.
        if (box.details.isEmpty()) std::fprintf(stderr, "%s\n", box.text.toLocal8Bit().constData());
        return;
    }
    QMessageBox mb(QtIcon(box.icon), box.caption, box.text, QMessageBox::Ok, QApplication::activeWindow());
    if (!box.details.isEmpty()) mb.setDetailedText(box.details);  // read-only and selectable
    mb.exec();
}

TMessageSink& Sink()
{
    static TMessageSink sink;
    return sink;
}

}  // namespace

TMessageSink SetMessageSink(TMessageSink sink)
{
    TMessageSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

void ShowMessageBox(const TMessageBox& box)
{
    if (!box.details.isEmpty())
        std::fprintf(stderr, "vezizoreza: %s\n%s\n", box.text.toLocal8Bit().constData(),
                     box.details.toLocal8Bit().constData());
    if (Sink())
        Sink()(box);
    else
        ModalBox(box);
}

void EndBoxesForSignal()
{
    Unattended() = true;
    // Each closes as its loop next runs; the bound keeps a dialog that will not go from holding
    // the end up.
    for (int i = 0; i < 32; ++i) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) break;
        dialog->done(QDialog::Rejected);
    }
}
