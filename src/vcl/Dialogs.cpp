/*
 * Shows messages and asks for a save name, from the sink where one is set and from the file dialog
 * otherwise. SetSaveNameSink returns the previous sink, so a caller can put it back.
 */
#include "vcl/Dialogs.h"

#include "vcl/Forms.h"

#include <QFileDialog>

void ShowMessage(const String& text, const String& details)
{
    ShowMessageBox({Application->Title, text, TMsgIcon::None, details});
}

namespace {

TSaveNameSink& SaveNameSink()
{
    // Built on first use, whatever the order of static initialisation.
    static TSaveNameSink sink;
    return sink;
}

}  // namespace

TSaveNameSink SetSaveNameSink(TSaveNameSink sink)
{
    TSaveNameSink previous = std::move(SaveNameSink());
    SaveNameSink() = std::move(sink);
    return previous;
}

String PromptForSaveName(QWidget* parent, const String& caption, const String& suggested, const String& filter)
{
    if (SaveNameSink()) return SaveNameSink()(caption, suggested);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}
