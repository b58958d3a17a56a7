/*
 * Wraps the system clipboard in an object whose openings nest, so a caller can hold it open across
 * several calls or let each one open it alone. openCount_ lets just the outermost Open and Close
 * reach the system. emptied_ records whether the current opening has already cleared the content,
 * which is how several formats can be stored together. Text and file lists are built as global
 * memory blocks and handed to SetAsHandle.
 */
#include "platform/vcl/Clipbrd.h"

#include <cstring>
#include <memory>

ZOLV_CLASS_IMPL(TClipboard)

namespace {

std::unique_ptr<TClipboard>& Global() {
    static std::unique_ptr<TClipboard> c;
    return c;
}

// Opens for the length of one call unless the caller holds it open.
class Scope {
public:
    explicit Scope(TClipboard& c) : c_(c) { c_.Open(); }
    ~Scope() { c_.Close(); }

private:
    TClipboard& c_;
};

HGLOBAL WideBlock(const UnicodeString& s) {
    // "ab" takes (2 + 1) * 2 = 6 bytes, the terminator included.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (s.size() + 1) * 2);
    if (!h) throw EOutOfMemory(u"Out of memory");
    std::memcpy(GlobalLock(h), s.c_str(), (s.size() + 1) * 2);
    GlobalUnlock(h);
    return h;
}

} // namespace

void TClipboard::Open() {
    if (openCount_ == 0) {
        if (!OpenClipboard(nullptr)) throw EClipboardException(u"Cannot open clipboard");
        // A nested Open must keep the flag, or storing a second format would wipe the first.
        emptied_ = false;
    }
    ++openCount_;
}

void TClipboard::Close() {
    if (openCount_ == 0) return;
    if (--openCount_ == 0) CloseClipboard();
}

void TClipboard::Clear() {
    Scope s(*this);
    EmptyClipboard();
    emptied_ = true;
}

bool TClipboard::HasFormat(UINT format) {
    return IsClipboardFormatAvailable(format) != 0;
}

Integer TClipboard::FormatCount() {
    return CountClipboardFormats();
}

UINT TClipboard::Formats(Integer index) {
    Scope s(*this);
    UINT f = 0;
    // Each format is found from the one before it, so index 2 takes three steps; an index past the
    // end gives 0.
    for (Integer i = 0; i <= index; ++i)
        if ((f = EnumClipboardFormats(f)) == 0) break;
    return f;
}

UnicodeString TClipboard::AsText() {
    Scope s(*this);
    HGLOBAL h = GetClipboardData(CF_UNICODETEXT);
    if (!h) return {};
    auto* p = static_cast<const WideChar*>(GlobalLock(h));
    std::size_t n = GlobalSize(h) / sizeof(WideChar);
    UnicodeString text(p, std::find(p, p + n, u'\0'));
    GlobalUnlock(h);
    return text;
}

void TClipboard::SetAsHandle(UINT format, HANDLE data) {
    Scope s(*this);
    // Setting starts a new content unless this open already emptied it.
    if (!emptied_) Clear();
    if (!SetClipboardData(format, data)) {
        GlobalFree(data);
        throw EClipboardException(u"Cannot set clipboard data");
    }
}

HANDLE TClipboard::GetAsHandle(UINT format) {
    Scope s(*this);
    return GetClipboardData(format);
}

void TClipboard::SetAsText(const UnicodeString& text) {
    SetAsHandle(CF_UNICODETEXT, WideBlock(text));
}

void TClipboard::SetFiles(const std::vector<UnicodeString>& paths) {
    // Holding the clipboard open makes the second SetAsHandle find emptied_ set, so the text joins
    // the file list instead of replacing it.
    Scope s(*this);
    std::vector<std::uint8_t> b(sizeof(DROPFILES));
    DROPFILES df;
    std::memcpy(b.data(), &df, sizeof df);
    UnicodeString text;
    for (auto& p : paths) {
        auto at = b.size();
        b.resize(at + (p.size() + 1) * 2);
        std::memcpy(b.data() + at, p.c_str(), (p.size() + 1) * 2);
        text += (text.empty() ? u"" : u"\r\n") + p;
    }
    // One more zero after the last path's own terminator ends the list.
    b.resize(b.size() + 2);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, b.size());
    if (!h) throw EOutOfMemory(u"Out of memory");
    std::memcpy(GlobalLock(h), b.data(), b.size());
    GlobalUnlock(h);
    SetAsHandle(CF_HDROP, h);
    SetAsHandle(CF_UNICODETEXT, WideBlock(text));
}

TClipboard* Clipboard() {
    auto& c = Global();
    if (!c) c = std::make_unique<TClipboard>();
    return c.get();
}

TClipboard* SetClipboard(TClipboard* clipboard) {
    auto& c = Global();
    // Released first, so that reset does not delete the object being returned.
    TClipboard* old = c.release();
    c.reset(clipboard);
    return old;
}
