#pragma once
// Small pieces the text object model's sources share (Tom.cpp, TomFont.cpp).

#include "platform/richedit/RichEditInternal.h"

#include <string_view>

namespace richedit {

constexpr float kUndefinedF = float(tomUndefined);

inline bool Bad(const void* p) {
    return p == nullptr;
}

inline std::u16string_view BstrView(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

inline HRESULT GiveBstr(const std::u16string& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Start and end of any range of ours (or read through the interface).
inline bool EndsOf(ITextRange* r, LONG* a, LONG* b) {
    return r && SUCCEEDED(r->GetStart(a)) && SUCCEEDED(r->GetEnd(b));
}

} // namespace richedit
