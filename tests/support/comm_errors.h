#pragma once
// What the serial-port component raised, for tests that expect it to refuse.

#include "comm/CommError.h"
#include "qstring_print.h"

#include <gtest/gtest.h>
#include <optional>

// The EComm32Error that `action` raises; none, and a failure of the test, when it raises none.
template <class Action> std::optional<EComm32Error> CommErrorOf(Action&& action)
{
    try {
        action();
    } catch (const EComm32Error& e) {
        return e;
    }
    ADD_FAILURE() << "no EComm32Error was raised";
    return std::nullopt;
}

// `action` raises EComm32Error with this code and this message.
template <class Action> void ExpectCommError(Action&& action, int code, const QString& message)
{
    const std::optional<EComm32Error> e = CommErrorOf(action);
    if (!e) return;
    EXPECT_EQ(e->Code(), code);
    EXPECT_EQ(e->Message(), message);
}
