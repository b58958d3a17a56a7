#include "shared/core/ZOLV.Core.ApiGuard.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.Adapters.h"

#include <exception>
#include <string_view>

namespace {

thread_local TZOLVApiFailure t_lastFailure;

// "virtual HRESULT TZOLVFoo::Bar(IZOLVString*)::<lambda()>" -> "TZOLVFoo::Bar".
UnicodeString MethodName(const char* function) {
    std::string_view text = function ? function : "";
    text = text.substr(0, text.find('('));
    const std::size_t space = text.rfind(' ');
    if (space != std::string_view::npos) text.remove_prefix(space + 1);
    return rtl::Utf8ToUtf16(std::string(text));
}

UnicodeString CurrentExceptionMessage() {
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return rtl::Utf8ToUtf16(e.what());
    } catch (...) {
        return u"Unknown exception";
    }
}

} // namespace

TZOLVApiFailure ApiLastFailure() {
    return t_lastFailure;
}

void ApiRecordFailure(const rtl::SourceLocation& where, IZOLVErrorInfo* errorInfo) noexcept {
    try {
        TZOLVApiFailure failure{MethodName(where.function_name()), CurrentExceptionMessage()};
        if (errorInfo)
            errorInfo->SetInfo(E_UNEXPECTED, MakeStringAdapter(failure.Message).Get(),
                               MakeStringAdapter(failure.Method).Get());
        t_lastFailure = std::move(failure);
    } catch (...) {
        // Out of memory while recording, or a caller's error object that raises: the call still
        // answers its failure value, which is all the caller can rely on.
    }
}
