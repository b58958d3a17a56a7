#pragma once
// The APEv2 item layer: the 32-byte footer (or header) and the items between header and footer.
// Every size is checked against the bytes there are; a damaged item ends the list with the
// items read before it.
//
// Threading: stateless; safe on any thread.

#include "platform/rtl/System.h"

#include <string_view>
#include <vector>

struct TQEKAPEv2Footer {
    Cardinal Version = 0;
    Cardinal TagSize = 0; // item bytes + 32 (a header is not counted)
    Cardinal ItemCount = 0;
    Cardinal Flags = 0;

    static constexpr Cardinal FlagHasHeader = 0x80000000u;
    static constexpr Cardinal FlagIsHeader = 0x20000000u;
    static constexpr std::size_t Length = 32;

    // 32 bytes beginning with "APETAGEX".
    static bool Parse(std::string_view bytes, TQEKAPEv2Footer& footer);
    bool HasHeader() const { return (Flags & FlagHasHeader) != 0; }
    // The tag's bytes in the file: TagSize, and 32 more with a header.
    Int64 TotalSize() const { return Int64(TagSize) + (HasHeader() ? 32 : 0); }
};

struct TQEKAPEv2Item {
    RawByteString Key;
    Cardinal Flags = 0;
    RawByteString Value;
};

// At most `count` items from the item bytes.
std::vector<TQEKAPEv2Item> QEKAPEv2ReadItems(std::string_view items, Cardinal count);
// Value size, flags, key, zero, value.
void QEKAPEv2AppendItem(RawByteString& out, std::string_view key, std::string_view value, Cardinal flags);
// "APETAGEX", version 2000, item bytes + 32, the count, flags, reserved zeros: the footer, or the
// header in front of the items. Both say that the tag has a header.
RawByteString QEKAPEv2MakeFooter(std::size_t itemBytes, Cardinal count, bool header = false);
