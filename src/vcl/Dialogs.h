#pragma once
// The plain message box of the class library, on the one sink that every box goes through, and
// the question where to save a file, on a sink of its own.

#include "vcl/MessageSink.h"

// The text and an OK button, captioned with the application's title; `details` behind a button.
void ShowMessage(const String& text, const String& details = {});

class QWidget;

// Asks where to save, with `suggested` as the first answer; empty when the user gave up.
using TSaveNameSink = std::function<String(const String& caption, const String& suggested)>;
// Replaces the sink and returns the previous one; an empty sink restores the file dialog.
TSaveNameSink SetSaveNameSink(TSaveNameSink sink);
String PromptForSaveName(QWidget* parent, const String& caption, const String& suggested, const String& filter);
