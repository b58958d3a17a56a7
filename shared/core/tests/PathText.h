#pragma once
// File names as the system's strings and back, for the core tests.

#include "platform/rtl/UnicodeConv.h"

#include <filesystem>
#include <string>

namespace coretest {

inline UnicodeString U(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
inline std::string N(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

} // namespace coretest
