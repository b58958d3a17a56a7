/*
 * Reads decoded bytes from a BASS channel through the decoder interface and reports failed channel
 * creation to the caller. The decoder owns its handle from construction until BeforeDestruction,
 * and two flags steer the rest: durationUndefined_, fixed in the constructor, decides seekability
 * and the data estimate, while ended_ is set by a failing read and cleared by a successful seek.
 * Sizes and positions are byte counts in the channel's own sample format.
 */
#include "shared/sound/apiWrappers.BASS.h"

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/sound/BASSAPI.h"
#include "zolv/apiWrappers.h"

ZOLV_CLASS_IMPL(TZOLVCustomBASSDecoder)
ZOLV_CLASS_IMPL(TZOLVCustomBASSDecoderExtension)

namespace {
// BASS reports a failed length query as a QWORD with all bits set, which GetSize must not pass on
// as a length.
constexpr QWORD kLibraryError = static_cast<QWORD>(-1);
} // namespace

TZOLVCustomBASSDecoder::TZOLVCustomBASSDecoder(DWORD handle) : handle_(handle) {
    // Only a length of exactly 0 counts as endless; a failed query gives the error value and
    // leaves the flag false.
    durationUndefined_ = handle_ != 0 && BASS_ChannelGetLength(handle_, BASS_POS_BYTE) == 0;
}

TZOLVCustomBASSDecoder::~TZOLVCustomBASSDecoder() {
    if (handle_) BASS_StreamFree(handle_);
}

void TZOLVCustomBASSDecoder::BeforeDestruction() {
    TInterfacedObject::BeforeDestruction();
    // The handle is freed here because a virtual call from the base destructor would no longer
    // reach a descendant's FreeHandle. Clearing it afterwards keeps the destructor from freeing it
    // twice.
    if (handle_) FreeHandle();
    handle_ = 0;
}

void TZOLVCustomBASSDecoder::FreeHandle() {
    BASS_StreamFree(handle_);
}

ZOLV_BOOL TZOLVCustomBASSDecoder::GetFileInfo(IZOLVFileInfo*) noexcept {
    return ZOLV_FALSE;
}

ZOLV_BOOL TZOLVCustomBASSDecoder::GetStreamInfo(Integer* sampleRate, Integer* channels,
                                                Integer* sampleFormat) noexcept {
    return ChannelStreamInfo(handle_, sampleRate, channels, sampleFormat);
}

ZOLV_BOOL TZOLVCustomBASSDecoder::ChannelStreamInfo(DWORD handle, Integer* sampleRate, Integer* channels,
                                                    Integer* sampleFormat) noexcept {
    BASS_CHANNELINFO info{};
    // On failure none of the three outputs is written.
    if (!sampleRate || !channels || !sampleFormat || !BASS_ChannelGetInfo(handle, &info)) return ZOLV_FALSE;
    *sampleRate = Integer(info.freq);
    *channels = Integer(info.chans);
    if (info.flags & BASS_SAMPLE_8BITS)
        *sampleFormat = ZOLV_SAMPLE_FORMAT_8BIT;
    else if (info.flags & BASS_SAMPLE_FLOAT)
        *sampleFormat = ZOLV_SAMPLE_FORMAT_FLOAT;
    else
        *sampleFormat = ZOLV_SAMPLE_FORMAT_16BIT;
    return ZOLV_TRUE;
}

ZOLV_BOOL TZOLVCustomBASSDecoder::IsSeekable() noexcept {
    return durationUndefined_ ? ZOLV_FALSE : ZOLV_TRUE;
}

ZOLV_BOOL TZOLVCustomBASSDecoder::IsRealTimeStream() noexcept {
    return ZOLV_FALSE;
}

Int64 TZOLVCustomBASSDecoder::GetAvailableData() noexcept {
    if (ended_) return 0;
    if (durationUndefined_) return 1048576;
    // With a size of 1000000 and a position of 400000 this gives 600000 bytes.
    return GetSize() - GetPosition();
}

Int64 TZOLVCustomBASSDecoder::GetSize() noexcept {
    const QWORD length = BASS_ChannelGetLength(handle_, BASS_POS_BYTE);
    return length == kLibraryError ? 0 : Int64(length);
}

Int64 TZOLVCustomBASSDecoder::GetPosition() noexcept {
    return Int64(BASS_ChannelGetPosition(handle_, BASS_POS_BYTE));
}

ZOLV_BOOL TZOLVCustomBASSDecoder::SetPosition(Int64 position) noexcept {
    if (position < 0 || !BASS_ChannelSetPosition(handle_, QWORD(position), BASS_POS_BYTE | BASS_POS_SCAN))
        return ZOLV_FALSE;
    // Data flows again after a seek back from the end.
    ended_ = false;
    return ZOLV_TRUE;
}

Integer TZOLVCustomBASSDecoder::Read(void* buffer, Integer count) noexcept {
    if (ended_ || count <= 0 || !buffer) return 0;
    // One call delivers at most BASS_MaxDataCount bytes, so a caller that wants more has to read
    // again.
    const DWORD got = BASS_ChannelGetData(handle_, buffer, DWORD(std::min(count, BASS_MaxDataCount)));
    // BASS signals an error or the end with a DWORD of all ones, which is -1 as an Integer.
    if (Integer(got) < 0) {
        ended_ = true;
        return 0;
    }
    return Integer(got);
}

bool TZOLVCustomBASSDecoderExtension::CheckForError(DWORD handle, IZOLVErrorInfo* errorInfo,
                                                    HRESULT& result) {
    result = handle ? S_OK : E_FAIL;
    if (handle) return true;
    if (errorInfo) {
        // BASS keeps the error code of the latest call per thread, so this check must directly
        // follow the failed creation, on the same thread.
        const int code = BASS_ErrorGetCode();
        if (code != BASS_ERROR_FILEFORM && code != BASS_ERROR_FILEOPEN)
            errorInfo->SetInfo(
                code, MakeStringAdapter(u"BASS Decoder: " + BASS_ErrorGetDescription(code)).Get(), nullptr);
    }
    return false;
}
