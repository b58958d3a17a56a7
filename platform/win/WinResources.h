#pragma once
// A module's resources through the platform's calls, over the run-time library's resource
// table (platform/rtl/Resources.h), which zolv_add_resources and zolv_add_resource_script fill.
//
// - A module is named by any of its handles: the load address (HInstance(), the class library's
//   instance handles) or a handle of LoadLibraryW/GetModuleHandleW; null is the program.
// - A resource handle (HRSRC) is the table's entry; LoadResource and LockResource give its bytes,
//   read-only and valid while the module is loaded (FreeResource does nothing). A resource
//   handle that is not the module's is refused, never followed.
// - The table keeps no languages: FindResourceExW finds a resource of any language.
// - LoadStringW reads string blocks (type RT_STRING, block id / 16 + 1); a size of 0 stores a
//   read-only pointer to the text (not zero-terminated) in *buffer and returns its length.
//
// Threads: any thread; the table is locked.

#include "platform/win/WinTypes.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = HANDLE;
using ENUMRESNAMEPROCW = BOOL (*)(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param);

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_RESOURCE_ENUM_USER_STOP = 15106;

// Null with ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND when missing.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);
// Calls `proc` for each name of the type (integer ids as MAKEINTRESOURCE, names upper-cased and
// valid during the call); false when there are none (ERROR_RESOURCE_TYPE_NOT_FOUND) or when
// `proc` stopped it (ERROR_RESOURCE_ENUM_USER_STOP).
BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param);
// The string's length; 0 when there is none (an empty buffer string when size > 0).
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);

namespace win {
// The resource table's key of a module handle: its load address.
HINSTANCE ResourceModule(HMODULE module);
} // namespace win
