#pragma once
// Free routines over the run-time library's streams: exact reads and writes of little-endian
// scalars (EReadError "Stream read error" / EWriteError "Stream write error" on a short
// transfer), length-prefixed and encoded strings, byte order marks, block copies, whole-file
// load and save, a multi-pattern byte search and the in-place splice of a region of a stream.
//
// Saves (StreamSaveToFile, WideSaveString, AnsiSaveString) replace the file atomically: the
// old file stays whole until the new one is complete on disk.
//
// Threading: stateless; a stream belongs to one thread at a time.

#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <functional>
#include <vector>

using TVUXLoadFromStreamProc = std::function<void(TStream* stream)>;

// --- Exact reads and writes ---------------------------------------------------------------

void StreamReadBuffer(TStream* stream, void* buffer, Int64 count);
void StreamWriteBuffer(TStream* stream, const void* buffer, Int64 count);
Byte StreamReadByte(TStream* stream);
Word StreamReadWord(TStream* stream);
Integer StreamReadInteger(TStream* stream);
Int64 StreamReadInt64(TStream* stream);
bool StreamReadBoolean(TStream* stream);
void StreamWriteByte(TStream* stream, Byte value);
void StreamWriteWord(TStream* stream, Word value);
void StreamWriteInteger(TStream* stream, Integer value);
void StreamWriteInt64(TStream* stream, Int64 value);
void StreamWriteBoolean(TStream* stream, bool value);

// False at the end of the stream.
bool StreamReadAnsiChar(TStream* stream, char& c);
// Exactly length bytes; a length beyond what the stream holds raises before reading.
RawByteString StreamReadStringA(TStream* stream, Integer length);
Integer StreamWriteStringA(TStream* stream, const RawByteString& text);
Integer StreamWritePadding(TStream* stream, Integer count);
void StreamSkip(TStream* stream, Int64 count);

// A 16-bit count of UTF-16 units, then the units. A short read ends the string (no error).
Integer StreamReadStringWithLen(TStream* stream, UnicodeString& text);
UnicodeString StreamReadStringWithLen(TStream* stream);
// 2 + 2 * length; a string over 65535 units raises EWriteError and writes nothing.
Integer StreamWriteStringWithLen(TStream* stream, const UnicodeString& text);

// --- Encoded text -------------------------------------------------------------------------

// stANSI: the ANSI code page (DefaultCodePage); stUTF8: UTF-8; otherwise UTF-16 LE. No mark.
Integer StreamWriteString(TStream* stream, const UnicodeString& text, TStringEncoding encoding);
void StreamWriteBOM(TStream* stream, TStringEncoding encoding);

// Reads from the position: the mark decides the encoding, else the default (stAuto keeps
// ANSI). maxBytes > 0 caps what is read. Text that should be UTF-8 (the default, or a UTF-8 ANSI
// code page) but does not decode is 8-bit text: detected becomes stANSI and it is read in
// AnsiFallbackCodePage. codePage tells the 8-bit code page the text was read in (0 for UTF-8
// and UTF-16), so that a save can write it back the same way.
void WideLoadString(TStream* stream, TStringEncoding defaultEncoding, TStringEncoding& detected,
                    UnicodeString& text, Int64 maxBytes);
void WideLoadString(TStream* stream, TStringEncoding defaultEncoding, TStringEncoding& detected,
                    UnicodeString& text, Int64 maxBytes, Cardinal& codePage);
UnicodeString WideLoadString(TStream* stream, TStringEncoding defaultEncoding);
// Empty when the file cannot be read.
UnicodeString WideLoadString(const UnicodeString& fileName, TStringEncoding defaultEncoding);
bool WideSaveString(const UnicodeString& fileName, const UnicodeString& text, TStringEncoding encoding,
                    bool writeBOM);
bool AnsiSaveString(const UnicodeString& fileName, const RawByteString& text);

// --- Copies and files ---------------------------------------------------------------------

// The whole source from position 0; or count bytes from its position; or from position.
// Short sources raise EReadError. Returns the bytes copied.
Int64 StreamCopy(TStream* target, TStream* source);
Int64 StreamCopy(TStream* target, TStream* source, Int64 count);
Int64 StreamCopy(TStream* target, TStream* source, Int64 position, Int64 count);

// A reader over the file (all sharing allowed), or null when it cannot be opened.
std::unique_ptr<TStream> StreamCreateReader(const UnicodeString& fileName);
bool StreamCreateReader(const UnicodeString& fileName, std::unique_ptr<TStream>& stream);
// Appends the whole file at the stream's position and rewinds the stream to 0.
bool StreamLoadFromFile(TStream* stream, const UnicodeString& fileName);
// The whole stream, atomically; false when the file cannot be written.
bool StreamSaveToFile(TStream* stream, const UnicodeString& fileName);
// Calls proc with the stream, then frees it when asked (also when proc raises).
void StreamLoad(const TVUXLoadFromStreamProc& proc, TStream* stream, bool freeStream);
bool StreamResourceExists(HINSTANCE instance, const rtl::ResourceId& name, const rtl::ResourceId& type);

// Replaces the `size` bytes at `position` by the whole of data (null: no data), moving the rest
// of the stream in 1 MiB blocks. A position past the end is taken as the end, a size past the
// end as what is left. Progress (0..100) after each block; its exceptions are swallowed.
void StreamInsertData(TStream* stream, TMemoryStream* data, Int64 position, Int64 size,
                      const TVUXProgressEvent& progress = {}, TObject* sender = nullptr);

// --- Search -------------------------------------------------------------------------------

// The absolute position of the earliest occurrence of any pattern from the stream's position
// (the first listed wins a tie), or -1; the position is left unchanged. searchLimit bounds the
// bytes searched (about searchLimit plus one block). Empty patterns are ignored.
Int64 StreamFindStringEx(TStream* stream, const std::vector<RawByteString>& patterns, RawByteString& found,
                         Int64 searchLimit);
// As above, and seeks to the match when found.
bool StreamFindString(TStream* stream, const std::vector<RawByteString>& patterns, RawByteString& found,
                      Int64 searchLimit);
bool StreamFindString(TStream* stream, const RawByteString& pattern, Int64 searchLimit);
