/*
 * Encodes PCM into Ogg Vorbis files through libraries that are bound at run time into one function
 * table shared by all streams. The encoder hands a file name, format and quality to a file stream,
 * whose CreateStream builds the wrapper that owns the library records and the output file. The
 * wrapper's constructor sets up the records and writes the header pages, each Write turns PCM into
 * whatever pages are ready, and the destructor ends the stream and frees the records. The table
 * must be bound before a wrapper is made.
 */
#include "shared/sound/JEB.Encoders.Vorbis.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/NUQ.Images.Container.h"
#include "runtime/audioinfo/QEK.Tags.VorbisComments.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "shared/sound/JEB.DataAdapter.h"
#include "shared/sound/JEB.Encoders.Helpers.h"
#include "shared/sound/JEB.Encoders.Vorbis.Api.h"

#include <algorithm>
#include <mutex>
#include <random>

ZOLV_CLASS_IMPL(TJEBVorbisEncoderSettings)
ZOLV_CLASS_IMPL(TJEBVorbisEncoder)
ZOLV_CLASS_IMPL(TJEBVorbisEncoderStreamWrapper)
ZOLV_CLASS_IMPL(TJEBVorbisEncoderStream)

namespace {

vorbisApi::TVorbisApi vorbis{};

// Fills the table or leaves the encoder unregistered. The libraries are listed dependency first:
// libvorbis uses libogg, and libvorbisenc uses libvorbis.
bool BindVorbis() {
    TJEBEncoderLibrary& lib = EncoderLibrary<vorbisApi::TVorbisApi>();
    if (!lib.Loaded() && !lib.Load({u"libogg.so.0", u"libvorbis.so.0", u"libvorbisenc.so.2"})) return false;
// One name serves as both field and exported symbol, so a field of TVorbisApi must be spelled
// exactly like the library's function.
#define BIND(name) lib.Bind(vorbis.name, #name)
    const bool ok = BIND(ogg_page_eos) && BIND(ogg_stream_clear) && BIND(ogg_stream_flush) &&
                    BIND(ogg_stream_init) && BIND(ogg_stream_packetin) && BIND(ogg_stream_pageout) &&
                    BIND(vorbis_analysis) && BIND(vorbis_analysis_blockout) && BIND(vorbis_analysis_buffer) &&
                    BIND(vorbis_analysis_headerout) && BIND(vorbis_analysis_init) &&
                    BIND(vorbis_analysis_wrote) && BIND(vorbis_block_clear) && BIND(vorbis_block_init) &&
                    BIND(vorbis_comment_add) && BIND(vorbis_comment_clear) && BIND(vorbis_comment_init) &&
                    BIND(vorbis_bitrate_addblock) && BIND(vorbis_bitrate_flushpacket) &&
                    BIND(vorbis_dsp_clear) && BIND(vorbis_encode_init_vbr) && BIND(vorbis_info_clear) &&
                    BIND(vorbis_info_init);
#undef BIND
    // The chain stops at the first missing symbol, so the entries bound before it are dropped; the
    // wrapper tests a single entry and takes it to stand for the whole table.
    if (!ok) EncoderUnbind(vorbis);
    return ok;
}

// Ogg tells logical streams apart by serial number, so each file gets a random one. The lock is
// needed because the generator is shared by every thread that opens a stream.
Integer RandomSerial() {
    static std::mutex m;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(m);
    return std::uniform_int_distribution<Integer>(0, 2147483646)(generator);
}

} // namespace

// Zero-filled room for the library's records.
struct TJEBVorbisEncoderStreamWrapper::TRecords {
    // Once initialised, the block refers to the DSP state and that to the info record, so the
    // records must not move; the wrapper therefore holds them on the heap.
    alignas(vorbisApi::kRecordAlign) Byte block[vorbisApi::kBlockRoom]{};
    alignas(vorbisApi::kRecordAlign) Byte dsp[vorbisApi::kDspRoom]{};
    alignas(vorbisApi::kRecordAlign) Byte info[vorbisApi::kInfoRoom]{};
    alignas(vorbisApi::kRecordAlign) Byte packet[vorbisApi::kPacketRoom]{};
    alignas(vorbisApi::kRecordAlign) Byte stream[vorbisApi::kStreamRoom]{};
    alignas(vorbisApi::kRecordAlign) Byte comment[vorbisApi::kCommentRoom]{};
    // Its pointers lead into memory of the Ogg stream, so a page must be written before the next
    // one is fetched.
    vorbisApi::TOggPage page{};
};

// --- Settings

UnicodeString TJEBVorbisEncoderSettings::GetParamsInfo() const {
    // Shown on the 0 to 10 scale: 45 gives "4.5".
    return u"Quality: " + FormatFloat(u"0.0", Quality / 10.0);
}

void TJEBVorbisEncoderSettings::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigLoad(ini, section);
    // The fraction is cut off before clamping: 49.9 loads as 49 and 150 as 100.
    Quality = std::clamp(Integer(ini->ReadFloat(section, u"Quality", 50)), 0, 100);
}

