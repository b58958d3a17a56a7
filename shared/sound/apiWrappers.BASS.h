#pragma once
// The bases of decoders over the decoding library: a decoder of one library channel (raw PCM
// bytes in the channel's format) and a decoder extension that turns the library's error into
// the caller's error information.
//
// Threading story: a decoder is used by one thread at a time (the data stream's prebuffering
// thread, under its decoder lock); the library serialises calls on one channel itself.

#include "platform/bass/bass.h"
#include "platform/rtl/Interfaces.h"
#include "zolv/apiDecoders.h"

class TZOLVCustomBASSDecoder : public TInterfacedObject, public IZOLVAudioDecoder {
    ZOLV_CLASS(TZOLVCustomBASSDecoder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAudioDecoder)
public:
    // Takes the handle over (0: none). A valid channel of length 0 is an endless stream.
    explicit TZOLVCustomBASSDecoder(DWORD handle);
    ~TZOLVCustomBASSDecoder() override;
    void BeforeDestruction() override;

    DWORD Handle() const { return handle_; }
    bool DurationUndefined() const { return durationUndefined_; }
    bool Ended() const { return ended_; }

    ZOLV_BOOL GetFileInfo(IZOLVFileInfo* info) noexcept override;
    // 1 (8-bit), 5 (float) or 2 (16-bit) by the channel's flags.
    ZOLV_BOOL GetStreamInfo(Integer* sampleRate, Integer* channels, Integer* sampleFormat) noexcept override;
    // The same for any channel.
    static ZOLV_BOOL ChannelStreamInfo(DWORD handle, Integer* sampleRate, Integer* channels,
                                       Integer* sampleFormat) noexcept;
    ZOLV_BOOL IsSeekable() noexcept override;
    ZOLV_BOOL IsRealTimeStream() noexcept override;
    // 0 once ended, 1 MiB while the length is unknown, else what is left.
    Int64 GetAvailableData() noexcept override;
    Int64 GetSize() noexcept override;
    Int64 GetPosition() noexcept override;
    // The exact byte position (the library scans to it).
    ZOLV_BOOL SetPosition(Int64 position) noexcept override;
    // A failing read ends the decoder: from then on reads deliver 0 bytes until a seek.
    Integer Read(void* buffer, Integer count) noexcept override;

protected:
    // Frees the channel; a descendant whose handle is of another kind frees it its own way.
    virtual void FreeHandle();
    DWORD handle_;

private:
    bool durationUndefined_ = false;
    bool ended_ = false;
};

class TZOLVCustomBASSDecoderExtension : public TInterfacedObject {
    ZOLV_CLASS(TZOLVCustomBASSDecoderExtension, TInterfacedObject)
public:
    // True for a valid handle (result S_OK); else E_FAIL, and the library's error goes to the
    // error information as "BASS Decoder: <description>" unless it only says that the file
    // could not be opened or has an unsupported format, so that the next decoder may try.
    static bool CheckForError(DWORD handle, IZOLVErrorInfo* errorInfo, HRESULT& result);
};
