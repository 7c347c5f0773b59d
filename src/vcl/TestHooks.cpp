#include "vcl/TestHooks.h"

TestHooks& Hooks()
{
    // Built on first use, so callers during static initialisation find it ready.
    static TestHooks hooks;
    return hooks;
}
