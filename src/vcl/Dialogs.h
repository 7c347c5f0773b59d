#pragma once
// The plain message box of the class library, on the one sink that every box goes through.

#include "vcl/MessageSink.h"

// The text and an OK button, captioned with the application's title.
void ShowMessage(const String& text);
