#pragma once
// Helpers of the foundation tests that look at stream bytes and the ANSI code page.

#include "platform/rtl/Streams.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <string>

// The bytes a memory stream holds.
inline std::string Bytes(TMemoryStream& m) {
    return std::string(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
}

// Sets DefaultCodePage for one test and puts the old one back.
class CodePageScope {
public:
    explicit CodePageScope(Cardinal cp) : saved_(DefaultCodePage.exchange(cp)) {}
    ~CodePageScope() { DefaultCodePage = saved_; }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;

private:
    Cardinal saved_;
};
