// TPicture and the table of picture kinds.

#include "platform/rtl/ClassRegistry.h"
#include "platform/vcl/Bitmap.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// One registered picture kind. The extension is held in lower case without its dot. A null
// signature is allowed: such a kind is found by file name only, since LoadFromStream passes over
// it.
struct FileFormat {
    UnicodeString extension;
    UnicodeString description;
    TGraphicClass graphicClass;
    TPicture::TSignatureTest signature;
};

bool IsBmp(const Byte* h, std::size_t n) {
    return n >= 2 && h[0] == 'B' && h[1] == 'M';
}
// Icon and cursor files start with a zero word, then a little-endian type word: 1 for icons, 2 for
// cursors, so the bytes 0 0 1 0 match.
bool IsIco(const Byte* h, std::size_t n) {
    return n >= 4 && h[0] == 0 && h[1] == 0 && (h[2] == 1 || h[2] == 2) && h[3] == 0;
}

struct Formats {
    std::mutex lock;
    std::vector<FileFormat> list{{u"bmp", u"Bitmaps", ClassOf<TBitmap>(), &IsBmp},
                                 {u"ico", u"Icons", ClassOf<TIcon>(), &IsIco}};
};
// Built on first use, so a registration made while other statics are initialised still finds the
// list with the two built-in kinds.
Formats& TheFormats() {
    static Formats f;
    return f;
}

// Changes ASCII letters only; other characters keep their case.
UnicodeString Lower(UnicodeString s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return s;
}

// A dot before the last slash belongs to a directory: "a.b/pic" gives an empty extension,
// "a.b/Pic.BMP" gives "bmp".
UnicodeString ExtensionOf(const UnicodeString& fileName) {
    const auto dot = fileName.find_last_of(u'.');
    const auto slash = fileName.find_last_of(u'/');
    if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return {};
    return Lower(fileName.substr(dot + 1));
}

// The class is only known at run time, so the new object is checked to be a TGraphic; one of
// another kind is deleted before the throw.
std::unique_ptr<TGraphic> NewGraphic(TGraphicClass cls) {
    TObject* obj = cls ? cls->NewInstance() : nullptr;
    auto* g = dynamic_cast<TGraphic*>(obj);
    if (!g) {
        delete obj;
        throw EInvalidGraphic(u"Cannot create a picture of that kind");
    }
    return std::unique_ptr<TGraphic>(g);
}

} // namespace

ZOLV_CLASS_IMPL(TPicture)

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const UnicodeString& extension, const UnicodeString& description,
                                  TGraphicClass graphicClass, TSignatureTest signature) {
    auto& f = TheFormats();
    std::lock_guard lock(f.lock);
    f.list.push_back({Lower(extension), description, graphicClass, signature});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
    auto& f = TheFormats();
    std::lock_guard lock(f.lock);
    std::erase_if(f.list, [&](const FileFormat& e) { return e.graphicClass == graphicClass; });
}

void TPicture::Changed(TObject*) {
    if (OnChange) OnChange(this);
}

// Takes ownership and destroys the previous graphic, so pointers handed out earlier by Graphic,
// Bitmap or Icon end here. The new graphic is hooked first, so its later changes reach OnChange
// too.
void TPicture::Replace(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    if (graphic_) graphic_->OnChange = TNotifyEvent(this, &TPicture::Changed);
    Changed(this);
}

void TPicture::SetGraphic(TGraphic* graphic) {
    if (graphic == graphic_.get()) return;
    if (!graphic) return Replace(nullptr);
    // The caller keeps its own graphic. The copy is filled before Replace, so an Assign that
    // throws leaves the current picture in place.
    auto copy = NewGraphic(graphic->ClassType());
    copy->Assign(graphic);
    Replace(std::move(copy));
}

void TPicture::Assign(TPersistent* source) {
    if (!source) return SetGraphic(nullptr);
    if (auto* p = dynamic_cast<TPicture*>(source)) return SetGraphic(p->Graphic());
    if (auto* g = dynamic_cast<TGraphic*>(source)) return SetGraphic(g);
    inherited::Assign(source);
}

// A picture of another kind, or none, is replaced by an empty bitmap: asking for it can discard
// the content and fire OnChange.
TBitmap* TPicture::Bitmap() {
    if (!dynamic_cast<TBitmap*>(graphic_.get())) Replace(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(graphic_.get());
}

TIcon* TPicture::Icon() {
    if (!dynamic_cast<TIcon*>(graphic_.get())) Replace(std::make_unique<TIcon>());
    return static_cast<TIcon*>(graphic_.get());
}

void TPicture::LoadFromFile(const UnicodeString& fileName) {
    const UnicodeString ext = ExtensionOf(fileName);
    TGraphicClass cls = nullptr;
    {
        auto& f = TheFormats();
        std::lock_guard lock(f.lock);
        // No break here: when an extension is registered twice, the later entry wins, so a
        // registration can override a built-in kind.
        for (auto& e : f.list)
            if (e.extension == ext) cls = e.graphicClass;
    }
    if (!cls) throw EInvalidGraphic(u"Unknown picture file extension (." + ext + u")");
    auto g = NewGraphic(cls);
    g->LoadFromFile(fileName);
    Replace(std::move(g));
}

void TPicture::SaveToFile(const UnicodeString& fileName) {
    if (graphic_) graphic_->SaveToFile(fileName);
}

void TPicture::LoadFromStream(TStream* stream) {
    Byte head[16] = {};
    const Int64 start = stream->Position();
    const Int64 got = stream->Read(head, sizeof head);
    // The signature bytes were only peeked at; the graphic must read them again from the start, so
    // the stream has to be seekable.
    stream->SetPosition(start);
    TGraphicClass cls = nullptr;
    {
        auto& f = TheFormats();
        std::lock_guard lock(f.lock);
        // Here the first match wins, in order of registration. The tests run under the lock, so a
        // signature function must not register or unregister formats itself.
        for (auto& e : f.list)
            if (e.signature && e.signature(head, std::size_t(std::max<Int64>(got, 0)))) {
                cls = e.graphicClass;
                break;
            }
    }
    if (!cls) throw EInvalidGraphic(u"Unknown picture format");
    auto g = NewGraphic(cls);
    g->LoadFromStream(stream);
    Replace(std::move(g));
}

void TPicture::SaveToStream(TStream* stream) {
    if (graphic_) graphic_->SaveToStream(stream);
}
