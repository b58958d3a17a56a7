/*
 * Works out the duration and bitrate of an MP3 file from its first audio frame, and locates and
 * writes its tags. DoReadData keeps that frame in first_, which both bitrate helpers rely on, so
 * its scan must succeed before they run. A frame count in the VBR header gives the duration
 * directly; without one, the bitrate is sampled through the file and the duration follows from it.
 * Bitrates are in kbit/s, durations in milliseconds.
 */
#include "runtime/audioinfo/QEK.FileFormats.MP3.h"

#include "runtime/audioinfo/QEK.ByteView.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include <cmath>

ZOLV_CLASS_IMPL(TQEKTagsContainerMP3)

namespace {

const TQEKTagsRegistration kMP3Register(150, QEKContainerClass<TQEKTagsContainerMP3>());

constexpr Int64 kMaxStep = 1048576;

} // namespace

bool TQEKTagsContainerMP3::DoReadData(TStream* stream) {
    IsVBR = false;
    if (!QEKMPEGScanStream(stream, first_)) return false;

    const TQEKMPEGHeader& h = first_.Header;
    const Int64 size = std::max<Int64>(0, FileSize - GetTagsSize());
    StreamInfo.Reset();
    StreamInfo.StreamSize = size;
    StreamInfo.SampleRate = h.SampleRate();
    StreamInfo.Channels = h.Channels();
    StreamInfo.BitDepth.Put(16, false);

    if (first_.HasVBRHeader && first_.Frames > 0) {
        // 10000 frames of 1152 samples at 44100 Hz last 261.224 s, stored as 261224 ms.
        const double seconds = double(first_.Frames) * h.SamplesPerFrame() / h.SampleRate();
        if (seconds > 0) {
            StreamInfo.Duration = Cardinal(std::llround(seconds * 1000));
            // An Info header is the constant-bitrate form: its frame count gives the duration,
            // the audio frames the bitrate (the Info frame itself may have another one, chosen
            // to hold the header).
            if (first_.VBRKind == "Info") {
                StreamInfo.Bitrate = AudioFrameBitrate(stream);
            } else {
                // Bytes per second divided by 125 are kbit/s: 4000000 bytes in 200 s give 160.
                StreamInfo.Bitrate = Cardinal(std::llround(double(size) / seconds / 125));
                IsVBR = true;
            }
            return true;
        }
    }
    EstimateBitrate(stream, size);
    // Bits divided by kbit/s are milliseconds: 4000000 bytes at 128 give 250000. A bitrate of 0
    // gives a duration of 0 instead of a division by zero.
    StreamInfo.Duration =
        StreamInfo.Bitrate ? Cardinal(std::llround(double(size) * 8 / StreamInfo.Bitrate)) : 0;
    return true;
}

Cardinal TQEKTagsContainerMP3::AudioFrameBitrate(TStream* stream) const {
    const TQEKMPEGHeader& h = first_.Header;
    Byte next[4];
    TQEKMPEGHeader second;
    stream->SetPosition(first_.FramePosition + h.FrameLength());
    if (stream->Read(next, 4) == 4 && TQEKMPEGHeader::Decode(next, 4, second) && second.Layer == h.Layer)
        return second.Bitrate();
    return h.Bitrate();
}

void TQEKTagsContainerMP3::EstimateBitrate(TStream* stream, Int64 size) {
    const TQEKMPEGHeader& h = first_.Header;
    Int64 sum = h.Bitrate(), count = 1;
    // A tenth of the stream, but at least 1 byte, so that the loop moves on, and at most 1 MiB.
    const Int64 step = std::clamp<Int64>(size / 10, 1, kMaxStep);
    for (;;) {
        stream->Seek(step, soCurrent);
        TQEKMPEGFrameInfo sample;
        if (!QEKMPEGScanStream(stream, sample)) break;
        if (sample.Header.Layer != h.Layer) continue;
        // The first sample of the same layer decides: if it shares the first frame's bitrate
        // index, the file counts as constant bitrate and count stays 1. Otherwise sampling goes on
        // until no frame is found, and the mean is taken.
        if (count == 1 && sample.Header.BitrateIndex == h.BitrateIndex) break;
        sum += sample.Header.Bitrate();
        ++count;
    }
    StreamInfo.Bitrate = Cardinal(sum / count);
    IsVBR = count > 1;
}

bool TQEKTagsContainerMP3::DataWrite(TStream* stream) {
    if (APEv2()->Size > 0 || APEv2()->Requested) APEv2()->WriteData(stream);
    WriteID3v1(stream);
    WriteID3v2(stream);
    return true;
}

Int64 TQEKTagsContainerMP3::FindID3v2(TStream* stream) {
    const Int64 size = stream->Size();
    stream->SetPosition(0);
    const RawByteString head = QEKReadUpTo(stream, std::min<Int64>(size, QEKMPEGScanBudget));
    if (head.size() < 10 || head.compare(0, 3, "ID3") == 0) return 0;
    // The bytes before a candidate must hold no audio frame: a tag there is the file's, one
    // behind the audio is not.
    for (std::size_t at = head.find("ID3", 1); at != RawByteString::npos; at = head.find("ID3", at + 1)) {
        const TID3v2TagInfo info = TID3v2TagInfo::FromBytes(std::string_view(head).substr(at));
        if (!info.IsValid() || info.MajorVersion < 2 || info.MajorVersion > 4 ||
            info.GetSize() > size - Int64(at))
            continue;
        TQEKMPEGFrameInfo frame;
        for (std::size_t from = 0; from < at && !frame.Found; from += QEKMPEGBlockScanEnd + 1)
            QEKMPEGScanBlock(std::string_view(head).substr(from, std::min(QEKMPEGBlockSize, at - from)),
                             frame);
        // The first plausible header settles the search, whichever way it goes. A result of 0
        // means a tag at the file start or none behind stray bytes.
        return frame.Found ? 0 : Int64(at);
    }
    return 0;
}
