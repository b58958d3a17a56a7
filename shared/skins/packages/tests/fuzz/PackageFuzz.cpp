// Fuzzes the skin package readers with hostile packages (skins are downloaded): every format
// the manager knows, whole packages and details alone. A refused package is fine; a crash, a
// hang, an exception that escapes or a sanitizer report is a finding.

#include "platform/rtl/Streams.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <cstdint>
#include <cstring>

namespace ruk::fuzz {

int OnePackage(const std::uint8_t* data, std::size_t size) {
    TRUKSkinManager* manager = RUKSkinManager();
    TBytesStream stream(TBytes(data, data + size));
    TRUKSkin skin;
    manager->LoadSkin(&stream, &skin);
    // The same bytes through every format, past the header check, so that each reader sees
    // the fuzzer's bytes and not only the one the magic picks.
    for (TRUKSkinFormatClass format : manager->Formats()) {
        TBytesStream body(TBytes(data, data + size));
        TRUKSkin other;
        TRUKSkinDetails details;
        try {
            format->Load(&body, &other);
        } catch (const std::exception&) {
        }
        body.SetPosition(0);
        try {
            format->LoadDetails(&body, &details);
        } catch (const std::exception&) {
        }
    }
    return 0;
}

} // namespace ruk::fuzz

#ifndef ZOLV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ruk::fuzz::OnePackage(data, size);
}
#endif
