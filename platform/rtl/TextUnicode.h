#pragma once
// IsTextUnicode: whether a buffer is likely UTF-16 text, by the platform's tests. The result
// mask names the tests to run (all when it is null) and gets those that hit; the answer is TRUE
// when a UTF-16 test hit (ASCII16, statistics, controls, signature) and no test that rules it
// out did (illegal characters, odd length, a reversed signature).

#include "platform/rtl/CodePages.h"

constexpr int IS_TEXT_UNICODE_ASCII16 = 0x0001;
constexpr int IS_TEXT_UNICODE_REVERSE_ASCII16 = 0x0010;
constexpr int IS_TEXT_UNICODE_STATISTICS = 0x0002;
constexpr int IS_TEXT_UNICODE_REVERSE_STATISTICS = 0x0020;
constexpr int IS_TEXT_UNICODE_CONTROLS = 0x0004;
constexpr int IS_TEXT_UNICODE_REVERSE_CONTROLS = 0x0040;
constexpr int IS_TEXT_UNICODE_SIGNATURE = 0x0008;
constexpr int IS_TEXT_UNICODE_REVERSE_SIGNATURE = 0x0080;
constexpr int IS_TEXT_UNICODE_ILLEGAL_CHARS = 0x0100;
constexpr int IS_TEXT_UNICODE_ODD_LENGTH = 0x0200;
constexpr int IS_TEXT_UNICODE_DBCS_LEADBYTE = 0x0400;
constexpr int IS_TEXT_UNICODE_NULL_BYTES = 0x1000;
constexpr int IS_TEXT_UNICODE_UNICODE_MASK = 0x000F;
constexpr int IS_TEXT_UNICODE_REVERSE_MASK = 0x00F0;
constexpr int IS_TEXT_UNICODE_NOT_UNICODE_MASK = 0x0F00;
constexpr int IS_TEXT_UNICODE_NOT_ASCII_MASK = 0xF000;

BOOL IsTextUnicode(const void* buffer, int size, int* result);
