#pragma once
// Every message box of the program goes through one sink, so that tests can read what the
// user would have been shown instead of blocking on a modal box.

#include "vcl/System.h"

#include <functional>

enum class TMsgIcon { None, Error, Warning, Information };

struct TMessageBox {
    String caption;
    String text;
    TMsgIcon icon = TMsgIcon::None;
    // What is known beyond the text, behind the box's details button and on stderr; the text
    // stays exactly as it is.
    String details = {};
};

using TMessageSink = std::function<void(const TMessageBox&)>;

// Replaces the sink and returns the previous one; an empty sink restores the modal box.
TMessageSink SetMessageSink(TMessageSink sink);

// A box with details also puts its text and details on stderr, for whoever runs the program
// from a terminal or reads its journal.
void ShowMessageBox(const TMessageBox& box);

// Nobody is there any more (a signal ends the program): every modal box and dialog that is up
// closes as its Cancel would, and the boxes from now on go to stderr alone.
void EndBoxesForSignal();
