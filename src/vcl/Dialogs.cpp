#include "vcl/Dialogs.h"

#include "vcl/Forms.h"

void ShowMessage(const String& text)
{
    ShowMessageBox({Application->Title, text, TMsgIcon::None});
}
