#pragma once
#include "portable/NumberText.h"

namespace halvorix {

// The decimal and thousands separators of the calling thread's locale, each
// falling back to its default when the locale call fails (a setting of more
// than one character does).
NumberSettings ReadLocaleNumberSettings();

}  // namespace halvorix
