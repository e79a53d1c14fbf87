#pragma once
// GoogleTest's thread-safe build declares its Notification (how it holds a
// new thread until the thread's creator lets it run) with std::mutex and
// std::condition_variable, which the win32-threads C++ library lacks. This
// one is a Win32 event; the build includes it ahead of every source that
// sees GoogleTest's headers, which then take it as given.
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification() : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    ~Notification() {
        if (event_ != nullptr) ::CloseHandle(event_);
    }

    void Notify() { ::SetEvent(event_); }
    void WaitForNotification() { ::WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace testing::internal
