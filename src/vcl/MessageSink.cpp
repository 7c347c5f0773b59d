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
