#pragma once
// RIFF WAVE files: the reader of the stream properties and RIFF INFO texts (for the WAVE and
// legacy WavPack containers), the table of wave-format codes, the canonical 44-byte header and
// a write-only file stream that writes that header first and fixes its sizes on closing (for
// the encoders).
//
// The reader walks the chunks with a resynchronisation: a chunk ID that is not four letters,
// digits or spaces (an odd-sized chunk without its pad byte, damage) makes it search the next
// 4096 bytes for a known ID. Sizes from the file are never trusted beyond what it holds.
//
// Threading: stateless routines; a stream belongs to one thread at a time.

#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/foundation/VUX.FileUtils.h"

class TStream;
class TNUQCustomFileInfo;

struct TWaveHeader {
    char RIFF[4] = {};
    Cardinal Size = 0;
    char WAVE[4] = {};

    bool IsValid() const;
};

struct TWaveChunkHeader {
    char ID[4] = {};
    Cardinal Size = 0;

    // Every character a space, a digit or an ASCII letter.
    bool IsValid() const;
    bool Is(const char* id) const;
    // 8 bytes; false (and a cleared header) when fewer are left.
    bool Read(TStream* stream);
    void Reset();
};

// "fmt " as the reader keeps it: the first 16 bytes, and the sub-format of an extensible one.
struct TWaveFormat {
    Word FormatTag = 0;
    Word Channels = 0;
    Cardinal SampleRate = 0;
    Cardinal BytesPerSecond = 0;
    Word BlockAlign = 0;
    Word BitsPerSample = 0;
};

// The codec name of a wave-format code; "Unknown" when it is not in the table.
UnicodeString WaveFormatCodecName(Word formatTag);

class TNUQWaveParser {
public:
    TNUQWaveParser() = delete;

    // Walks the chunks from the stream's position up to "data"; the INFO texts go into the
    // record when one is given. True with a sample rate, channels and a bitrate.
    static bool Parse(TStream* stream, TNUQStreamInfo& info, TNUQCustomFileInfo* record);
    static void ParseDataChunk(TStream* stream, const TWaveChunkHeader& chunk, TNUQStreamInfo& info,
                               const TWaveFormat& format);
    // The chunk's content as text, trimmed of spaces and control characters.
    static UnicodeString ReadString(TStream* stream, const TWaveChunkHeader& chunk);
    // From 8 bytes before the stream's position, the next known chunk ID within 4096 bytes, and
    // its header.
    static void ResyncChunk(TStream* stream, TWaveChunkHeader& chunk);
};

// Checks "RIFF" and "WAVE" in the first 12 bytes from the position, then parses.
bool WaveReadFormat(TStream* stream, TNUQStreamInfo& info, TNUQCustomFileInfo* record);

// The header of a WAVE file we write, with its sizes still 0 (the RIFF size counts the header).
// Plain PCM of up to 16 bits and two channels is the canonical 44-byte header. Otherwise the
// header is the form the format asks for, with a "fact" chunk: PCM above 16 bits or above two
// channels is WAVE_FORMAT_EXTENSIBLE; IEEE float is format 3 with its (empty) extension size, as
// readers such as sox expect it, and EXTENSIBLE above two channels.
struct TWaveFileHeader {
    static constexpr Integer MaxSize = 80;
    Byte Data[MaxSize] = {};
    Integer Size = 0;
    Integer RiffSizeOffset = 4;
    Integer FactOffset = 0; // 0: no "fact" chunk
    Integer DataSizeOffset = 0;
    Word BlockAlign = 0;

    void Build(Cardinal sampleRate, Word channels, Word bitsPerSample, Word formatTag);
};

// A write-only file stream for WAVE output: the header goes first, and closing writes the RIFF,
// fact and data sizes the written bytes give (with the pad byte of an odd data size). The sizes
// are 32-bit: a write that would take the data past what they can hold writes nothing and
// returns 0, so the file stays a whole WAVE file of what came before.
class TNUQWaveOutStream : public TVUXFileStream {
    ZOLV_CLASS(TNUQWaveOutStream, TVUXFileStream)
public:
    // Creates (truncates) the file; check GetIsValid.
    TNUQWaveOutStream(const UnicodeString& fileName, Cardinal sampleRate, Word bitsPerSample, Word channels,
                      Word formatTag = 1);
    ~TNUQWaveOutStream() override;

    Int64 Read(void* buffer, Int64 count) override;
    using TVUXFileStream::Read;
    Int64 Write(const void* buffer, Int64 count) override;
    using TVUXFileStream::Write;

    // The most sample bytes the file can take.
    Int64 MaxDataBytes() const;
    // Whether a write was refused for the size limit.
    bool GetLimitReached() const { return limitReached_; }

private:
    TWaveFileHeader header_;
    bool limitReached_ = false;
};
