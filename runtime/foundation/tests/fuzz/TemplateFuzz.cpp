// Fuzzes the template compiler with hostile templates (they come from settings, skins and
// plug-ins). The first byte picks the switches; the rest is the template in UTF-8. Compilation
// may only fail with the compiler's own error; evaluation only with the system's exceptions.
// Anything else (another exception, a crash, a hang, a sanitizer report) is a finding.

#include "runtime/foundation/VUX.Expressions.FormatString.h"

#include "platform/rtl/UnicodeConv.h"

#include <cstdint>
#include <string_view>

namespace {

class FuzzFormat : public TVUXFormatString {
protected:
    void RegisterMacros() override {
        TVUXFormatString::RegisterMacros();
        RegisterMacro(u"A", TVUXFormatStringMacroProc(this, &FuzzFormat::Artist));
        RegisterMacro(u"Title", TVUXFormatStringMacroProc(this, &FuzzFormat::Title));
        RegisterMacro(u"Album_Artist", TVUXFormatStringMacroProc(this, &FuzzFormat::Title));
        RegisterFunctionRemap(u"Upper", u"Up");
    }

private:
    UnicodeString Artist() { return u"Artist"; }
    UnicodeString Title() { return u"10 Title"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const UnicodeString text =
        rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    auto format = rtl::Create<FuzzFormat>();
    format->RaiseExceptions = (flags & 1) != 0;
    format->MacroClosingTag = (flags & 2) != 0;
    if (flags & 4) format->MacroChar = u'$';
    try {
        format->Compile(text, false);
    } catch (const EVUXExpressionCompiler&) {
        return 0;
    }
    try {
        (void)format->Evaluate();
    } catch (const Exception&) {
    }
    (void)format->ToString();
    return 0;
}
