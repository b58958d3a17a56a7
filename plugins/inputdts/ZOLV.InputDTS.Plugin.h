#pragma once
// The DTS plug-in: registers a decoder extension and the file format with the core. Each opened
// stream gets its own decoder over its own libdca state.

#include "plugins/inputdts/ZOLV.InputDTS.Parser.h"
#include "zolv/ZOLVCustomPlugin.h"

namespace dts {

class TZOLVDCAPlugin final : public TZOLVCustomPlugin {
public:
    const char16_t* InfoGet(int32_t index) noexcept override;
    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_DECODER; }
    HRESULT Initialize(IZOLVCore* core) noexcept override;
};

class TZOLVDCADecoderExtension final : public IZOLVExtensionAudioDecoder {
    ZOLV_SDK_REFCOUNTED
public:
    explicit TZOLVDCADecoderExtension(TZOLVDCAPlugin* owner) : owner_(owner) {}
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    HRESULT CreateDecoder(IZOLVStream* stream, uint32_t flags, IZOLVErrorInfo* errorInfo,
                          IZOLVAudioDecoder** decoder) noexcept override;

private:
    TZOLVDCAPlugin* owner_; // not owned: the host withdraws the extension before the plug-in goes
};

class TZOLVDCADecoder final : public IZOLVAudioDecoder {
    ZOLV_SDK_REFCOUNTED
public:
    explicit TZOLVDCADecoder(std::unique_ptr<TDCADecoder> decoder) : decoder_(std::move(decoder)) {}
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    ZOLV_BOOL GetFileInfo(IZOLVFileInfo* info) noexcept override;
    ZOLV_BOOL GetStreamInfo(int32_t* sampleRate, int32_t* channels, int32_t* sampleFormat) noexcept override;
    ZOLV_BOOL IsSeekable() noexcept override { return ZOLV_TRUE; }
    ZOLV_BOOL IsRealTimeStream() noexcept override { return ZOLV_FALSE; }
    int64_t GetAvailableData() noexcept override { return GetSize() - GetPosition(); }
    int64_t GetSize() noexcept override;
    int64_t GetPosition() noexcept override;
    ZOLV_BOOL SetPosition(int64_t position) noexcept override;
    int32_t Read(void* buffer, int32_t count) noexcept override;

private:
    std::unique_ptr<TDCADecoder> decoder_;
};

} // namespace dts
