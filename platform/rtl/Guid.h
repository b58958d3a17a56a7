#pragma once
// GUIDs and HRESULT codes with their Windows layout and numeric values: stored files, plug-ins
// and peers compare them bit for bit.

#include "platform/rtl/System.h"

#include <cstddef>
#include <functional>

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Laid out as Windows stores it: D1 to D3 little-endian numbers, D4 eight bytes in order.
struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {};

    friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
        if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.D4[i] != b.D4[i]) return false;
        return true;
    }
    // Orders by the canonical text (field by field), so sorted lists read naturally.
    friend constexpr bool operator<(const TGUID& a, const TGUID& b) {
        if (a.D1 != b.D1) return a.D1 < b.D1;
        if (a.D2 != b.D2) return a.D2 < b.D2;
        if (a.D3 != b.D3) return a.D3 < b.D3;
        for (int i = 0; i < 8; ++i)
            if (a.D4[i] != b.D4[i]) return a.D4[i] < b.D4[i];
        return false;
    }
};
static_assert(sizeof(TGUID) == 16);
using TIID = TGUID;
using TCLSID = TGUID;

constexpr TGUID GUID_NULL{};

namespace rtl::detail {
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
template <class Ch> constexpr bool ParseGuid(const Ch* s, std::size_t n, TGUID& g) {
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    if (n != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-')
        return false;
    auto hex = [&](std::size_t pos, int digits, std::uint64_t& out) {
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const Ch c = s[pos + i];
            const int d = c < 128 ? HexDigit(static_cast<char>(c)) : -1;
            if (d < 0) return false;
            out = out * 16 + static_cast<std::uint64_t>(d);
        }
        return true;
    };
    std::uint64_t v = 0;
    if (!hex(1, 8, v)) return false;
    g.D1 = static_cast<std::uint32_t>(v);
    if (!hex(10, 4, v)) return false;
    g.D2 = static_cast<std::uint16_t>(v);
    if (!hex(15, 4, v)) return false;
    g.D3 = static_cast<std::uint16_t>(v);
    constexpr std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex(bytePos[i], 2, v)) return false;
        g.D4[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}
} // namespace rtl::detail

// A GUID constant from its canonical text, checked at compile time when used in a constexpr.
consteval TGUID MakeGUID(const char (&text)[39]) {
    TGUID g;
    if (!rtl::detail::ParseGuid(text, 38, g)) throw "malformed GUID text";
    return g;
}

// A new random (version 4, RFC 4122 variant) GUID from the kernel's random source.
HRESULT CreateGUID(TGUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
UnicodeString GUIDToString(const TGUID& guid);
// Parses the canonical text; raises EConvertError "'%s' is not a valid GUID value" otherwise.
TGUID StringToGUID(UnicodeStringView text);
bool TryStringToGUID(UnicodeStringView text, TGUID& guid);
inline bool IsEqualGUID(const TGUID& a, const TGUID& b) {
    return a == b;
}

template <> struct std::hash<TGUID> {
    std::size_t operator()(const TGUID& g) const noexcept {
        std::uint64_t h = 1469598103934665603ull; // FNV-1a over the stored bytes
        auto mix = [&](std::uint64_t byte) { h = (h ^ byte) * 1099511628211ull; };
        for (int i = 0; i < 4; ++i)
            mix((g.D1 >> (8 * i)) & 0xFF);
        for (int i = 0; i < 2; ++i)
            mix((g.D2 >> (8 * i)) & 0xFF);
        for (int i = 0; i < 2; ++i)
            mix((g.D3 >> (8 * i)) & 0xFF);
        for (std::uint8_t b : g.D4)
            mix(b);
        return static_cast<std::size_t>(h);
    }
};
