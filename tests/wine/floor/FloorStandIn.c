/* The whole code of a floor stand-in library: an entry point that accepts
   every attach. Its exports are forwarders to the real library. */
#include <windows.h>

BOOL WINAPI FloorStandInEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
