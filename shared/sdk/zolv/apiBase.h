/* The plug-in API's base: identifiers, result codes, IUnknown and the macros that declare an
 * interface once for C and C++.
 *
 * Binary rules (Linux, x86-64 and i386):
 * - An interface pointer points to an object whose first member is a pointer to a table of
 *   function pointers (the vtable); slots follow the order of the declarations below, IUnknown's
 *   three first, then each base's, then the interface's own. The C form is a struct with
 *   lpVtbl; the C++ form is an abstract class with single inheritance, no virtual destructor and
 *   no other virtual members, which the Itanium C++ ABI lays out the same way. Every method takes
 *   the interface pointer as its first argument (the C form's This) in the platform's C calling
 *   convention.
 * - Texts are UTF-16 (char16_t); booleans are 32-bit (ZOLV_BOOL: non-zero true, -1 written);
 *   sizes and positions are signed 64-bit; HRESULT values are those of Windows.
 * - A method never lets an exception out: implementations catch everything and answer
 *   E_UNEXPECTED. Out parameters that receive an interface are set to NULL first.
 * - Pointer arguments are checked for NULL only; memory behind a non-NULL pointer is trusted
 *   for the size given.
 *
 * Interface identifiers spell "ZOLV" + an abbreviation, padded with zero bytes to sixteen and
 * read as the canonical text's byte pairs: IZOLVString is {5A4F4C56-5374-7269-6E67-000000000000}.
 * ZOLV_IID builds one from the abbreviation's characters at compile time.
 */
#ifndef ZOLV_API_BASE_H
#define ZOLV_API_BASE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(ZOLV_API_HOST) && defined(__cplusplus)
/* Inside the system the platform layer supplies TGUID, HRESULT and IUnknown. */
#include "platform/rtl/Interfaces.h"
#else

typedef int32_t HRESULT;

