/*
 * Decodes the platform's binary resource blocks into plain structs and writes dialogs back in the
 * extended layout. Each public reader resets its output, refuses a null or misaligned block, then
 * walks it with a `Reader` on its own stack. That cursor remembers the first failure and yields
 * zeros or empty values from then on, so a run of fields can be read without a check after each
 * one; `Done` turns its final state into the return value and the message. `WriteDialogTemplate`
 * goes the other way through `Writer`, which collects bytes. Nothing is shared between calls.
 */
#include "platform/rc/ResourceTemplates.h"

#include <algorithm>
#include <cstring>

namespace rc {
namespace {

// A cursor over untrusted bytes: every read checks what is left and records the first failure.
class Reader {
public:
    Reader(const void* data, std::size_t size)
        : p_(static_cast<const std::uint8_t*>(data)), size_(data ? size : 0) {}

    bool ok() const { return ok_; }
    std::size_t Offset() const { return pos_; }
    // pos_ never passes size_, since each advance is checked against this first; the subtraction
    // therefore cannot wrap.
    std::size_t Left() const { return size_ - pos_; }
    // Only the first failure is kept: later reads give zeros because of it, and their complaints
    // would hide the real cause. The result is false in either case, so a bool reader can return
    // it directly.
    bool Fail(const std::string& what) {
        if (ok_) {
            ok_ = false;
            why_ = what + " at offset " + std::to_string(pos_);
        }
        return false;
    }
    const std::string& Why() const { return why_; }

