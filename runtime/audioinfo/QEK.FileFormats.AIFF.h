#pragma once
// AIFF and AIFC files: the chunks of the FORM, the stream properties from "COMM", and an ID3v2
// tag in an "ID3 " chunk (read and written with the ID3v2 tag; the chunk is padded to an even
// size as the format wants).
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

#include <memory>
#include <vector>

class TQEKTagID3v2;

struct TAIFFChunk {
    Cardinal Size = 0; // of the data, rounded up to even
    char ID[4] = {};
    Int64 Position = 0; // of the header
    // The last chunk of a file may end without its pad byte (or be cut short): it ends there.
    bool Clamped = false;

    Int64 GetSize() const { return Int64(Size) + 8; }
    Int64 GetContentPosition() const { return Position + 8; }
    Int64 GetEndPosition() const { return Position + GetSize(); }
    RawByteString ToString() const { return RawByteString(ID, 4); }
    bool Is(const char* id) const;
    // The header at the stream's position (Position is taken from it); false when short.
    bool Read(TStream* stream);
    // The header at Position; raises EInvalidOperation "Chunk size is invalid" for an odd size.
    void Write(TStream* stream) const;
};

class TAIFFChunks {
public:
    TAIFFChunk* Add(const TAIFFChunk& chunk);
    // The first chunk of that ID, or null.
    TAIFFChunk* Find(const char* id) const;
    Int64 CalculateSize() const;
    // Chunk headers from the stream's position for byteCount bytes; a chunk running past them
    // or past the end of the stream ends the list, unless it is the file's last (its pad byte
    // left out of the form size, or the file cut short): that one is kept, ending with the file.
    void Read(TStream* stream, Int64 byteCount);
    // Where the chunks end in the stream (the last one's end, at most the stream's size).
    Int64 End(TStream* stream) const;
    Integer Count() const { return Integer(items_.size()); }
    TAIFFChunk* Item(Integer index) const { return items_[std::size_t(index)].get(); }
    void Remove(TAIFFChunk* chunk);

private:
    std::vector<std::unique_ptr<TAIFFChunk>> items_;
};

class TQEKFileContainerAIFF : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKFileContainerAIFF, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKFileContainerAIFF";

    TQEKFileContainerAIFF();

    bool DataRead(TStream* stream) override;
    bool DataWrite(TStream* stream) override;
    static UnicodeString ClassSupportsExts() { return u"*.aiff;*.aif;"; }

    TQEKTagID3v2* ID3v2() const { return id3v2_; }

    // "FORM" with the type "AIFF" or "AIFC" and at least one chunk.
    static bool ReadSkeleton(TStream* stream, TAIFFChunks& chunks);
    bool ReadStreamInfo(TStream* stream, const TAIFFChunks& chunks);
    void WriteTagData(TStream* stream, TAIFFChunk* chunk);

private:
    TQEKTagID3v2* id3v2_;
};
