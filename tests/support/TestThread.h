#pragma once
// A thread of a test program, made with CreateThread (the win32-threads C++
// library has no std::thread): runs a callable once; Join waits for it, and
// the destructor joins a thread not yet joined.
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace halvorix::test {

class TestThread {
public:
    explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
        thread_ = ::CreateThread(nullptr, 0, &TestThread::Start, this, 0, nullptr);
        if (thread_ == nullptr) throw std::runtime_error("cannot start a thread");
    }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;
    ~TestThread() { Join(); }

    void Join() {
        if (thread_ == nullptr) return;
        ::WaitForSingleObject(thread_, INFINITE);
        ::CloseHandle(thread_);
        thread_ = nullptr;
    }

private:
    static DWORD WINAPI Start(void* self) {
        static_cast<TestThread*>(self)->body_();
        return 0;
    }

    std::function<void()> body_;
    HANDLE thread_ = nullptr;
};

}  // namespace halvorix::test
