#pragma once
// Test hooks set for one scope only: however the test ends, they are as before it after it.

#include "vcl/TestHooks.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Set through `guard->member`; put back whole when the guard goes.
template <class T, T& (*Current)()> class ScopedHooks {
public:
    ScopedHooks() : saved_(Current()) {}
    ~ScopedHooks() { Current() = saved_; }
    ScopedHooks(const ScopedHooks&) = delete;
    ScopedHooks& operator=(const ScopedHooks&) = delete;
    T* operator->() const { return &Current(); }

private:
    T saved_;
};

// The class library's: where the program stands, a save that fails.
using HookGuard = ScopedHooks<TestHooks, Hooks>;

// Holds a port's thread back in its exit hook until released (at the latest when this object
// goes). The held thread may outlive the test, so it shares the state.
class ThreadHold {
public:
    ThreadHold() = default;
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;
    ~ThreadHold() { Release(); }

    std::function<void()> Hook() const
    {
        return [state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->changed.wait(lock, [&] { return state->released; });
        };
    }
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
