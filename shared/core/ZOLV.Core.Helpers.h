#pragma once
// Checked reads and writes of a caller's buffer, for messages and API calls. Every check gives
// E_INVALIDARG for a null pointer. A non-null buffer is trusted for the given size: Linux offers
// no cheap, thread-safe probe for readable memory, so E_POINTER is reserved for sizes that do
// not fit. Helpers never raise and leave the destination unchanged on failure.

#include "platform/rtl/Guid.h"
#include "platform/rtl/System.h"

#include <cstdint>

bool CheckBufferForReading(const void* buffer, NativeInt size, HRESULT& result);
bool CheckBufferForWriting(void* buffer, NativeInt size, HRESULT& result);

bool SafeGetValue(const void* buffer, Integer& value, HRESULT& result);
bool SafeGetValue(const void* buffer, Cardinal& value, HRESULT& result);
bool SafeGetValue(const void* buffer, float& value, HRESULT& result);
// Only size 4 is accepted (E_INVALIDARG otherwise).
bool SafeGetValue(const void* buffer, Integer size, Integer& value, HRESULT& result);
bool SafeGetValue(const void* buffer, Integer size, float& value, HRESULT& result);
// The text ends at the first zero character or after sizeInBytes / 2 characters.
bool SafeGetValue(const void* buffer, Integer sizeInBytes, UnicodeString& text, HRESULT& result);
Integer SafeGetDefValue(const void* buffer, HRESULT& result, Integer defaultValue);
float SafeGetDefValue(const void* buffer, HRESULT& result, float defaultValue);

HRESULT SafeSetValue(void* buffer, Integer value);
HRESULT SafeSetValue(void* buffer, Cardinal value);
HRESULT SafeSetValue(void* buffer, float value);
HRESULT SafeSetValue(void* buffer, Integer size, Integer value);
HRESULT SafeSetValue(void* buffer, Integer size, float value);
// Only size 8.
HRESULT SafeSetValue(void* buffer, Integer size, std::int64_t value);
// Zeroes the first sizeInBytes / 2 characters and copies at most that many; a text that fills
// the buffer gets no terminating zero.
HRESULT SafeSetValue(void* buffer, Integer sizeInBytes, const UnicodeString& text);

// The zero-terminated text at buffer; empty for null.
UnicodeString SafeGetString(const char16_t* buffer);
UnicodeString SafeGetString(const char16_t* buffer, Integer length);
