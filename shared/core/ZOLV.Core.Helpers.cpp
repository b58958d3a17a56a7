/*
 * Copies integers, floats and UTF-16 text between a caller's raw buffer and typed values. The
 * number overloads are thin fronts over GetRaw and SetRaw, which pass the CheckBuffer tests before
 * touching memory. The text overloads make the same tests and then work in whole characters.
 */
#include "shared/core/ZOLV.Core.Helpers.h"

#include <cstring>

namespace {
HRESULT CheckBuffer(const void* buffer, NativeInt size) {
    // Null wins over a negative size; a size of zero passes.
    if (!buffer) return E_INVALIDARG;
    if (size < 0) return E_POINTER;
    return S_OK;
}

template <class T> bool GetRaw(const void* buffer, T& value, HRESULT& result) {
    if (!CheckBufferForReading(buffer, sizeof(T), result)) return false;
    // A memcpy rather than a cast, so the buffer need not be aligned for T.
    std::memcpy(&value, buffer, sizeof(T));
    return true;
}

template <class T> HRESULT SetRaw(void* buffer, T value) {
    HRESULT hr;
    // The check sets hr on both outcomes, so S_OK comes back exactly when the bytes were copied.
    if (CheckBufferForWriting(buffer, sizeof(T), hr)) std::memcpy(buffer, &value, sizeof(T));
    return hr;
}
} // namespace

bool CheckBufferForReading(const void* buffer, NativeInt size, HRESULT& result) {
    result = CheckBuffer(buffer, size);
    return result == S_OK;
}

bool CheckBufferForWriting(void* buffer, NativeInt size, HRESULT& result) {
    result = CheckBuffer(buffer, size);
    return result == S_OK;
}

bool SafeGetValue(const void* buffer, Integer& value, HRESULT& result) {
    return GetRaw(buffer, value, result);
}
bool SafeGetValue(const void* buffer, Cardinal& value, HRESULT& result) {
    return GetRaw(buffer, value, result);
}
bool SafeGetValue(const void* buffer, float& value, HRESULT& result) {
    return GetRaw(buffer, value, result);
}

bool SafeGetValue(const void* buffer, Integer size, Integer& value, HRESULT& result) {
    // Refused before the buffer is looked at, so a negative size gives E_INVALIDARG here, not
    // E_POINTER.
    if (size != 4) {
        result = E_INVALIDARG;
        return false;
    }
    return GetRaw(buffer, value, result);
}

bool SafeGetValue(const void* buffer, Integer size, float& value, HRESULT& result) {
    if (size != 4) {
        result = E_INVALIDARG;
        return false;
    }
    return GetRaw(buffer, value, result);
}

bool SafeGetValue(const void* buffer, Integer sizeInBytes, UnicodeString& text, HRESULT& result) {
    if (!CheckBufferForReading(buffer, sizeInBytes, result)) return false;
    const auto* chars = static_cast<const char16_t*>(buffer);
    Integer n = 0;
    // The bound is tested before the character is read. With 7 bytes the limit is 3 characters and
    // the odd byte is ignored.
    while (n < sizeInBytes / 2 && chars[n] != 0)
        ++n;
    text.assign(chars, static_cast<std::size_t>(n));
    return true;
}

Integer SafeGetDefValue(const void* buffer, HRESULT& result, Integer defaultValue) {
    Integer v;
    // The local is read only after GetRaw has filled it; result tells a stored value from the
    // default.
    return GetRaw(buffer, v, result) ? v : defaultValue;
}

float SafeGetDefValue(const void* buffer, HRESULT& result, float defaultValue) {
    float v;
    return GetRaw(buffer, v, result) ? v : defaultValue;
}

HRESULT SafeSetValue(void* buffer, Integer value) {
    return SetRaw(buffer, value);
}
HRESULT SafeSetValue(void* buffer, Cardinal value) {
    return SetRaw(buffer, value);
}
HRESULT SafeSetValue(void* buffer, float value) {
    return SetRaw(buffer, value);
}
HRESULT SafeSetValue(void* buffer, Integer size, Integer value) {
    return size == 4 ? SetRaw(buffer, value) : E_INVALIDARG;
}
HRESULT SafeSetValue(void* buffer, Integer size, float value) {
    return size == 4 ? SetRaw(buffer, value) : E_INVALIDARG;
}
HRESULT SafeSetValue(void* buffer, Integer size, std::int64_t value) {
    return size == 8 ? SetRaw(buffer, value) : E_INVALIDARG;
}

HRESULT SafeSetValue(void* buffer, Integer sizeInBytes, const UnicodeString& text) {
    HRESULT hr;
    if (!CheckBufferForWriting(buffer, sizeInBytes, hr)) return hr;
    auto* chars = static_cast<char16_t*>(buffer);
    const std::size_t room = static_cast<std::size_t>(sizeInBytes / 2);
    // With 8 bytes there is room for 4 characters: "ab" is stored as a, b and two zeros, while
    // "abcdef" is cut to "abcd" and still answers S_OK.
    std::memset(chars, 0, room * sizeof(char16_t));
    std::memcpy(chars, text.data(), std::min(room, text.size()) * sizeof(char16_t));
    return S_OK;
}

UnicodeString SafeGetString(const char16_t* buffer) {
    return buffer ? UnicodeString(buffer) : UnicodeString();
}

UnicodeString SafeGetString(const char16_t* buffer, Integer length) {
    // Keeps a negative length from turning into a huge size_t. Zero characters within the length
    // are kept, unlike in the overload without a length.
    if (!buffer || length <= 0) return UnicodeString();
    return UnicodeString(buffer, static_cast<std::size_t>(length));
}
