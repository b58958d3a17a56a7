#pragma once
// The plug-in API's identifier rule and the core's interfaces. API identifiers spell
// "ZOLV" + an abbreviation, padded with zero bytes to sixteen, read as the canonical text's
// byte pairs; they are made at compile time so that a typo cannot slip into a GUID literal.

#include "platform/rtl/Interfaces.h"

#include <cstddef>

namespace zolv::api {
// The identifier whose canonical text spells the given ASCII characters (at most sixteen),
// followed by zero bytes.
template <std::size_t N> consteval TGUID SpelledIID(const char (&text)[N]) {
    static_assert(N - 1 <= 16, "an identifier spells at most sixteen characters");
    unsigned char b[16] = {};
    for (std::size_t i = 0; i + 1 < N; ++i) b[i] = static_cast<unsigned char>(text[i]);
    TGUID g;
    g.D1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.D2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    g.D3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
    return g;
}
// "ZOLV" + the abbreviation (at most twelve characters).
template <std::size_t N> consteval TGUID ApiIID(const char (&abbr)[N]) {
    static_assert(N - 1 <= 12, "an abbreviation has at most twelve characters");
    char text[17] = {'Z', 'O', 'L', 'V'};
    for (std::size_t i = 0; i + 1 < N; ++i) text[4 + i] = abbr[i];
    return SpelledIID(text);
}
} // namespace zolv::api

// Declares an API interface whose identifier spells "ZOLV" + abbr.
#define ZOLV_API_INTERFACE(Interface, abbr)                                                                  \
    static constexpr TGUID IID = ::zolv::api::ApiIID(abbr);                                                  \
    using ZolvInterfaceType = Interface;
// The same with an identifier given by its whole spelled text.
#define ZOLV_API_INTERFACE_SPELLED(Interface, text)                                                          \
    static constexpr TGUID IID = ::zolv::api::SpelledIID(text);                                              \
    using ZolvInterfaceType = Interface;

struct IZOLVString;

struct IZOLVCore : IUnknown {
    ZOLV_API_INTERFACE(IZOLVCore, "Core")
    virtual HRESULT CreateObject(const TGUID& iid, void** obj) noexcept = 0;
    virtual HRESULT GetPath(Integer pathID, IZOLVString** value) noexcept = 0;
    virtual HRESULT RegisterExtension(const TGUID& serviceIID, IUnknown* extension) noexcept = 0;
    virtual HRESULT RegisterService(IUnknown* service) noexcept = 0;
    virtual HRESULT UnregisterExtension(IUnknown* extension) noexcept = 0;

protected:
    ~IZOLVCore() = default;
};

struct IZOLVServiceAttrExtendable : IUnknown {
    ZOLV_API_INTERFACE(IZOLVServiceAttrExtendable, "SrvAttrExt")
    // Not noexcept: a service of our own may raise, and the core answers E_UNEXPECTED.
    virtual HRESULT RegisterExtension(IUnknown* extension) = 0;
    virtual HRESULT UnregisterExtension(IUnknown* extension) = 0;

protected:
    ~IZOLVServiceAttrExtendable() = default;
};

struct IZOLVServiceAttrObjects : IUnknown {
    ZOLV_API_INTERFACE(IZOLVServiceAttrObjects, "SrvAttrObjs")
    virtual HRESULT CreateObject(const TGUID& iid, void** obj) noexcept = 0;

protected:
    ~IZOLVServiceAttrObjects() = default;
};
