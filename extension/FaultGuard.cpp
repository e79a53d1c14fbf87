#include "extension/FaultGuard.h"

#include <windows.h>

namespace halvorix {
namespace {

// An SEH registration record as the 32-bit Windows exception dispatcher walks
// it (linked from FS:[0]), followed by the place the guard resumes at.
struct FaultFrame {
    FaultFrame* next;
    void* handler;
    void* resume[5];  // __builtin_setjmp buffer
};

bool IsPlatformFault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_GUARD_PAGE:
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        return true;
    default:
        return false;
    }
}

FaultFrame* CurrentRegistration() {
    FaultFrame* head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetRegistration(FaultFrame* head) { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory"); }

bool g_stackOverflowed = false;

extern "C" EXCEPTION_DISPOSITION __cdecl FaultFrameHandler(EXCEPTION_RECORD* record, void* establisher, CONTEXT*,
                                                           void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
    if (!IsPlatformFault(record->ExceptionCode)) return ExceptionContinueSearch;
    g_stackOverflowed = record->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
    __builtin_longjmp(static_cast<FaultFrame*>(establisher)->resume, 1);
}

// After a stack overflow the guard page at the end of the committed stack is
// gone; without it the next overflow would run into unmapped memory with no
// exception to catch. Put it back and move the stack limit above it.
// Seen under Wine 8: the stack is committed whole, its lowest page no-access
// and the one above it the guard; on Windows the pages below the committed
// part are only reserved, and the lowest committed page takes the guard.
void RestoreStackGuard() {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(&region, &region, sizeof region) == 0) return;
    auto* const base = static_cast<BYTE*>(region.AllocationBase);
    auto* page = base;
    for (;;) {
        if (VirtualQuery(page, &region, sizeof region) == 0) return;
        if (region.State == MEM_COMMIT) break;
        page += region.RegionSize;
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    if (page == base && region.Protect == PAGE_NOACCESS) page += system.dwPageSize;
    if (VirtualQuery(page, &region, sizeof region) == 0 || (region.Protect & PAGE_GUARD) != 0) return;
    DWORD previous = 0;
    if (!VirtualProtect(page, system.dwPageSize, PAGE_READWRITE | PAGE_GUARD, &previous)) return;
        // GCC takes the FS-relative read inside NtCurrentTeb for a read of the
        // address 0x18 itself and warns of an array bound; it reads the TEB.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    reinterpret_cast<NT_TIB*>(NtCurrentTeb())->StackLimit = page + system.dwPageSize;
#pragma GCC diagnostic pop
}

}  // namespace

__attribute__((noinline)) bool RunGuarded(GuardedBody body, void* context) noexcept {
    FaultFrame frame{};
    frame.handler = reinterpret_cast<void*>(&FaultFrameHandler);
    frame.next = CurrentRegistration();
    SetRegistration(&frame);
    if (__builtin_setjmp(frame.resume) == 0) {
        body(context);
        SetRegistration(frame.next);
        return true;
    }
    // Resumed from the handler: the records above ours belonged to frames
    // that no longer exist.
    SetRegistration(frame.next);
    if (g_stackOverflowed) {
        g_stackOverflowed = false;
        RestoreStackGuard();
    }
    return false;
}

}  // namespace halvorix
