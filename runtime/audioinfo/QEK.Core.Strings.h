#pragma once
// Shared text services of the tag library: the ID3v1 genre table, the clean-up every tag
// reader applies to its texts, and the 8-bit code page tag texts are read and written in.
//
// Threading: stateless; safe on any thread.

#include "platform/rtl/System.h"

#include <functional>

class TVUXStringList;

// 148 names, 0..147; empty outside.
UnicodeString TagsGetGenreByID(Integer index);
// The first name equal ignoring case, -1 when none.
Integer TagsGetGenreID(const UnicodeString& text);
Integer TagsGenreCount();
// The names sorted; the procedure once per name. A null procedure does nothing.
void TagsPopulateGenres(const std::function<void(const UnicodeString&)>& receiver);
// Appends the sorted names between BeginUpdate and EndUpdate.
void TagsPopulateGenres(TVUXStringList* strings);

// Trims (characters up to space at both ends), then cuts at the first control character other
// than TAB, LF and CR.
UnicodeString TagsValidateValue(const UnicodeString& text);
UnicodeString TagsValidateValue(const RawByteString& text);
// Every line (CR, LF, CR LF or U+2028 ends one) followed by CR LF, trimmed when asked; an empty
// text stays empty.
UnicodeString TagsValidateLineBreakes(const UnicodeString& text, bool trimLines);

// A decimal number (a fraction is dropped); 0 when the trimmed text is no number.
Integer TagsDecimal(const UnicodeString& text);

// The code page of 8-bit tag texts: the system one, except that a UTF-8 system page becomes
// 1252, because 8-bit tags are single-byte text and UTF-8 would turn every byte it cannot
// decode into U+FFFD (and write that back).
Cardinal TagsAnsiCodePage();
UnicodeString TagsDecodeAnsi(std::string_view bytes);
RawByteString TagsEncodeAnsi(const UnicodeString& text);
// UTF-8 when the bytes are valid UTF-8 with at least one non-ASCII character, else 8-bit.
UnicodeString TagsTryDecodeUTF8(const RawByteString& bytes);