void TJEBVorbisEncoderSettings::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    TJEBCustomWaveEncoderSettings::ConfigSave(ini, section);
    ini->WriteFloat(section, u"Quality", Quality);
}

// --- Encoder

std::unique_ptr<TJEBCustomEncoderSettings> TJEBVorbisEncoder::CreateSettings() {
    return std::make_unique<TJEBVorbisEncoderSettings>();
}

TJEBFormatCandidates TJEBVorbisEncoder::Candidates() {
    return {{8000, 11025, 16000, 22050, 32000, 44100, 48000}, {}, {1, 2, 4, 6, 8}};
}

// An override replaces the candidate list instead of filtering it, so a rate outside Candidates is
// still offered. Without overrides there are 7 x 5 = 35 formats; with a fixed rate, 5.
void TJEBVorbisEncoder::PopulateFormatList() {
    const auto* own = static_cast<const TJEBVorbisEncoderSettings*>(GetSettings());
    formats_.Clear();
    const TJEBFormatCandidates c = Candidates();
    const std::vector<Integer> rates = own->SampleRateSet ? std::vector<Integer>{own->SampleRate} : c.Rates;
    const std::vector<Integer> channels = own->ChannelsSet ? std::vector<Integer>{own->Channels} : c.Channels;
    for (Integer rate : rates)
        for (Integer count : channels)
            formats_.Add(sf32Float, count, rate);
}

std::unique_ptr<TJEBCustomEncoderStream>
TJEBVorbisEncoder::CreateEncoderStream(const UnicodeString& fileName, const TJEBStreamFormat& format,
                                       TNUQFileInfo* fileInfo) {
    return std::make_unique<TJEBVorbisEncoderStream>(
        fileName, format, fileInfo, static_cast<const TJEBVorbisEncoderSettings*>(GetSettings())->Quality);
}

// --- Wrapper

TJEBVorbisEncoderStreamWrapper::TJEBVorbisEncoderStreamWrapper(const UnicodeString& fileName,
                                                               const TJEBStreamFormat& format,
                                                               TNUQFileInfo* fileInfo, Integer quality)
    : r_(std::make_unique<TRecords>()), format_(format) {
    if (!vorbis.vorbis_info_init) return;
    vorbis.vorbis_info_init(r_->info);
    // From here ok_ means that the records are set up and the destructor has to free them. Quality
    // 50 is passed as 0.5.
    ok_ = format.Channels > 0 && vorbis.vorbis_encode_init_vbr(r_->info, format.Channels, format.SampleRate,
                                                               float(quality) / 100.0f) == 0;
    if (!ok_) {
        // The destructor does nothing while ok_ is false, so the info record is freed here.
        vorbis.vorbis_info_clear(r_->info);
        return;
    }
    // Each record is built from the one before: info, then DSP state, then block.
    vorbis.vorbis_analysis_init(r_->dsp, r_->info);
    vorbis.vorbis_block_init(r_->dsp, r_->block);
    Serial = RandomSerial();
    vorbis.ogg_stream_init(r_->stream, Serial);
    // The file is created only after the library has accepted the settings, so a refused format
    // does not touch an existing file.
    file_ = std::make_unique<TVUXFileStream>(fileName, fmCreate | fmShareDenyWrite);
    if (!file_->GetIsValid()) {
        file_.reset();
        return; // ok_ stays: the clean-up below runs, the stream reports the failure
    }
    WriteHeaders(fileInfo);
}

TJEBVorbisEncoderStreamWrapper::~TJEBVorbisEncoderStreamWrapper() {
    if (!ok_) return;
    ok_ = false;
    // Zero frames tells the library that the input has ended; it then hands out the remaining
    // audio, and the last page carries the end mark. This has to come before any record is
    // cleared.
    if (file_) EncodeStep(0);
    vorbis.ogg_stream_clear(r_->stream);
    vorbis.vorbis_block_clear(r_->block);
    // The DSP state refers to the info record, so it goes first.
    vorbis.vorbis_dsp_clear(r_->dsp);
    vorbis.vorbis_info_clear(r_->info);
}

void TJEBVorbisEncoderStreamWrapper::WriteHeaders(TNUQFileInfo* fileInfo) {
    vorbis.vorbis_comment_init(r_->comment);
    for (auto& [name, value] : EncoderVorbisComments(fileInfo, false))
        vorbis.vorbis_comment_add(r_->comment, (name + "=" + value).c_str());
    if (fileInfo && fileInfo->GetAlbumArt()) {
        // Without a block the cover is left out and the other comments are still written.
        if (auto block = VorbisEncodeImageBlockToMimeStream(fileInfo->GetAlbumArt().Get())) {
            std::string text = "METADATA_BLOCK_PICTURE=";
            text.append(static_cast<const char*>(block->Memory()), std::size_t(block->Size()));
            vorbis.vorbis_comment_add(r_->comment, text.c_str());
        }
    }
    alignas(vorbisApi::kRecordAlign) Byte id[vorbisApi::kPacketRoom]{}, comments[vorbisApi::kPacketRoom]{},
        setup[vorbisApi::kPacketRoom]{};
    // The three packets must enter the stream in this order: identification, comments, setup.
    vorbis.vorbis_analysis_headerout(r_->dsp, r_->comment, id, comments, setup);
    vorbis.ogg_stream_packetin(r_->stream, id);
    vorbis.ogg_stream_packetin(r_->stream, comments);
    vorbis.ogg_stream_packetin(r_->stream, setup);
    // Flush, unlike pageout, also emits pages that are not full. Vorbis requires the audio to
    // begin on a fresh page after the headers.
    while (vorbis.ogg_stream_flush(r_->stream, &r_->page) != 0)
        WritePage();
    vorbis.vorbis_comment_clear(r_->comment);
}

