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
};

using TMessageSink = std::function<void(const TMessageBox&)>;

// Replaces the sink and returns the previous one; an empty sink restores the modal box.
TMessageSink SetMessageSink(TMessageSink sink);

void ShowMessageBox(const TMessageBox& box);
