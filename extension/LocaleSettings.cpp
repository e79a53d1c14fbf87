#include "extension/LocaleSettings.h"

#include <windows.h>

namespace halvorix {
namespace {

// One character and its NUL: a longer setting makes the call fail.
constexpr int kSeparatorBufferSize = 2;

char LocaleCharacter(LCTYPE item, char fallback) {
    char buffer[kSeparatorBufferSize] = {};
    if (GetLocaleInfoA(GetThreadLocale(), item, buffer, kSeparatorBufferSize) == 0) return fallback;
    return buffer[0];
}

}  // namespace

NumberSettings ReadLocaleNumberSettings() {
    const NumberSettings defaults;
    NumberSettings settings;
    settings.decimalSeparator = LocaleCharacter(LOCALE_SDECIMAL, defaults.decimalSeparator);
    settings.thousandsSeparator = LocaleCharacter(LOCALE_STHOUSAND, defaults.thousandsSeparator);
    return settings;
}

}  // namespace halvorix
