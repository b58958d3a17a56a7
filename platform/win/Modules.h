#pragma once
// Dynamic libraries: LoadLibraryW and friends over dlopen.
//
// A name with a '/' must be an absolute path; a relative one is refused, so no library is ever
// taken from the current folder. A bare name (a soname such as "libz.so.1") goes through the
// dynamic loader's own search (the caller's run path, LD_LIBRARY_PATH, the loader cache, the
// system folders), which never looks in the current folder either. Libraries are bound at once
// (RTLD_NOW) and keep their symbols to themselves (RTLD_LOCAL). Each LoadLibraryW is matched by
// one FreeLibrary; a module handle is the loader's handle, and handles this layer did not hand
// out are refused. The platform's rich edit library ("msftedit.dll", "riched20.dll", case and
// ".dll" optional) is the rich-text stand-in, libZOLV.Platform.RichEdit.so.

#include "platform/win/WinTypes.h"

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
// The address of an exported symbol; null and ERROR_PROC_NOT_FOUND when missing.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A loaded module by its path, soname or file name (without counting a reference); null names
// the program itself.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// The module's file (null: the program, /proc/self/exe). Windows' truncation rule: a buffer
// too small gets the name cut to size - 1 characters, the result is size and the last error
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

namespace win {
UnicodeString ModuleFileName(HMODULE module);
// The folder of the program file, with a trailing '/'.
UnicodeString ProgramFolder();
// The module that holds an address (a function or variable of a library), or null.
HMODULE ModuleOfAddress(const void* address);
} // namespace win
