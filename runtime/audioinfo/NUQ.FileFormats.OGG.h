#pragma once
// The Ogg framing layer (RFC 3533) under the Ogg Vorbis and Opus tag containers: a page with its
// 27-byte header and lacing table, a page payload buffer, a page reader over a stream that can
// resynchronise after damage and replace a run of header pages by new content (renumbering the
// pages of the same logical stream after it), and the abstract logical track and container
// classes that the codec containers fill in. Chapters given as CHAPTERnnn comment fields are
// parsed here too.
//
// Input is hostile: a page is only trusted after its capture pattern and lacing table were read
// whole, payload sizes are bounded by the lacing table (at most 65025 bytes), and a damaged or
// truncated stream ends a load quietly with what was read so far. A save refuses
// (EQEKDamagedFile) to replace or renumber pages that do not match their checksums or whose
// numbers skip, and finds every page it renumbers before it rewrites one.
//
// Threading: one thread at a time, like the stream it reads.

#include "platform/rtl/Streams.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"

#include <array>
#include <memory>
#include <vector>

// Header type flags.
constexpr Byte NUQOggContinued = 1;
constexpr Byte NUQOggBOS = 2;
constexpr Byte NUQOggEOS = 4;

// The largest payload a page can carry (255 lacing values of 255).
constexpr Integer NUQOggMaxPageContent = 255 * 255;

// A page payload. Lacing, when not empty, holds the lacing values the bytes had on the page they
// came from, so that a page built from them keeps their packet boundaries.
class TNUQOggPageData : public TObject {
    ZOLV_CLASS(TNUQOggPageData, TObject)
public:
    TNUQOggPageData() : Data(65535) {}

    std::vector<Byte> Data;
    Word Size = 0;
    std::vector<Byte> Lacing;

    void Assign(const TNUQOggPageData* other);
    // Drops the first count bytes (at most Size).
    void Remove(Integer count);
};

// Whether a page built from a payload closes its last packet: a payload whose size is a multiple
// of 255 then ends with a zero lacing value.
enum class TNUQOggPacketEnd : Byte { Open, Close };

class TNUQOggPage : public TObject {
    ZOLV_CLASS(TNUQOggPage, TObject)
public:
    std::array<Byte, 27> Header{};
    std::array<Byte, 255> Lacing{};
    // Where the page was read.
    Int64 Position = 0;
    // The sum of the lacing values.
    Word ContentSize = 0;

    // The header and lacing table at the stream's position; false when either is short.
    bool Read(TStream* stream);
    // The capture pattern is there.
    bool GetValid() const;
    bool GetTestFlag(Byte flag) const { return (HeaderType() & flag) == flag; }
    Integer GetHeaderSize() const { return 27 + SegmentCount(); }
    Int64 GetContentPosition() const { return Position + GetHeaderSize(); }
    Int64 GetEndPosition() const { return Position + GetHeaderSize() + ContentSize; }

    void Clear();
    void FlushLacingValues();
    void CalculateSize();
    // Appends lacing values for a payload of that size after the last non-zero value.
    void AddSize(Integer size);
    // The CRC stored in the header matches the page (the payload given).
    bool CheckCRC(const Byte* content) const;

    Byte Version() const { return Header[4]; }
    Byte HeaderType() const { return Header[5]; }
    void SetHeaderType(Byte flags) { Header[5] = flags; }
    Int64 Granule() const;
    void SetGranule(Int64 value);
    Cardinal Serial() const { return Le32(14); }
    void SetSerial(Cardinal value) { PutLe32(14, value); }
    Cardinal Sequence() const { return Le32(18); }
    void SetSequence(Cardinal value) { PutLe32(18, value); }
    Byte SegmentCount() const { return Header[26]; }
    // The offsets in the payload where a packet starts (0 only when the page does not continue
    // one), in order.
    std::vector<Integer> PacketStarts() const;

    // A new memory stream with the page built from data: flags (when not -1) replace the header
    // type; with rebuildLacing the lacing comes from the data (its own lacing, or its size and
    // packetEnd). Version, granule position and serial number stay those of this page.
    std::unique_ptr<TMemoryStream> Build(const TNUQOggPageData* data, Cardinal sequence, bool rebuildLacing,
                                         Integer flags, TNUQOggPacketEnd packetEnd = TNUQOggPacketEnd::Close);
    // The same, written into the stream at the position.
    void Build(TStream* stream, Int64 position, Cardinal sequence, Integer flags, const TNUQOggPageData* data,
               bool rebuildLacing);

private:
    Cardinal Le32(int at) const;
    void PutLe32(int at, Cardinal value);
};

