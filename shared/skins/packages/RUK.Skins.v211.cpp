/*
 * Reads names from fixed 32-byte fields for the inherited TUZ2 loader, and registers the format
 * during static initialization.
 */
#include "shared/skins/packages/RUK.Skins.v211.h"

#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

ZOLV_CLASS_IMPL(TRUKSkinFormatTUZPv2)

UnicodeString TRUKSkinFormatTUZPv2::ReadFileName(TStream* stream) const {
    char field[32];
    StreamReadBuffer(stream, field, sizeof field);
    std::size_t length = 0;
    // A name of exactly 32 characters has no zero byte, so the field size also ends the scan.
    while (length < sizeof field && field[length] != 0)
        ++length;
    return WideFromAnsi(RawByteString(field, length));
}

void rukRegisterFormatsV211(TRUKSkinManager& manager) {
    manager.RegisterFormat(rukSkinFormatClass<TRUKSkinFormatTUZPv2>());
}

namespace {

const bool formatsV211Registered = (rukRegisterSkinManagerExtension(40, &rukRegisterFormatsV211), true);

} // namespace