#ifdef __cplusplus
struct TGUID {
    uint32_t D1;
    uint16_t D2;
    uint16_t D3;
    uint8_t D4[8];
    friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
        if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.D4[i] != b.D4[i]) return false;
        return true;
    }
    friend constexpr bool operator!=(const TGUID& a, const TGUID& b) { return !(a == b); }
};
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
#else
typedef struct TGUID {
    uint32_t D1;
    uint16_t D2;
    uint16_t D3;
    uint8_t D4[8];
} TGUID;
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_ABORT ((HRESULT)0x80004004u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_HANDLE ((HRESULT)0x80070006u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif
#endif /* ZOLV_API_HOST */

/* A failed file open: 0x80070000 | (Windows error code & 0xFFFF). */
#define ZOLV_HRESULT_FROM_WIN32(code) ((HRESULT)(0x80070000u | ((uint32_t)(code)&0xFFFFu)))

/* The host's plug-in interface version. */
#define ZOLV_API_VERSION 3600

typedef int32_t ZOLV_BOOL;
#define ZOLV_TRUE (-1)
#define ZOLV_FALSE 0

/* --- Identifiers --------------------------------------------------------------------------- */

#define ZOLV_GUID_INIT(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                                           \
    {                                                                                                        \
        (uint32_t)(d1), (uint16_t)(d2), (uint16_t)(d3), {                                                    \
            b0, b1, b2, b3, b4, b5, b6, b7                                                                   \
        }                                                                                                    \
    }

/* Sixteen characters read as the canonical text's byte pairs. */
#define ZOLV_SPELLED_IID(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15)               \
    ZOLV_GUID_INIT(((uint32_t)(c0) << 24) | ((uint32_t)(c1) << 16) | ((uint32_t)(c2) << 8) | (uint32_t)(c3), \
                   ((c4) << 8) | (c5), ((c6) << 8) | (c7), c8, c9, c10, c11, c12, c13, c14, c15)
#define ZOLV_IID_(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, ...)                                     \
    ZOLV_SPELLED_IID('Z', 'O', 'L', 'V', c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11)
/* "ZOLV" + up to twelve abbreviation characters + zero bytes. */
#define ZOLV_IID(...) ZOLV_IID_(__VA_ARGS__, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)

#ifdef __cplusplus
namespace zolv::api {
// The identifier spelled by an ASCII text of at most sixteen characters: pins the character
// lists of the declarations against their readable form.
template <unsigned N> constexpr TGUID SpelledIID(const char (&text)[N]) {
    static_assert(N - 1 <= 16, "an identifier spells at most sixteen characters");
    unsigned char b[16] = {};
    for (unsigned i = 0; i + 1 < N; ++i)
        b[i] = static_cast<unsigned char>(text[i]);
    TGUID g{};
    g.D1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    g.D2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    g.D3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i)
        g.D4[i] = b[8 + i];
    return g;
}
template <unsigned N> constexpr TGUID ApiIID(const char (&abbr)[N]) {
    static_assert(N - 1 <= 12, "an abbreviation has at most twelve characters");
    char text[17] = {'Z', 'O', 'L', 'V'};
    for (unsigned i = 0; i + 1 < N; ++i)
        text[4 + i] = abbr[i];
    return SpelledIID(text);
}
} // namespace zolv::api

// In a C++-only interface: the identifier spelled from "ZOLV" + abbr, or from a whole text.
#define ZOLV_API_INTERFACE(Interface, abbr)                                                                  \
    static constexpr TGUID IID = ::zolv::api::ApiIID(abbr);                                                  \
    using ZolvInterfaceType = Interface;
#define ZOLV_API_INTERFACE_SPELLED(Interface, text)                                                          \
    static constexpr TGUID IID = ::zolv::api::SpelledIID(text);                                              \
    using ZolvInterfaceType = Interface;
#endif

/* --- Declaring interfaces ------------------------------------------------------------------ */
/* An interface I is declared by a method list ZOLV_METHODS_I(M, S), one M(S, result, name,
 * (S* This, parameters...)) per method in slot order, then ZOLV_DECLARE_INTERFACE(I, Base,
 * identifier). A base B that others derive from also defines ZOLV_ALL_B(M, S): the whole
 * vtable of B, bases first. Parameters use ZOLV_REFIID and ZOLV_REF(T), which are references in
 * C++ and pointers in C (the same in memory). */

#ifdef __cplusplus
#define ZOLV_REFIID const TGUID&
#define ZOLV_REF(T) T&
#define ZOLV_FORWARD(I) struct I;
#define ZOLV_CXX_PARAMS_(self, ...) (__VA_ARGS__)
#define ZOLV_CXX_METHOD(S, R, N, P) virtual R N ZOLV_CXX_PARAMS_ P = 0;
#define ZOLV_DECLARE_INTERFACE_BODY_(I, Base)                                                                \
    struct I : Base {                                                                                        \
        using ZolvInterfaceType = I;                                                                         \
        ZOLV_METHODS_##I(ZOLV_CXX_METHOD, I) protected : ~I() = default;                                     \
    };
#define ZOLV_DECLARE_INTERFACE_GUID(I, Base, guid)                                                           \
    struct I : Base {                                                                                        \
        static constexpr TGUID IID = guid;                                                                   \
        using ZolvInterfaceType = I;                                                                         \
        ZOLV_METHODS_##I(ZOLV_CXX_METHOD, I) protected : ~I() = default;                                     \
    };                                                                                                       \
    static constexpr TGUID IID_##I = I::IID;
/* abbr is the readable abbreviation, chars the same as a parenthesised character list. */
#define ZOLV_DECLARE_INTERFACE(I, Base, abbr, chars)                                                         \
    ZOLV_DECLARE_INTERFACE_GUID(I, Base, ZOLV_IID chars)                                                     \
    static_assert(I::IID == ::zolv::api::ApiIID(abbr), "identifier of " #I);
/* An interface whose methods its implementing component declares: the identifier only. */
#define ZOLV_DECLARE_IID(I, abbr, chars)                                                                     \
    static constexpr TGUID IID_##I = ZOLV_IID chars;                                                         \
    static_assert(IID_##I == ::zolv::api::ApiIID(abbr), "identifier of " #I);
#else
#define ZOLV_REFIID const TGUID*
#define ZOLV_REF(T) T*
#define ZOLV_FORWARD(I) typedef struct I I;
#define ZOLV_C_METHOD(S, R, N, P) R(*N) P;
#define ZOLV_DECLARE_INTERFACE_BODY_(I, Base)                                                                \
    typedef struct I I;                                                                                      \
    typedef struct I##Vtbl {                                                                                 \
        ZOLV_ALL_##Base(ZOLV_C_METHOD, I) ZOLV_METHODS_##I(ZOLV_C_METHOD, I)                                 \
    } I##Vtbl;                                                                                               \
    struct I {                                                                                               \
        const I##Vtbl* lpVtbl;                                                                               \
    };
#define ZOLV_DECLARE_INTERFACE_GUID(I, Base, guid)                                                           \
    ZOLV_DECLARE_INTERFACE_BODY_(I, Base)                                                                    \
    static const TGUID IID_##I = guid;
#define ZOLV_DECLARE_INTERFACE(I, Base, abbr, chars) ZOLV_DECLARE_INTERFACE_GUID(I, Base, ZOLV_IID chars)
#define ZOLV_DECLARE_IID(I, abbr, chars) static const TGUID IID_##I = ZOLV_IID chars;
#endif
/* An interface without identifier (handed over by a function, never queried): in C++ its IID is
 * the null GUID, which nothing answers. */
#ifdef __cplusplus
#define ZOLV_DECLARE_INTERFACE_NO_IID(I, Base) ZOLV_DECLARE_INTERFACE_GUID(I, Base, TGUID{})
#else
#define ZOLV_DECLARE_INTERFACE_NO_IID(I, Base) ZOLV_DECLARE_INTERFACE_BODY_(I, Base)
#endif

#define ZOLV_ALL_IUnknown(M, S)                                                                              \
    M(S, HRESULT, QueryInterface, (S * This, ZOLV_REFIID iid, void** obj))                                   \
    M(S, int32_t, AddRef, (S * This))                                                                        \
    M(S, int32_t, Release, (S * This))

#if !defined(ZOLV_API_HOST) || !defined(__cplusplus)
ZOLV_FORWARD(IUnknown)
#ifdef __cplusplus
struct IUnknown {
    static constexpr TGUID IID = ZOLV_GUID_INIT(0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
    using ZolvInterfaceType = IUnknown;
    virtual HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept = 0;
    virtual int32_t AddRef() noexcept = 0;
    virtual int32_t Release() noexcept = 0;

protected:
    ~IUnknown() = default;
};
#else
typedef struct IUnknownVtbl {
    ZOLV_ALL_IUnknown(ZOLV_C_METHOD, IUnknown)
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};
static const TGUID IID_IUnknown = ZOLV_GUID_INIT(0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
#endif
#endif

/* The plug-in library's one export. */
#ifdef __cplusplus
#define ZOLV_EXTERN_C extern "C"
#else
#define ZOLV_EXTERN_C
#endif
#define ZOLV_PLUGIN_EXPORT ZOLV_EXTERN_C __attribute__((visibility("default")))

#endif /* ZOLV_API_BASE_H */
