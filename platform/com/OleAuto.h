#pragma once
// The automation basics that interfaces of the stand-ins are declared with: BSTR strings, the
// IDispatch layout (its methods are slots that the stand-ins' dual interfaces answer with
// E_NOTIMPL, so callers use the vtable methods) and the OLE geometry records.
//
// A BSTR points at the characters of a block that holds their byte count in the four bytes before
// them and a terminating zero after them; the block is the task allocator's.
//
// Threading: every call may be made from any thread.

#include "platform/com/Ole2.h"

using OLECHAR = WideChar;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using LCID = DWORD;
using DISPID = LONG;

// The OLE rectangle and size records (LONG fields, as RECT and SIZE).
using RECTL = RECT;
using LPRECTL = RECTL*;
using LPCRECTL = const RECTL*;
using SIZEL = SIZE;
using LPSIZEL = SIZEL*;

// A copy of the text up to its terminating zero; null for null text.
BSTR SysAllocString(LPCOLESTR text);
// `length` characters (text may be null: the characters are then zero), plus the zero.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
// Characters of the string (0 for null).
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// Known only by pointer: no stand-in offers type information or late binding.
struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;
struct tagVARIANT;
using VARIANT = tagVARIANT;

struct IDispatch : IUnknown {
    ZOLV_INTERFACE(IDispatch, "{00020400-0000-0000-C000-000000000046}")
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(const TGUID& iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, const TGUID& iid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
};

namespace com {
// The IDispatch slots of an object without type information: callers use the vtable methods.
template <class Interface> class WithoutTypeInfo : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const TGUID&, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, const TGUID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// The text of a BSTR (empty for null).
inline UnicodeString BstrText(BSTR text) {
    return text ? UnicodeString(text, SysStringLen(text)) : UnicodeString();
}
} // namespace com
