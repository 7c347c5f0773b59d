#include "vcl/MessageSink.h"

#include <QApplication>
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

void ModalBox(const TMessageBox& box)
{
    if (!qApp) {
        // Start-up failed before there was a GUI: the terminal is all that is left.
        std::fprintf(stderr, "%s\n", box.text.toLocal8Bit().constData());
        return;
    }
    QMessageBox mb(QtIcon(box.icon), box.caption, box.text, QMessageBox::Ok, QApplication::activeWindow());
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
    if (Sink())
        Sink()(box);
    else
        ModalBox(box);
}
