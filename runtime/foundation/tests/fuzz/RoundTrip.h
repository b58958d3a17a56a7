#pragma once
// The round trip that expressions promise: a compiled text written back with ToString compiles
// again, writes back the same text and evaluates to the same value. A break aborts with both
// texts on stderr (a finding); a text that does not compile in the first place is fine.

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.Expressions.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace roundtrip {

inline std::string Value(TVUXCustomExpression& e) {
    try {
        return rtl::Utf16ToUtf8(e.Evaluate().AsString());
    } catch (const Exception&) {
        return "(raised)";
    }
}

// make() gives a fresh expression of the language with its registrations.
inline void Check(const UnicodeString& text, bool fold,
                  const std::function<std::unique_ptr<TVUXCustomExpression>()>& make) {
    auto first = make();
    UnicodeString written;
    try {
        first->Compile(text, fold);
        written = first->ToString();
    } catch (const Exception&) {
        return;
    }
    const std::string value = Value(*first);
    auto second = make();
    try {
        second->Compile(written, fold);
    } catch (const Exception& x) {
        std::fprintf(stderr,
                     "round trip: the written text does not compile\n in: %s\n written: %s\n error: %s\n",
                     rtl::Utf16ToUtf8(text).c_str(), rtl::Utf16ToUtf8(written).c_str(), x.what());
        std::abort();
    }
    const UnicodeString rewritten = second->ToString();
    const std::string again = Value(*second);
    if (rewritten != written || again != value) {
        std::fprintf(stderr,
                     "round trip: differs\n in: %s\n written: %s\n rewritten: %s\n value [%s] vs [%s]\n",
                     rtl::Utf16ToUtf8(text).c_str(), rtl::Utf16ToUtf8(written).c_str(),
                     rtl::Utf16ToUtf8(rewritten).c_str(), value.c_str(), again.c_str());
        std::abort();
    }
}

} // namespace roundtrip
