// The DTS parser and decoder over any bytes: find the first frame, read everything in uneven
// pieces, seek back to the middle and read on. libdca does the bit parsing; the fuzzer checks
// what we hand it (buffer bounds, sizes, the sync checks) and that reading ends.
#include "plugins/inputdts/ZOLV.InputDTS.Parser.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class TMemoryStream final : public IZOLVStream {
    ZOLV_SDK_REFCOUNTED
public:
    TMemoryStream(const uint8_t* data, size_t size) : data_(data, data + size) {}
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return zolv::sdk::Answer(iid, obj, static_cast<IZOLVStream*>(this));
    }
    int64_t GetSize() noexcept override { return int64_t(data_.size()); }
    HRESULT SetSize(int64_t) noexcept override { return E_NOTIMPL; }
    int64_t GetPosition() noexcept override { return position_; }
    HRESULT Seek(int64_t offset, int32_t mode) noexcept override {
        const int64_t base = mode == ZOLV_SEEK_CURRENT ? position_ : mode == ZOLV_SEEK_END ? GetSize() : 0;
        position_ = std::max<int64_t>(0, base + offset);
        return S_OK;
    }
    int64_t Read(void* buffer, int64_t count) noexcept override {
        const int64_t n = std::clamp<int64_t>(GetSize() - position_, 0, std::max<int64_t>(0, count));
        if (n > 0) std::memcpy(buffer, data_.data() + position_, size_t(n));
        position_ += n;
        return n;
    }
    HRESULT Write(const void*, int64_t, int64_t*) noexcept override { return E_NOTIMPL; }

private:
    ~TMemoryStream() = default;
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

void ReadOut(dts::TDCADecoder& decoder, std::vector<uint8_t>& out) {
    static const int32_t sizes[] = {10, 4096, 777, 65536};
    for (size_t i = 0; i < 4096; ++i) {
        if (decoder.Read(out.data(), sizes[i % 4]) <= 0) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TZOLVPtr<IZOLVStream> stream(new TMemoryStream(data, size));
    auto parser = std::make_unique<dts::TDCAParser>(stream.Get());
    if (!parser->Initialize()) return 0;
    dts::TDCADecoder decoder(std::move(parser));
    std::vector<uint8_t> out(65536);
    ReadOut(decoder, out);
    decoder.SetRawPosition(decoder.RawSize() / 2);
    ReadOut(decoder, out);
    return 0;
}