class TNUQOggStream : public TObject {
    ZOLV_CLASS(TNUQOggStream, TObject)
public:
    // Remembers the stream (not owned) and its current size.
    explicit TNUQOggStream(TStream* stream);
    ~TNUQOggStream() override;

    std::unique_ptr<TNUQOggPage> Page;
    std::unique_ptr<TNUQOggPageData> PageData;
    TStream* Stream;
    // The serial number of the last BOS page read.
    Cardinal Serial = 0;
    Int64 StreamSize;

    void SeekTo(Int64 position);
    // The next page (searching up to 64 KB further for a capture pattern with resync); with
    // readData its payload lands in PageData. The stream is left at the page's end.
    bool ReadNextPage(bool resync, bool readData);
    // Reads on to the last page of the stream of Serial (EOS, or the last good page), starting
    // near the end of the file when the page there belongs to that stream.
    bool SeekToLastPage();
    // Replaces the pages from start up to end by pages made of newData (from its position)
    // followed by one page of extraData (may be null), and renumbers the pages of the same
    // logical stream after them. Raises Exception "Synchronization Error at ..." when no page
    // starts at start, and EQEKDamagedFile when a page replaced or renumbered fails its checksum
    // or the replaced pages are not numbered in a row; nothing is written then.
    void ReplaceData(Int64 start, Int64 end, TStream* newData, const TNUQOggPageData* extraData);
};

class TNUQOggContainer;

// One logical stream of an Ogg file.
class TNUQOggTrack : public TObject {
    ZOLV_CLASS(TNUQOggTrack, TObject)
public:
    explicit TNUQOggTrack(TNUQOggContainer* container = nullptr);
    ~TNUQOggTrack() override;

    // Called for each page after the header pages; false once the first audio page was seen.
    virtual bool CheckPageContent(TNUQOggStream* stream) = 0;
    virtual std::unique_ptr<TNUQFileInfo> CreateFileTag();
    virtual Int64 GetStreamSize() const { return EndPosition - StartPosition; }
    // Reads the codec's identification and comment headers.
    virtual bool ReadHeader(TNUQOggStream* stream) = 0;
    // Stream properties into the tag.
    virtual void ReadTag(TStream* stream);
    virtual void Reset();

    bool LoadFromFile(const UnicodeString& fileName, Int64 position);
    bool LoadFromStream(TStream* stream, Int64 position);
    // ReadTag, keeping the stream's position.
    void SafeReadTag(TStream* stream);
    // The payloads of the pages from startPosition up to endPosition (a page that crosses it gives
    // only its bytes before it). Pages of other logical streams are passed by.
    std::unique_ptr<TMemoryStream> ReadTagsData(TStream* stream, Int64 endPosition, Int64 startPosition);

    bool GetValid() const { return EndPosition > StartPosition; }
    Integer GetIndex() const;
    TNUQChapters* GetChapters();
    // Made by CreateFileTag on first use.
    TNUQFileInfo* GetTag();

    TNUQOggContainer* Container;
    Integer Channels = 0;
    Int64 EndPosition = 0;
    Int64 Granule = 0;
    Cardinal SampleRate = 0;
    Int64 StartPosition = 0;
    // The serial number of the track's pages.
    Cardinal Serial = 0;

private:
    std::unique_ptr<TNUQChapters> chapters_;
    std::unique_ptr<TNUQFileInfo> tag_;
};

class TNUQOggContainer : public TObject {
    ZOLV_CLASS(TNUQOggContainer, TObject)
public:
    TNUQOggContainer();
    ~TNUQOggContainer() override;

    virtual std::unique_ptr<TNUQOggTrack> AddTrack() = 0;

    // Nothing when the file cannot be opened.
    void LoadFromFile(const UnicodeString& fileName);
    // One track per logical stream, chained one after the other from the stream's position.
    void LoadFromStream(TStream* stream);
    void Clear();
    TNUQOggTrack* GetTrack(Integer index) const;
    Integer GetTrackCount() const { return Integer(tracks_.size()); }

private:
    std::vector<std::unique_ptr<TNUQOggTrack>> tracks_;
};

// Chapters from CHAPTERnnn / CHAPTERnnnNAME custom fields; the last open chapter ends at the
// duration (seconds).
void NUQOggParseChapters(const TNUQFileInfo* tag, double duration, TNUQChapters* chapters);
// "hh:mm:ss.mmm" in seconds.
double NUQOggParseChapterTime(const UnicodeString& text);
