/*
 * Decodes and builds the bytes of an APEv2 tag: a parsed footer supplies the count that bounds the
 * item reader, and the append and footer functions put out the same little-endian layout for
 * writing.
 */
#include "runtime/audioinfo/QEK.Tags.APEv2.Items.h"

#include "runtime/audioinfo/QEK.ByteView.h"

bool TQEKAPEv2Footer::Parse(std::string_view bytes, TQEKAPEv2Footer& footer) {
    TQEKByteView v(bytes);
    if (bytes.size() < Length || !v.StartsWith("APETAGEX")) return false;
    v.Skip(8);
    v.LE32(footer.Version);
    v.LE32(footer.TagSize);
    v.LE32(footer.ItemCount);
    v.LE32(footer.Flags);
    return v.Ok();
}

std::vector<TQEKAPEv2Item> QEKAPEv2ReadItems(std::string_view items, Cardinal count) {
    std::vector<TQEKAPEv2Item> out;
    TQEKByteView v(items);
    // An item takes at least 9 bytes, which bounds a count from a damaged footer.
    for (Cardinal i = 0; i < count && v.Left() >= 9; ++i) {
        Cardinal size = 0, flags = 0;
        v.LE32(size);
        v.LE32(flags);
        const std::size_t keyStart = v.Pos();
        const std::string_view key = v.ZeroTerminated();
        // With a terminator the position ends one past the key's zero: a 5-byte key starting at 8
        // leaves it at 14, while 13 means that the bytes ran out first.
        if (v.Pos() == keyStart + key.size()) break; // no terminator
        std::string_view value;
        if (!v.Bytes(size, value)) break;
        out.push_back({RawByteString(key), flags, RawByteString(value)});
    }
    return out;
}

void QEKAPEv2AppendItem(RawByteString& out, std::string_view key, std::string_view value, Cardinal flags) {
    QEKPutLE32(out, Cardinal(value.size()));
    QEKPutLE32(out, flags);
    out.append(key);
    out.push_back('\0');
    out.append(value);
}

RawByteString QEKAPEv2MakeFooter(std::size_t itemBytes, Cardinal count, bool header) {
    RawByteString f = "APETAGEX";
    QEKPutLE32(f, 2000);
    // The size counts the items and one 32-byte block, so 200 item bytes give 232 in the header
    // and the footer alike.
    QEKPutLE32(f, Cardinal(itemBytes + 32));
    QEKPutLE32(f, count);
    QEKPutLE32(f, TQEKAPEv2Footer::FlagHasHeader | (header ? TQEKAPEv2Footer::FlagIsHeader : 0));
    f.append(8, '\0');
    return f;
}
