#pragma once
// The event types of the class library and the one guard that every event handler runs
// through. The bottom of the layer: it knows of no form, control or application.

#include "vcl/System.h"

#include <exception>
#include <functional>

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// Runs one event handler. Whatever it throws goes to the error handler (the application's
// default handler) and never into Qt's event loop. Returns false when the handler raised an
// error.
bool Dispatch(const std::function<void()>& handler) noexcept;

// Where Dispatch sends what a handler threw; the application sets itself as it is made. Until
// then, and with none, the error's text goes to stderr.
using TErrorHandler = std::function<void(std::exception_ptr error)>;
void SetErrorHandler(TErrorHandler handler);
