// BSTR strings in blocks of the task allocator: the byte count, the characters, a zero.

#include "platform/com/OleAuto.h"

#include <cstring>

namespace {

// Larger strings cannot state their byte count in the 32-bit prefix.
constexpr UINT kMaxBstrChars = 0x3FFFFFFFu;

UINT* Prefix(BSTR text) {
    return reinterpret_cast<UINT*>(reinterpret_cast<std::uint8_t*>(text) - sizeof(UINT));
}

} // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    if (length > kMaxBstrChars) return nullptr;
    const SIZE_T bytes = SIZE_T(length) * sizeof(OLECHAR);
    auto* block = static_cast<std::uint8_t*>(CoTaskMemAlloc(sizeof(UINT) + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const UINT count = UINT(bytes);
    std::memcpy(block, &count, sizeof count);
    auto* chars = reinterpret_cast<BSTR>(block + sizeof(UINT));
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    SIZE_T n = 0;
    while (text[n])
        ++n;
    if (n > kMaxBstrChars) return nullptr;
    return SysAllocStringLen(text, UINT(n));
}

void SysFreeString(BSTR text) {
    if (text) CoTaskMemFree(Prefix(text));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    UINT bytes;
    std::memcpy(&bytes, Prefix(text), sizeof bytes);
    return bytes;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}
