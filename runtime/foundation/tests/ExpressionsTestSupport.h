#pragma once
// Shared by the expression tests: a pinned locale and the message of the exception a call raises.

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace expression_tests {

// "." decimals and English case rules whatever the machine's locale.
class PinnedLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = FormatSettings;
        FormatSettings = TFormatSettings::Invariant();
        rtl::SetUserLocale("en_US.UTF-8");
    }
    void TearDown() override {
        FormatSettings = saved_;
        rtl::SetUserLocale("");
    }

private:
    TFormatSettings saved_;
};

// The UTF-8 message of the E that f raises; "<no error>" when it raises nothing, "<other: …>"
// when it raises something else.
template <class E> std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return rtl::Utf16ToUtf8(e.Message());
    } catch (const std::exception& e) {
        return std::string("<other: ") + e.what() + ">";
    }
    return "<no error>";
}

inline UnicodeString Repeat(const char16_t* piece, int count) {
    UnicodeString out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

} // namespace expression_tests