bool TJEBVorbisEncoderStreamWrapper::WritePage() {
    const vorbisApi::TOggPage& page = r_->page;
    return file_->Write(page.header, page.header_len) == page.header_len &&
           file_->Write(page.body, page.body_len) == page.body_len;
}

// Hands over the frames just placed in the analysis buffer and drains all that is ready: blocks,
// then packets, then pages. A call may write nothing, as the library holds data back until a page
// fills. After a failed write the loops still run to their end, and only the result turns false.
bool TJEBVorbisEncoderStreamWrapper::EncodeStep(Integer frames) {
    bool result = true;
    vorbis.vorbis_analysis_wrote(r_->dsp, frames);
    while (vorbis.vorbis_analysis_blockout(r_->dsp, r_->block) == 1) {
        // No packet is asked for here, because the bitrate manager delivers the packets below.
        vorbis.vorbis_analysis(r_->block, nullptr);
        vorbis.vorbis_bitrate_addblock(r_->block);
        while (vorbis.vorbis_bitrate_flushpacket(r_->dsp, r_->packet) == 1) {
            vorbis.ogg_stream_packetin(r_->stream, r_->packet);
            while (!eos_ && vorbis.ogg_stream_pageout(r_->stream, &r_->page) != 0) {
                if (!WritePage()) result = false;
                eos_ = vorbis.ogg_page_eos(&r_->page) != 0;
            }
        }
    }
    return result;
}

Int64 TJEBVorbisEncoderStreamWrapper::Write(const void* buffer, Int64 count) {
    if (!ok_ || !file_ || count < 0) return 0;
    const Byte* p = static_cast<const Byte*>(buffer);
    const Integer step = format_.BytesPerSample;
    // Only whole frames are encoded: with 8-byte frames, 20 bytes give 2. An empty write skips the
    // loop, which matters because EncodeStep(0) would end the stream.
    Int64 frames = count / format_.FrameSize;
    bool result = true;
    // The library's buffer is asked for in pieces, so a huge block cannot overflow an int.
    while (frames > 0) {
        // 100000 frames go through as 65536 and then 34464.
        const Integer n = Integer(std::min<Int64>(frames, 65536));
        // The buffer is requested anew for each piece, since EncodeStep has consumed the previous
        // one. Interleaved samples are split into one float array per channel.
        float** channels = vorbis.vorbis_analysis_buffer(r_->dsp, n);
        for (Integer i = 0; i < n; ++i)
            for (Integer c = 0; c < format_.Channels; ++c, p += step)
                channels[c][i] = SampleLoad(p, format_.SampleFormat);
        if (!EncodeStep(n)) result = false;
        frames -= n;
    }
    return result ? count : 0;
}

Int64 TJEBVorbisEncoderStreamWrapper::Seek(Int64 offset, TSeekOrigin origin) {
    // This is the position in the Ogg file, not the amount of PCM taken in; without a file it is
    // 0, which CreateStream relies on.
    if (offset == 0 && origin == soCurrent) return file_ ? file_->Position() : 0;
    throw Exception(ClassName() + u".Seek not implemented");
}

// --- Stream

TJEBVorbisEncoderStream::TJEBVorbisEncoderStream(const UnicodeString& fileName,
                                                 const TJEBStreamFormat& format, TNUQFileInfo* fileInfo,
                                                 Integer quality)
    : TJEBCustomEncoderFileStream(fileName, format, fileInfo), quality_(quality) {
    // For stereo this is 65536 bytes, or 8192 float frames.
    BufferSize = Cardinal(format.Channels * 32768);
    // Opened here and not in the base constructor, from which a virtual call would not reach this
    // class's CreateStream; quality_ is also set by now.
    OpenStream();
}

std::unique_ptr<TStream> TJEBVorbisEncoderStream::CreateStream(const UnicodeString& fileName) {
    auto wrapper =
        std::make_unique<TJEBVorbisEncoderStreamWrapper>(fileName, Format, FileInfo.get(), quality_);
    // GetOk catches a missing library or refused settings; position 0 catches a file that could
    // not be created or received no header.
    if (!wrapper->GetOk() || wrapper->Position() == 0) RaiseError(u"Initialization fails");
    return wrapper;
}

bool VorbisEncoderRegister() {
    return EncoderRegisterOnce(u"OGG Vorbis", &BindVorbis, [] { return rtl::Create<TJEBVorbisEncoder>(); });
}

namespace {
void InitializeVorbis() {
    VorbisEncoderRegister();
}
} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 613, "JEB.Encoders.Vorbis", &InitializeVorbis, nullptr);
