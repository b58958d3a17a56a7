/*
 * Creates random GUIDs and converts them to and from the braced 38-character text. Parsing goes
 * through the header's ParseGuid, so run-time text and compile-time constants obey one grammar.
 * StringToGUID adds only the exception to TryStringToGUID.
 */
#include "platform/rtl/Guid.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <sys/random.h>

HRESULT CreateGUID(TGUID& guid) {
    std::uint8_t b[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each round
    // resumes at b + got.
    while (got < sizeof b) {
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        got += static_cast<std::size_t>(n);
    }
    // guid is first written here, so a failed call leaves it unchanged.
    guid.D1 = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    guid.D2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    // Version 4 in the high nibble of D3, variant 10xx in the top bits of D4[0].
    guid.D3 = static_cast<std::uint16_t>(((b[6] & 0x0F) | 0x40) << 8 | b[7]);
    guid.D4[0] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    for (int i = 1; i < 8; ++i)
        guid.D4[i] = b[8 + i];
    return S_OK;
}

UnicodeString GUIDToString(const TGUID& g) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    UnicodeString s;
    s.reserve(38);
    // Emits the n lowest hex digits, highest first, keeping leading zeros: hex(0x1F, 4) appends
    // 001F.
    auto hex = [&](std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            s += digits[(v >> (4 * i)) & 0xF];
    };
    s += u'{';
    hex(g.D1, 8);
    s += u'-';
    hex(g.D2, 4);
    s += u'-';
    hex(g.D3, 4);
    s += u'-';
    hex(g.D4[0], 2);
    hex(g.D4[1], 2);
    s += u'-';
    for (int i = 2; i < 8; ++i)
        hex(g.D4[i], 2);
    s += u'}';
    return s;
}

bool TryStringToGUID(UnicodeStringView text, TGUID& guid) {
    // ParseGuid stores fields as it goes; the local keeps guid intact when a later digit is bad.
    TGUID g;
    if (!rtl::detail::ParseGuid(text.data(), text.size(), g)) return false;
    guid = g;
    return true;
}

TGUID StringToGUID(UnicodeStringView text) {
    TGUID g;
    if (!TryStringToGUID(text, g))
        throw EConvertError(u"'" + UnicodeString(text) + u"' is not a valid GUID value");
    return g;
}
