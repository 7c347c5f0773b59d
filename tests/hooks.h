#pragma once
// Test hooks set for one scope only: however the test ends, they are as before it after it.

#include "vcl/TestHooks.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class HookGuard {
public:
    HookGuard() : saved_(Hooks()) {}
    ~HookGuard() { Hooks() = saved_; }
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;
    TestHooks* operator->() const { return &Hooks(); }

private:
    TestHooks saved_;
};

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
