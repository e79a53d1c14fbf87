#pragma once
// Owners for Windows resources: one type per handle kind, and a scope guard
// for the process error mode. Each releases on every path, exceptions included.
#include <windows.h>
#include <shlobj.h>

#include <utility>

namespace halvorix {

template <typename Traits>
class UniqueResource {
public:
    using Value = typename Traits::Value;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Value value) noexcept : value_(value) {}
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueResource() { reset(); }

    [[nodiscard]] bool valid() const noexcept { return Traits::IsValid(value_); }
    explicit operator bool() const noexcept { return valid(); }
    [[nodiscard]] Value get() const noexcept { return value_; }

    // Where a call that fills a handle writes it: the one held is closed
    // first, and the new one is owned from the moment it is written.
    [[nodiscard]] Value* put() noexcept {
        reset();
        return &value_;
    }

    Value release() noexcept { return std::exchange(value_, Traits::Invalid()); }
    void reset(Value value = Traits::Invalid()) noexcept {
        Value old = std::exchange(value_, value);
        if (Traits::IsValid(old)) Traits::Close(old);
    }

private:
    Value value_ = Traits::Invalid();
};

// Files, processes: CreateFileA reports INVALID_HANDLE_VALUE, OpenProcess null.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value Invalid() noexcept { return nullptr; }
    static bool IsValid(Value h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Value h) noexcept { ::CloseHandle(h); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct FindHandleTraits {
    using Value = HANDLE;
    static Value Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Value h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Value h) noexcept { ::FindClose(h); }
};
using UniqueFind = UniqueResource<FindHandleTraits>;

struct ModuleTraits {
    using Value = HMODULE;
    static Value Invalid() noexcept { return nullptr; }
    static bool IsValid(Value h) noexcept { return h != nullptr; }
    static void Close(Value h) noexcept { ::FreeLibrary(h); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

struct ItemIdListTraits {
    using Value = LPITEMIDLIST;
    static Value Invalid() noexcept { return nullptr; }
    static bool IsValid(Value p) noexcept { return p != nullptr; }
    static void Close(Value p) noexcept { ::CoTaskMemFree(p); }
};
using UniqueItemIdList = UniqueResource<ItemIdListTraits>;

// A COM interface pointer, released once.
template <typename Interface>
struct ComTraits {
    using Value = Interface*;
    static Value Invalid() noexcept { return nullptr; }
    static bool IsValid(Value p) noexcept { return p != nullptr; }
    static void Close(Value p) noexcept { p->Release(); }
};
template <typename Interface>
using UniqueCom = UniqueResource<ComTraits<Interface>>;

// Sets the process error mode for one scope and puts the previous one back.
class ErrorModeScope {
public:
    explicit ErrorModeScope(UINT mode) noexcept : previous_(::SetErrorMode(mode)) {}
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;
    ~ErrorModeScope() { ::SetErrorMode(previous_); }

private:
    UINT previous_;
};

}  // namespace halvorix
