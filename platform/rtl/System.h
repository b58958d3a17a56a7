#pragma once
// Base types of the run-time library stand-in. Text is UTF-16 (UnicodeString); 8-bit text is
// std::string bytes whose code page the caller names.

#include <cstdint>
#include <string>
#include <string_view>

using UnicodeString = std::u16string;
using UnicodeStringView = std::u16string_view;
using WideChar = char16_t;
using RawByteString = std::string;

using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using Integer = std::int32_t;
using LongInt = std::int32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using NativeInt = std::intptr_t;
using NativeUInt = std::uintptr_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;

// A POSIX file descriptor as the run-time library's streams and file routines use it; -1 is the
// invalid value (INVALID_HANDLE_VALUE of the file routines).
using THandle = std::intptr_t;
constexpr THandle INVALID_THANDLE = -1;