    std::uint8_t U8(const char* what) {
        if (!ok_) return 0;
        if (Left() < 1) return Fail(std::string("cut short in ") + what), 0;
        return p_[pos_++];
    }
    std::uint16_t U16(const char* what) {
        if (!ok_) return 0;
        if (Left() < 2) return Fail(std::string("cut short in ") + what), 0;
        const std::uint16_t v = std::uint16_t(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    // The halves are read in two statements because the operands of one expression have no fixed
    // order, and the low word must be taken first.
    std::uint32_t U32(const char* what) {
        const std::uint32_t lo = U16(what);
        const std::uint32_t hi = U16(what);
        return lo | (hi << 16);
    }
    // A zero-terminated UTF-16 text.
    UnicodeString Text(const char* what) {
        UnicodeString s;
        for (;;) {
            if (!ok_) return {};
            if (Left() < 2) return Fail(std::string("text without its end in ") + what), UnicodeString();
            const char16_t c = char16_t(p_[pos_] | (p_[pos_ + 1] << 8));
            pos_ += 2;
            if (c == 0) return s;
            s += c;
        }
    }
    // Looks at the next word before consuming it: 0xFFFF announces an ordinal, and any other value
    // is already the first character of a text. A zero word, the mark of an absent field, takes
    // the text path too and gives an empty text.
    NameOrOrdinal NameOrOrd(const char* what) {
        NameOrOrdinal n;
        if (!ok_) return n;
        if (Left() >= 2 && p_[pos_] == 0xFF && p_[pos_ + 1] == 0xFF) {
            pos_ += 2;
            n.isOrdinal = true;
            n.ordinal = U16(what);
            return n;
        }
        n.text = Text(what);
        return n;
    }
    // Padding is counted from the start of the block, not from the address, which is why readers
    // of DWORD records check the block's own alignment first. At offset 6 it skips 2 bytes, at 8
    // none; the outer % 4 turns a pad of 4 into 0.
    void Align4(const char* what) {
        const std::size_t pad = (4 - pos_ % 4) % 4;
        if (!ok_) return;
        if (Left() < pad) {
            Fail(std::string("cut short before ") + what);
            return;
        }
        pos_ += pad;
    }
    void Bytes(std::size_t n, std::vector<std::uint8_t>& out, const char* what) {
        if (!ok_) return;
        if (Left() < n) {
            Fail(std::string("cut short in ") + what);
            return;
        }
        out.assign(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
    }
    void Skip(std::size_t n, const char* what) {
        if (!ok_) return;
        if (Left() < n) {
            Fail(std::string("cut short in ") + what);
            return;
        }
        pos_ += n;
    }

private:
    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
    std::string why_;
};

bool Aligned(const void* data, std::size_t to) {
    return reinterpret_cast<std::uintptr_t>(data) % to == 0;
}

bool Refuse(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

bool Done(Reader& r, std::string* error) {
    if (r.ok()) return true;
    return Refuse(error, r.Why());
}

// Reads one level of a standard menu and recurses for each pop-up, whose items follow its text
// directly. A pop-up's end mark sits in its own flags, before its children, so `flags` is tested
// only after the nested level has been read. Flags 0x0090 thus mean: read this pop-up's items,
// then end the current level. The depth limit bounds a recursion that the data controls.
bool ReadMenuLevel(Reader& r, std::vector<MenuItem>& out, int depth) {
    if (depth > kMaxMenuDepth) return r.Fail("menu nested deeper than " + std::to_string(kMaxMenuDepth));
    for (;;) {
        if (r.Left() == 0) return r.Fail("menu level without its end");
        MenuItem m;
        const std::uint16_t flags = r.U16("menu item flags");
        m.popup = (flags & kMenuPopup) != 0;
        m.flags = std::uint16_t(flags & ~kMenuEnd);
        if (!m.popup) m.id = r.U16("menu item id");
        m.text = r.Text("menu item text");
        if (!r.ok()) return false;
        if (m.popup && !ReadMenuLevel(r, m.items, depth + 1)) return false;
        out.push_back(std::move(m));
        if (flags & kMenuEnd) return true;
    }
}

// The same walk for the extended layout, where pop-ups have an id too and the flags word uses 0x01
// for a pop-up and 0x80 for the level's last item. A pop-up's help id comes after its text,
// aligned once more, and before its children.
bool ReadMenuExLevel(Reader& r, std::vector<MenuItem>& out, int depth) {
    if (depth > kMaxMenuDepth) return r.Fail("menu nested deeper than " + std::to_string(kMaxMenuDepth));
    for (;;) {
        r.Align4("menu item");
        if (r.ok() && r.Left() == 0) return r.Fail("menu level without its end");
        MenuItem m;
        m.type = r.U32("menu item type");
        m.state = r.U32("menu item state");
        m.id = r.U32("menu item id");
        const std::uint16_t info = r.U16("menu item flags");
        m.text = r.Text("menu item text");
        m.popup = (info & 0x01) != 0;
        if (m.popup) {
            r.Align4("pop-up help id");
            m.helpId = r.U32("pop-up help id");
        }
        if (!r.ok()) return false;
        if (m.popup && !ReadMenuExLevel(r, m.items, depth + 1)) return false;
        out.push_back(std::move(m));
        if (info & 0x80) return true;
    }
}

} // namespace

bool ReadDialogTemplate(const void* data, std::size_t size, DialogTemplate& out, std::string* error) {
    out = DialogTemplate{};
    if (!data) return Refuse(error, "no template");
    if (!Aligned(data, 4)) return Refuse(error, "dialog template not on a DWORD boundary");
    Reader r(data, size);
    const std::uint16_t version = r.U16("header");
    const std::uint16_t signature = r.U16("header");
    // The first two words decide the form. In a standard template they are the low and high half
    // of the style: 0x0000 and 0x80C8 make 0x80C80000. Only 1 followed by 0xFFFF selects the
    // extended form, whose style comes after two other fields.
    out.extended = r.ok() && version == 1 && signature == 0xFFFF;
    if (out.extended) {
        out.helpId = r.U32("header");
        out.exStyle = r.U32("header");
        out.style = r.U32("header");
    } else {
        out.style = std::uint32_t(version) | (std::uint32_t(signature) << 16);
        out.exStyle = r.U32("header");
    }
    const std::uint16_t count = r.U16("header");
    out.x = std::int16_t(r.U16("header"));
    out.y = std::int16_t(r.U16("header"));
    out.cx = std::int16_t(r.U16("header"));
    out.cy = std::int16_t(r.U16("header"));
    out.menu = r.NameOrOrd("menu");
    out.windowClass = r.NameOrOrd("class");
    out.title = r.Text("title");
    // Nothing else tells whether a font block follows the title; a wrong answer here would shift
    // the items after it.
    out.hasFont = (out.style & 0x40) != 0;
    if (out.hasFont) {
        out.font.pointSize = r.U16("font");
        if (out.extended) {
            out.font.weight = r.U16("font");
            out.font.italic = r.U8("font");
            out.font.charset = r.U8("font");
        }
        out.font.typeface = r.Text("font face");
    }
    if (!r.ok()) return Done(r, error);
    // The count comes from the data, so the reservation is also bounded by what is left: 18 bytes
    // is the fixed part of a standard item. With 60 bytes left, a count of 65535 reserves 60 / 18
    // + 1 = 4 places.
    out.items.reserve(std::min<std::size_t>(count, r.Left() / 18 + 1));
    for (unsigned i = 0; i < count && r.ok(); ++i) {
        DialogItem it;
        r.Align4("dialog item");
        if (out.extended) {
            it.helpId = r.U32("dialog item");
            it.exStyle = r.U32("dialog item");
            it.style = r.U32("dialog item");
        } else {
            it.style = r.U32("dialog item");
            it.exStyle = r.U32("dialog item");
        }
        it.x = std::int16_t(r.U16("dialog item"));
        it.y = std::int16_t(r.U16("dialog item"));
        it.cx = std::int16_t(r.U16("dialog item"));
        it.cy = std::int16_t(r.U16("dialog item"));
        it.id = out.extended ? r.U32("dialog item") : r.U16("dialog item");
        it.windowClass = r.NameOrOrd("item class");
        it.title = r.NameOrOrd("item text");
        const std::uint16_t extra = r.U16("item creation data");
        if (out.extended) {
            r.Bytes(extra, it.creationData, "item creation data");
        } else if (extra == 1) {
            // The size includes its own two bytes, so 1 is impossible, 0 means no data, and 6
            // leaves 4 bytes to read.
            r.Fail("creation data size below its own word");
        } else if (extra >= 2) {
            r.Bytes(extra - 2u, it.creationData, "item creation data");
        }
        out.items.push_back(std::move(it));
    }
    return Done(r, error);
}

namespace {

class Writer {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) {
        U8(std::uint8_t(v & 0xFF));
        U8(std::uint8_t(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(std::uint16_t(v & 0xFFFF));
        U16(std::uint16_t(v >> 16));
    }
    void Text(const UnicodeString& s) {
        for (char16_t c : s)
            U16(c);
        U16(0);
    }
    void NameOrOrd(const NameOrOrdinal& n) {
        if (n.isOrdinal) {
            U16(0xFFFF);
            U16(n.ordinal);
        } else {
            Text(n.text);
        }
    }
    void Align4() {
        while (bytes_.size() % 4)
            U8(0);
    }
    // Pads to whole words and copies the bytes as they are, so the block keeps its byte order on
    // any host. The empty case skips memcpy, which must not be given a null pointer.
    std::vector<std::uint32_t> Words() {
        Align4();
        std::vector<std::uint32_t> w(bytes_.size() / 4);
        if (!w.empty()) std::memcpy(w.data(), bytes_.data(), bytes_.size());
        return w;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

std::vector<std::uint32_t> WriteDialogTemplate(const DialogTemplate& t) {
    Writer w;
    w.U16(1);
    w.U16(0xFFFF);
    w.U32(t.helpId);
    w.U32(t.exStyle);
    // Readers find the font block through this bit alone, so it is made to agree with hasFont,
    // whatever the caller's style says.
    const std::uint32_t style = t.hasFont ? t.style | 0x40 : t.style & ~0x40u;
    w.U32(style);
    w.U16(std::uint16_t(std::min<std::size_t>(t.items.size(), 0xFFFF)));
    w.U16(std::uint16_t(t.x));
    w.U16(std::uint16_t(t.y));
    w.U16(std::uint16_t(t.cx));
    w.U16(std::uint16_t(t.cy));
    w.NameOrOrd(t.menu);
    w.NameOrOrd(t.windowClass);
    w.Text(t.title);
    if (t.hasFont) {
        w.U16(t.font.pointSize);
        w.U16(t.font.weight);
        w.U8(t.font.italic);
        w.U8(t.font.charset);
        w.Text(t.font.typeface);
    }
    std::size_t n = 0;
    for (const DialogItem& it : t.items) {
        // Stops at the number the header's 16-bit count was capped to, so count and items agree.
        if (n++ == 0xFFFF) break;
        w.Align4();
        w.U32(it.helpId);
        w.U32(it.exStyle);
        w.U32(it.style);
        w.U16(std::uint16_t(it.x));
        w.U16(std::uint16_t(it.y));
        w.U16(std::uint16_t(it.cx));
        w.U16(std::uint16_t(it.cy));
        w.U32(it.id);
        w.NameOrOrd(it.windowClass);
        w.NameOrOrd(it.title);
        const std::size_t extra = std::min<std::size_t>(it.creationData.size(), 0xFFFF);
        w.U16(std::uint16_t(extra));
        for (std::size_t i = 0; i < extra; ++i)
            w.U8(it.creationData[i]);
    }
    return w.Words();
}

bool ReadMenuTemplate(const void* data, std::size_t size, MenuTemplate& out, std::string* error) {
    out = MenuTemplate{};
    if (!data) return Refuse(error, "no template");
    if (!Aligned(data, 2)) return Refuse(error, "menu template not on a WORD boundary");
    Reader r(data, size);
    const std::uint16_t version = r.U16("menu header");
    const std::uint16_t offset = r.U16("menu header");
    if (!r.ok()) return Done(r, error);
    if (version == 0) {
        // The offset counts from the end of the two header words, so 0 leads straight to the first
        // item.
        r.Skip(offset, "menu header");
        if (r.ok()) ReadMenuLevel(r, out.items, 0);
        return Done(r, error);
    }
    if (version != 1) return Refuse(error, "unknown menu template version " + std::to_string(version));
    if (!Aligned(data, 4)) return Refuse(error, "extended menu template not on a DWORD boundary");
    out.extended = true;
    // In the extended form the offset also covers the help id: 4 means the items follow it at
    // once, 8 skips 4 more bytes. A smaller value would make `offset - 4u` wrap to a huge skip.
    if (offset < 4) return Refuse(error, "extended menu header shorter than its help id");
    out.helpId = r.U32("menu header");
    r.Skip(offset - 4u, "menu header");
    if (r.ok()) ReadMenuExLevel(r, out.items, 0);
    return Done(r, error);
}

bool ReadAcceleratorTable(const void* data, std::size_t size, std::vector<AcceleratorEntry>& out,
                          std::string* error) {
    out.clear();
    if (!data) return Refuse(error, "no table");
    if (!Aligned(data, 2)) return Refuse(error, "accelerator table not on a WORD boundary");
    Reader r(data, size);
    for (;;) {
        // Bytes after the marked last entry are not looked at; running out before it is a failure,
        // and the entries read so far are dropped.
        if (r.Left() == 0) {
            out.clear();
            return Refuse(error, "accelerator table without its last entry");
        }
        AcceleratorEntry e;
        const std::uint16_t flags = r.U16("accelerator");
        e.flags = std::uint16_t(flags & ~0x80);
        e.key = r.U16("accelerator");
        e.id = r.U16("accelerator");
        r.U16("accelerator");
        if (!r.ok()) {
            out.clear();
            return Done(r, error);
        }
        out.push_back(e);
        if (flags & 0x80) return true;
    }
}

bool ReadBlockString(const void* data, std::size_t size, unsigned index, const char16_t** text,
                     std::size_t* length, std::string* error) {
    *text = nullptr;
    *length = 0;
    if (!data) return Refuse(error, "no block");
    if (index > 15) return Refuse(error, "string index past the block");
    if (!Aligned(data, 2)) return Refuse(error, "string block not on a WORD boundary");
    Reader r(data, size);
    // A string is found by walking the counted texts from the first one. With lengths 3, 0 and 5,
    // index 2 skips bytes 0 to 7 and 8 to 9, reads its length at 10 and returns offset 12. The
    // pointer goes into the caller's block and lasts only as long as that does.
    for (unsigned i = 0; i <= index; ++i) {
        const std::uint16_t n = r.U16("string length");
        const std::size_t at = r.Offset();
        r.Skip(std::size_t(n) * 2, "string");
        if (!r.ok()) return Done(r, error);
        if (i == index) {
            *text = reinterpret_cast<const char16_t*>(static_cast<const std::uint8_t*>(data) + at);
            *length = n;
        }
    }
    return true;
}

bool ReadToolbarTemplate(const void* data, std::size_t size, ToolbarTemplate& out, std::string* error) {
    out = ToolbarTemplate{};
    if (!data) return Refuse(error, "no toolbar");
    if (!Aligned(data, 2)) return Refuse(error, "toolbar not on a WORD boundary");
    Reader r(data, size);
    const std::uint16_t version = r.U16("toolbar header");
    out.width = r.U16("toolbar header");
    out.height = r.U16("toolbar header");
    const std::uint16_t count = r.U16("toolbar header");
    if (r.ok() && version != 1) return Refuse(error, "unknown toolbar version " + std::to_string(version));
    if (r.ok() && r.Left() / 2 < count) r.Fail("cut short in the toolbar's ids");
    for (unsigned i = 0; i < count && r.ok(); ++i)
        out.ids.push_back(r.U16("toolbar id"));
    return Done(r, error);
}

bool ReadGroupDirectory(const void* data, std::size_t size, bool icon, std::vector<GroupEntry>& out,
                        std::string* error) {
    out.clear();
    if (!data) return Refuse(error, "no directory");
    if (!Aligned(data, 2)) return Refuse(error, "group directory not on a WORD boundary");
    Reader r(data, size);
    const std::uint16_t reserved = r.U16("group header");
    const std::uint16_t type = r.U16("group header");
    const std::uint16_t count = r.U16("group header");
    if (r.ok() && (reserved != 0 || type != (icon ? 1 : 2)))
        return Refuse(error, icon ? "not an icon group" : "not a cursor group");
    // Both forms take 14 bytes per entry: the icon's four single bytes fill the same space as the
    // cursor's two words.
    if (r.ok() && r.Left() / 14 < count) r.Fail("cut short in the group's entries");
    for (unsigned i = 0; i < count && r.ok(); ++i) {
        GroupEntry e;
        if (icon) {
            const int w = r.U8("group entry"), h = r.U8("group entry");
            e.width = w ? w : 256;
            e.height = h ? h : 256;
            e.colorCount = r.U8("group entry");
            r.U8("group entry");
        } else {
            e.width = r.U16("group entry");
            e.height = r.U16("group entry");
        }
        e.planes = r.U16("group entry");
        e.bitCount = r.U16("group entry");
        e.bytes = r.U32("group entry");
        e.id = r.U16("group entry");
        out.push_back(e);
    }
    if (!r.ok()) out.clear();
    return Done(r, error);
}

} // namespace rc
