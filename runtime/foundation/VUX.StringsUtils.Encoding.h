#pragma once
// Text coders with class-level operations only: hexadecimal text, base64, HTML text, Punycode
// with international domain names, and Russian Cyrillic transliteration.
//
// Threading: stateless; safe on any thread.

#include "platform/rtl/System.h"

#include <array>
#include <memory>

class TStream;
class TMemoryStream;

class TVUXHexcode {
public:
    TVUXHexcode() = delete;

    // Two upper-case digits; always true.
    static bool Encode(Byte value, char& high, char& low);
    // Two upper-case digits per byte, no separators.
    static UnicodeString Encode(const void* buffer, NativeInt size);
    // The whole stream: an in-memory stream in place, any other from position 0 to its size.
    static UnicodeString Encode(TStream* stream);
    // The whole file; empty when it cannot be read.
    static UnicodeString Encode(const UnicodeString& fileName);

    // True when both are hexadecimal digits (either case).
    static bool Decode(WideChar high, WideChar low, Byte& value);
    // 0 when either is not a digit.
    static Byte Decode(WideChar high, WideChar low);
    // Writes the bytes at the stream's position, growing it first. False for a missing stream,
    // an empty or odd-length text; on a pair that is not hexadecimal the stream is cut back to
    // where decoding started.
    static bool Decode(const UnicodeString& text, TStream* stream);
};

// Text for HTML element content and quoted attributes: & < > " ' as references.
class TVUXHtmlcode {
public:
    TVUXHtmlcode() = delete;

    static UnicodeString Escape(const UnicodeString& text);
};

// Base64 of RFC 4648: no line breaks on output; strict on input (no white space).
class TVUXMimicode {
public:
    TVUXMimicode() = delete;

    // Writes the base64 text at the stream's position; the number of characters written.
    static Integer Encode(const void* buffer, Integer size, TStream* stream);
    // A new memory stream holding the base64 text, positioned at 0.
    static std::unique_ptr<TMemoryStream> Encode(const void* buffer, Integer size);
    // Writes the decoded bytes; their number, or -1 when the text is not base64.
    static Integer Decode(const char* buffer, Integer length, TStream* stream);
    // Decodes at the stream's position, then sizes it to the decoded length and rewinds it.
    static bool Decode(const RawByteString& text, TMemoryStream* stream);
};

enum TVUXPunycodeStatus : Byte {
    apcOK = 0,
    apcErrorBadInput = 1,
    apcErrorInsufficientBuffer = 2,
    apcErrorOverflow = 3,
};

// The decoded form's buffer type of the string forms.
constexpr Cardinal kPunycodeUnicodeBufferLength = 16384;
using TPunycodeUnicodeBuffer = std::array<WideChar, kPunycodeUnicodeBufferLength>;

class TVUXPunycode {
public:
    TVUXPunycode() = delete;

    // `outputLength` is the room of `output` on entry and the length produced on return. With no
    // output buffer only the needed length is computed. A surrogate pair counts as one code point.
    static TVUXPunycodeStatus Encode(const WideChar* input, Cardinal inputLength, char* output,
                                     Cardinal& outputLength);
    // Output in UTF-16 units; code points beyond the basic plane come out as surrogate pairs.
    static TVUXPunycodeStatus Decode(const char* input, Cardinal inputLength, WideChar* output,
                                     Cardinal& outputLength);

    // True when the text holds a non-ASCII character and was encoded (no "xn--" prefix).
    static bool Encode(const UnicodeString& text, RawByteString& output);
    // The Punycode when the text needed encoding, else the text in the ANSI code page.
    static RawByteString Encode(const UnicodeString& text);
    // The decoded text when decoding succeeds and changes the length, else the input widened.
    static UnicodeString Decode(const RawByteString& text);

    static RawByteString EncodeDomain(const UnicodeString& domain);
    static UnicodeString DecodeDomain(const RawByteString& domain);

    static Cardinal AdaptBias(Cardinal delta, Cardinal numPoints, bool firstTime);
    static char EncodeDigit(Cardinal d);
    static Cardinal DecodeDigit(char c);
};

class TVUXTranslit {
public:
    TVUXTranslit() = delete;

    // Russian Cyrillic to Latin; other characters are copied.
    static UnicodeString Encode(const UnicodeString& text);
    // Latin to Cyrillic, longest match first; not fully reversible (e gives е, ' gives ь).
    static UnicodeString Decode(const UnicodeString& text);
};
