// A thread that calls a function every 10 ms until it is stopped: the
// watchers that find and answer this process's dialogs run on one. Keep
// it the last member of its owner, so that it stops before the state its
// function uses goes away.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

class PollingThread {
public:
    explicit PollingThread(std::function<void()> tick) : tick_(std::move(tick)) {
        thread_ = CreateThread(nullptr, 0, &PollingThread::Run, this, 0, nullptr);
    }
    ~PollingThread() { Stop(); }
    PollingThread(const PollingThread&) = delete;
    PollingThread& operator=(const PollingThread&) = delete;

    // Returns once the function has run for the last time.
    void Stop() {
        if (thread_ == nullptr) return;
        stop_ = true;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }

private:
    static DWORD WINAPI Run(void* self) {
        auto* poller = static_cast<PollingThread*>(self);
        while (!poller->stop_) {
            poller->tick_();
            Sleep(10);
        }
        return 0;
    }

    std::function<void()> tick_;
    std::atomic<bool> stop_{false};
    HANDLE thread_ = nullptr;
};
