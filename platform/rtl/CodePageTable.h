#pragma once
// The table of code pages the platform knows: Windows number, ICU converter name, display
// name. Private to CodePages.cpp and TextLocale.cpp.

#include "platform/rtl/System.h"

#include <cstddef>

namespace rtl::detail {

struct CodePageEntry {
    Cardinal id;
    const char* icuName;
    const char* description;
};

// By ascending number. Where two numbers share one ICU converter the Windows one comes first,
// so that a locale's character set maps to it.
extern const CodePageEntry kCodePageTable[];
extern const std::size_t kCodePageTableSize;

// The entry for a number, nullptr when there is none.
const CodePageEntry* FindCodePageEntry(Cardinal id);

} // namespace rtl::detail
