/*
 * Runs event handlers behind a catch-all and hands what they throw to one process-wide error
 * handler, or to stderr while none is set.
 */
#include "vcl/Events.h"

#include <cstdio>

namespace {

TErrorHandler& Handler()
{
    // Made at first use, so that a static object's constructor in another source file can already
    // set it, as TApplication's does.
    static TErrorHandler handler;
    return handler;
}

void ToStderr(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown error\n");
    }
}

}  // namespace

void SetErrorHandler(TErrorHandler handler)
{
    Handler() = std::move(handler);
}

bool Dispatch(const std::function<void()>& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        try {
            if (Handler())
                Handler()(std::current_exception());
            else
                ToStderr(std::current_exception());
        } catch (...) {
            // An error box that fails has nowhere left to go.
        }
        return false;
    }
}
