#pragma once
// String resource identifiers of Halvorix.dll.
#define IDS_TYPENAME_SUFFIX 101
