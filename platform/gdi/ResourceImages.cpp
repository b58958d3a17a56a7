// LoadImageW, LoadBitmapW, LoadIconW, LoadCursorW, LookupIconIdFromDirectoryEx and
// CreateIconFromResourceEx over the module resource calls; icon images decoded here for the
// class library's icons too.
// Threads: the table of shared images has its own lock; the rest keeps no state.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/ImageCodecs.h"
#include "platform/gdi/SysColors.h"
#include "platform/rc/ResourceTemplates.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinResources.h"
#include "platform/win/WinUser.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// Loads bitmaps, icons and cursors from module resources or files and turns them into GDI handles.
// Bitmaps are wrapped as BMP files, recoloured if asked, decoded and copied into a new bitmap.
// Icons and cursors first have the best directory entry picked, then its image is decoded to
// straight ARGB pixels, scaled and built into an icon with a mask. LoadImageW chooses between
// these routes and keeps the table of shared images, while the LoadBitmapW, LoadIconW and
// LoadCursorW wrappers choose sizes and flags for it.
constexpr Word kCursorType = 1, kBitmapType = 2, kIconType = 3, kGroupCursorType = 12, kGroupIconType = 14;
constexpr std::uintptr_t kFirstStandardCursor = 32512, kLastStandardCursor = 32651;
// Larger picture files are refused unread.
constexpr std::streamoff kMaxImageFile = std::streamoff(64) << 20;

std::uint32_t U16(const BYTE* p) {
    return std::uint32_t(p[0] | (p[1] << 8));
}
std::uint32_t U32(const BYTE* p) {
    return U16(p) | (U16(p + 2) << 16);
}
void Put32(std::vector<BYTE>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + std::size_t(i)] = BYTE(x >> (8 * i));
}

// Tests the pointer's numeric value and never reads through it, so it works for resource numbers
// as well as for strings.
bool IsStandardCursor(LPCWSTR name) {
    const auto v = reinterpret_cast<std::uintptr_t>(name);
    return v >= kFirstStandardCursor && v <= kLastStandardCursor;
}

// A DIB (header, masks, colour table, bits) as the BMP file the codec reads.
struct Dib {
    // The offsets count from the start of the DIB header; in the file made by AsBmpFile they lie
    // 14 bytes further on.
    std::uint32_t headerSize = 0, tableOffset = 0, tableEntries = 0, entrySize = 4, bitsOffset = 0;
    int bpp = 0;
    std::uint32_t compression = 0;
};
// Expects a fresh Dib, as each header form leaves some defaults in place: the 12-byte one sets no
// compression, the longer ones no entry size. On success the header, masks and colour table are
// known to lie within n bytes; the pixels are not checked.
bool DescribeDib(const BYTE* d, std::size_t n, Dib& out) {
    if (n < 12) return false;
    out.headerSize = U32(d);
    if (out.headerSize == 12) {
        out.bpp = int(U16(d + 10));
        out.entrySize = 3;
        out.tableEntries = out.bpp <= 8 ? 1u << out.bpp : 0;
    } else {
        if (out.headerSize < 40 || out.headerSize > n) return false;
        out.bpp = int(U16(d + 14));
        out.compression = U32(d + 16);
        const std::uint32_t used = U32(d + 32);
        // A count of 0 means a full table: 8 bits give 256 entries of 4 bytes, so with a 40-byte
        // header the bits start at 40 + 1024 = 1064.
        out.tableEntries = used ? used : (out.bpp <= 8 && out.bpp > 0 ? 1u << out.bpp : 0);
        if (out.tableEntries > 256 && out.bpp <= 8) out.tableEntries = 256;
    }
    // With a 40-byte header, compression 3 (bit fields) puts three 32-bit masks between the header
    // and the table; longer headers hold the masks themselves.
    const std::uint32_t masks = out.headerSize == 40 && out.compression == 3 ? 12 : 0;
    out.tableOffset = out.headerSize + masks;
    // Summed in 64 bits, because a table count taken from the data could wrap a 32-bit sum and
    // slip past the size check.
    const std::uint64_t bits =
        std::uint64_t(out.tableOffset) + std::uint64_t(out.tableEntries) * out.entrySize;
    if (bits > n) return false;
    out.bitsOffset = std::uint32_t(bits);
    return true;
}

// Puts the 14-byte BMP file header in front: the letters BM, the file size at byte 2 and the
// offset of the bits at byte 10. The reserved bytes stay 0 from the vector.
std::vector<BYTE> AsBmpFile(const BYTE* d, std::size_t n, const Dib& dib) {
    std::vector<BYTE> file(14 + n);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, std::uint32_t(file.size()));
    Put32(file, 10, 14 + dib.bitsOffset);
    std::memcpy(file.data() + 14, d, n);
    return file;
}

// Table entries are stored blue, green, red; the fourth byte of a 4-byte entry is left as it is.
void SetTableEntry(BYTE* e, COLORREF c) {
    e[0] = GetBValue(c);
    e[1] = GetGValue(c);
    e[2] = GetRValue(c);
}

// The colour-table mappings of LR_LOADMAP3DCOLORS and LR_LOADTRANSPARENT, on the file's copy.
void MapColorTable(std::vector<BYTE>& file, const Dib& dib, UINT flags) {
    // Pictures above 8 bits hold colours and not table indexes, so there is nothing to map.
    if (dib.bpp > 8 || dib.tableEntries == 0) return;
    BYTE* table = file.data() + 14 + dib.tableOffset;
    if (flags & LR_LOADMAP3DCOLORS) {
        for (std::uint32_t i = 0; i < dib.tableEntries; ++i) {
            BYTE* e = table + i * dib.entrySize;
            // The three colours mapped are pure greys, so entries with unequal parts are passed
            // over.
            if (e[0] != e[1] || e[1] != e[2]) continue;
            if (e[0] == 128)
                SetTableEntry(e, GetSysColor(COLOR_3DSHADOW));
            else if (e[0] == 192)
                SetTableEntry(e, GetSysColor(COLOR_3DFACE));
            else if (e[0] == 223)
                SetTableEntry(e, GetSysColor(COLOR_3DLIGHT));
        }
    }
    // Compressed bits do not begin with a plain pixel, so they are left out. This runs after the
    // grey mapping, so the window colour wins if both flags touch the same entry.
    if ((flags & LR_LOADTRANSPARENT) && dib.compression == 0 && 14 + dib.bitsOffset < file.size()) {
        // The first pixel of the bits (the bottom-left one of a bottom-up picture).
        const BYTE b = file[14 + dib.bitsOffset];
        // The leftmost pixel sits in the high bits of the byte: 0xA3 is entry 10 at 4 bits and
        // entry 1 at 1 bit.
        const unsigned index = dib.bpp == 8 ? b : dib.bpp == 4 ? b >> 4 : dib.bpp == 1 ? b >> 7 : b >> 6;
        if (index < dib.tableEntries) SetTableEntry(table + index * dib.entrySize, GetSysColor(COLOR_WINDOW));
    }
}

// Ties the screen DC to a scope, so that it is released on each way out.
struct ScreenDC {
    HDC dc = GetDC(nullptr);
    ~ScreenDC() { ReleaseDC(nullptr, dc); }
};

// The negative height marks the first row as the top one, the order in which the decoded pixels
// are kept.
BITMAPINFO TopDown32(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biBitCount = 32;
    return bi;
}

HBITMAP BitmapFromDib(const BYTE* d, std::size_t n, UINT flags) {
    Dib dib;
    if (!DescribeDib(d, n, dib)) return nullptr;
    std::vector<BYTE> file = AsBmpFile(d, n, dib);
    // Must come before decoding, which replaces the table indexes by colours.
    MapColorTable(file, dib, flags);
    gdi::codec::Picture p;
    if (gdi::codec::DecodeBmp(file.data(), file.size(), p) != gdi::codec::Result::Ok) return nullptr;
    // Device bitmaps of pictures without alpha keep 0 in the fourth byte, as GDI fills them.
    if (p.sourceBits != 32 || !p.hasAlpha)
        for (auto& px : p.px)
            px &= 0xFFFFFF;
    HBITMAP bmp;
    // LR_MONOCHROME is tested first, so it wins when LR_CREATEDIBSECTION is given too.
    if (flags & LR_MONOCHROME) {
        bmp = CreateBitmap(p.width, p.height, 1, 1, nullptr);
    } else if (flags & LR_CREATEDIBSECTION) {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = p.width;
        bi.bmiHeader.biHeight = p.height; // bottom-up, as the resource is
        bi.bmiHeader.biBitCount = WORD(p.sourceBits == 32 ? 32 : 24);
        void* bits = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    } else {
        ScreenDC screen;
        bmp = CreateCompatibleBitmap(screen.dc, p.width, p.height);
    }
    if (!bmp) return nullptr;
    const BITMAPINFO src = TopDown32(p.width, p.height);
    // SetDIBits returns the number of rows it set; anything short of the full height counts as
    // failure, and the bitmap is deleted so that it does not leak.
    if (SetDIBits(nullptr, bmp, 0, UINT(p.height), p.px.data(), &src, DIB_RGB_COLORS) != p.height) {
        DeleteObject(bmp);
        return nullptr;
    }
    return bmp;
}

// An icon or cursor of straight pixels: a 32-bit colour bitmap with alpha and the mask of its
// see-through pixels.
HICON MakeIcon(const std::vector<std::uint32_t>& px, int w, int h, bool icon, int hotX, int hotY) {
    // px must hold exactly w * h pixels, since the copy into the colour bitmap goes by px.size().
    BITMAPINFO bi = TopDown32(w, h);
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HICON out = nullptr;
    if (color && mask) {
        std::memcpy(bits, px.data(), px.size() * 4);
        std::vector<std::uint32_t> m(px.size());
        // White becomes a set mask bit, which lets the screen show through. Pixels with some
        // alpha, however little, get 0 and leave the blending to the colour bitmap.
        for (std::size_t i = 0; i < px.size(); ++i)
            m[i] = (px[i] >> 24) == 0 ? 0xFFFFFF : 0;
        SetDIBits(nullptr, mask, 0, UINT(h), m.data(), &bi, DIB_RGB_COLORS);
        ICONINFO ii;
        ii.fIcon = icon ? 1 : 0;
        ii.xHotspot = DWORD(std::max(0, hotX));
        ii.yHotspot = DWORD(std::max(0, hotY));
        ii.hbmColor = color;
        ii.hbmMask = mask;
        out = CreateIconIndirect(&ii);
    }
    // CreateIconIndirect copies the bitmaps, so both are deleted whether or not the icon was made.
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    return out;
}

int SystemSize(bool icon, bool width) {
    return GetSystemMetrics(icon ? (width ? SM_CXICON : SM_CYICON) : (width ? SM_CXCURSOR : SM_CYCURSOR));
}

// The entry that fits best: the size asked for, else the nearest larger, else the largest
// smaller; then the most colours up to the screen's (or one bit with LR_MONOCHROME).
int PickEntry(const std::vector<rc::GroupEntry>& entries, bool icon, int cx, int cy, UINT flags) {
    // A size of 0 is taken as the system's for choosing the entry. MadeSize decides separately how
    // large the result becomes.
    if (cx <= 0) cx = SystemSize(icon, true);
    if (cy <= 0) cy = SystemSize(icon, false);
    const int wantBits = (flags & LR_MONOCHROME) ? 1 : 32;
    int best = -1;
    std::tuple<int, int, int> bestScore{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const rc::GroupEntry& e = entries[i];
        // A cursor entry's height covers colour and mask together, so half of it is the visible
        // height.
        const int w = e.width, h = icon ? e.height : e.height / 2;
        int bits = e.bitCount * std::max(1, e.planes);
        // Without a stated depth it is the smallest one that holds the colour count: 16 colours
        // give 4 bits.
        if (bits == 0) {
            bits = 1;
            while (bits < 32 && (1 << bits) < e.colorCount)
                ++bits;
        }
        // For 32 x 32 with entries of 16, 48 and 64, the scores start (2, 32), (1, 32) and (1,
        // 64), so 48 is taken. An entry larger in one direction but smaller in the other counts as
        // smaller.
        const int kind = w == cx && h == cy ? 0 : (w >= cx && h >= cy ? 1 : 2);
        const int distance = std::abs(w - cx) + std::abs(h - cy);
        // Adding 64 ranks depths above the wanted one behind those that fit, whose values go no
        // higher than 32.
        const int depth = bits <= wantBits ? wantBits - bits : 64 + bits;
        const std::tuple<int, int, int> score{kind, distance, depth};
        // Tuples compare from left to right, so depth matters when kind and distance are equal. On
        // a full tie the earlier entry stays. An empty list gives -1, which callers rule out
        // before indexing.
        if (best < 0 || score < bestScore) {
            best = int(i);
            bestScore = score;
        }
    }
    return best;
}

// A missing, empty, oversized or partly read file gives an empty vector, so callers test the size
// alone.
std::vector<BYTE> ReadFileBytes(LPCWSTR path) {
    if (!path || !*path) return {};
    std::ifstream in(rtl::Utf16ToUtf8(path), std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg returns -1 and is caught here along with empty files.
    if (size <= 0 || size > kMaxImageFile) return {};
    in.seekg(0);
    std::vector<BYTE> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return in ? bytes : std::vector<BYTE>();
}

// The size an icon is made at: asked for, the system's with LR_DEFAULTSIZE, else its own (0).
int MadeSize(int asked, bool icon, bool width, UINT flags) {
    if (asked > 0) return asked;
    return (flags & LR_DEFAULTSIZE) ? SystemSize(icon, width) : 0;
}

HICON IconFromFile(LPCWSTR path, bool icon, int cx, int cy, UINT flags) {
    const std::vector<BYTE> f = ReadFileBytes(path);
    // The file starts with a zero word, then 1 for icons or 2 for cursors, then the number of
    // 16-byte directory entries.
    if (f.size() < 6 || U16(f.data()) != 0 || U16(f.data() + 2) != (icon ? 1u : 2u)) return nullptr;
    const std::uint32_t count = U16(f.data() + 4);
    if (count == 0 || 6 + std::size_t(count) * 16 > f.size()) return nullptr;
    std::vector<rc::GroupEntry> entries;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::uint32_t i = 0; i < count; ++i) {
        const BYTE* e = f.data() + 6 + i * 16;
        const std::size_t size = U32(e + 8), offset = U32(e + 12);
        // The offset is compared first so that the subtraction cannot wrap. One bad entry refuses
        // the whole file, even if another would have been picked.
        if (size == 0 || offset > f.size() || size > f.size() - offset) return nullptr;
        rc::GroupEntry g;
        // The directory has one byte for each dimension and stores 256 as 0. A cursor's height is
        // doubled here because PickEntry halves it, as it does for resource entries.
        g.width = e[0] ? e[0] : 256;
        g.height = (e[1] ? e[1] : 256) * (icon ? 1 : 2);
        g.colorCount = e[2];
        if (icon) {
            g.planes = int(U16(e + 4));
            g.bitCount = int(U16(e + 6));
        } else if (size >= 16 && U32(f.data() + offset) >= 40) {
            g.planes = 1;
            g.bitCount = int(U16(f.data() + offset + 14)); // a cursor's directory holds its hot spot there
        }
        entries.push_back(g);
        spans.emplace_back(offset, size);
    }
    const int pick = PickEntry(entries, icon, cx, cy, flags);
    std::vector<BYTE> image;
    if (!icon) {
        const BYTE* e = f.data() + 6 + std::size_t(pick) * 16;
        // A cursor resource begins with its hot spot, so the four bytes are copied from the
        // directory to give the image that form. CreateIconFromResourceEx takes them off again.
        image.assign(e + 4, e + 8); // the hot spot
    }
    image.insert(image.end(), f.begin() + std::ptrdiff_t(spans[std::size_t(pick)].first),
                 f.begin() +
                     std::ptrdiff_t(spans[std::size_t(pick)].first + spans[std::size_t(pick)].second));
    return CreateIconFromResourceEx(image.data(), DWORD(image.size()), icon, 0x00030000,
                                    MadeSize(cx, icon, true, flags), MadeSize(cy, icon, false, flags), flags);
}

// Takes two lookups: the name leads to a group directory, and the id of the entry picked there
// leads to the image. A failure of either one sets its own error code.
HICON IconFromResource(HINSTANCE module, LPCWSTR name, bool icon, int cx, int cy, UINT flags) {
    const rtl::ResourceEntry* group = rtl::FindResourceEntry(
        module, rtl::ResourceId(name), rtl::ResourceId(icon ? kGroupIconType : kGroupCursorType));
    std::vector<rc::GroupEntry> entries;
    if (!group || !rc::ReadGroupDirectory(group->data, group->size, icon, entries) || entries.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const int pick = PickEntry(entries, icon, cx, cy, flags);
    const rtl::ResourceEntry* image =
        rtl::FindResourceEntry(module, rtl::ResourceId(entries[std::size_t(pick)].id),
                               rtl::ResourceId(icon ? kIconType : kCursorType));
    if (!image) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return CreateIconFromResourceEx(image->data, DWORD(image->size), icon, 0x00030000,
                                    MadeSize(cx, icon, true, flags), MadeSize(cy, icon, false, flags), flags);
}

// Images loaded with LR_SHARED: one for each module, name, type, size and flags, for the
// process's lifetime; marked so that DestroyIcon and DeleteObject leave them.
struct SharedImages {
    std::mutex lock;
    // The size is kept as asked for, so a request for 0 and one for the same size in numbers are
    // separate entries.
    std::map<std::tuple<HINSTANCE, UnicodeString, UINT, int, int, UINT>, HANDLE> images;
};
SharedImages& Shared() {
    // Allocated and never deleted, so no destructor runs at exit while other statics may still
    // load images.
    static auto* s = new SharedImages; // used by other modules' statics until the end
    return *s;
}

} // namespace

namespace gdi {

// Gives straight ARGB pixels, top row first, and writes the outputs on success alone. PNG images
// bring their own alpha; DIB images take it from the fourth byte or, failing that, from the mask.
bool DecodeIconImage(const BYTE* d, std::size_t n, int* width, int* height,
                     std::vector<std::uint32_t>* pixels) {
    codec::Picture p;
    if (!d) return false;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (codec::DecodePng(d, n, p) != codec::Result::Ok) return false;
    } else {
        if (n < 40 || U32(d) < 40) return false;
        Dib dib;
        if (!DescribeDib(d, n, dib)) return false;
        // The header's height counts the colour rows and the mask rows together, so a 32 x 32 icon
        // says 64.
        const std::int32_t w = std::int32_t(U32(d + 4)), doubled = std::int32_t(U32(d + 8));
        if (w <= 0 || doubled < 2 || !codec::SizeAllowed(w, doubled / 2)) return false;
        const int h = doubled / 2;
        // Rows are padded to 4 bytes: 20 pixels of 4 bits are 80 bits, which need 3 words or 12
        // bytes.
        const std::uint64_t xorStride = ((std::uint64_t(w) * std::uint64_t(dib.bpp) + 31) / 32) * 4;
        const std::uint64_t maskOffset = dib.bitsOffset + xorStride * std::uint64_t(h);
        // The colour bits must be complete. The mask may be missing and is checked later, where it
        // is used.
        if (dib.bpp == 0 || maskOffset > n) return false;
        // The colour part is a DIB of the real height.
        std::vector<BYTE> file = AsBmpFile(d, std::size_t(maskOffset), dib);
        // Byte 8 of the header is the height. Left doubled, it would make the decoder look for
        // mask rows as colour.
        Put32(file, 14 + 8, std::uint32_t(h));
        if (codec::DecodeBmp(file.data(), file.size(), p) != codec::Result::Ok || p.width != w ||
            p.height != h)
            return false;
        bool anyAlpha = false;
        if (dib.bpp == 32 && dib.compression == 0) {
            // The BMP reader takes a 32-bit picture's fourth byte for padding; an icon's is alpha.
            for (int y = 0; y < h; ++y) {
                // The stored rows run from the bottom up and p.px from the top down, so the row
                // number is turned round.
                const BYTE* row = d + dib.bitsOffset + std::size_t(h - 1 - y) * xorStride;
                for (int x = 0; x < w; ++x) {
                    const BYTE a = row[x * 4 + 3];
                    anyAlpha |= a != 0;
                    std::uint32_t& px = p.px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                    px = (px & 0xFFFFFF) | (std::uint32_t(a) << 24);
                }
            }
        }
        // With no alpha in the colour bits, the picture would vanish if the zeros were taken at
        // their word, so the mask decides instead. Where alpha was found, the mask is ignored.
        if (!anyAlpha) {
            const std::uint64_t maskStride = ((std::uint64_t(w) + 31) / 32) * 4;
            const bool haveMask = maskOffset + maskStride * std::uint64_t(h) <= n;
            for (int y = 0; y < h; ++y) {
                const BYTE* row = haveMask ? d + maskOffset + std::size_t(h - 1 - y) * maskStride : nullptr;
                for (int x = 0; x < w; ++x) {
                    std::uint32_t& px = p.px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                    // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of byte 1. Without
                    // a mask the whole picture becomes opaque.
                    const bool clear = row && (row[x >> 3] & (0x80 >> (x & 7)));
                    px = clear ? 0 : (px | 0xFF000000u);
                }
            }
        }
    }
    *width = p.width;
    *height = p.height;
    *pixels = std::move(p.px);
    return true;
}

} // namespace gdi

// Returns null when the data is too short, cannot be decoded, or asks for a size beyond the limit.
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD, int cx, int cy, UINT flags) {
    if (!bits) return nullptr;
    int hotX = 0, hotY = 0;
    if (!icon) {
        // A cursor's data starts with two 16-bit hot spot values, which are taken off before the
        // image is decoded.
        if (size < 4) return nullptr;
        hotX = int(U16(bits));
        hotY = int(U16(bits + 2));
        bits += 4;
        size -= 4;
    }
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    if (!gdi::DecodeIconImage(bits, size, &w, &h, &px)) return nullptr;
    const int tw = cx > 0 ? cx : ((flags & LR_DEFAULTSIZE) ? SystemSize(icon, true) : w);
    const int th = cy > 0 ? cy : ((flags & LR_DEFAULTSIZE) ? SystemSize(icon, false) : h);
    // The size may come straight from the caller, so it is checked before the scaled pixels are
    // allocated.
    if (!gdi::codec::SizeAllowed(tw, th)) return nullptr;
    if (tw != w || th != h) {
        // Nearest pixels: an icon's hard edges stay hard.
        std::vector<std::uint32_t> scaled(std::size_t(tw) * std::size_t(th));
        // From 32 to 48 pixels, column 47 reads 47 * 32 / 48 = 31, the last one; rounding down
        // keeps the index inside the source.
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                scaled[std::size_t(y) * std::size_t(tw) + std::size_t(x)] =
                    px[std::size_t(std::int64_t(y) * h / th) * std::size_t(w) +
                       std::size_t(std::int64_t(x) * w / tw)];
        // The hot spot moves with the picture, from 16 to 24 when 32 grows to 48. It needs the old
        // w and h, so it comes before they are replaced.
        hotX = int(std::int64_t(hotX) * tw / w);
        hotY = int(std::int64_t(hotY) * th / h);
        px = std::move(scaled);
        w = tw;
        h = th;
    }
    return MakeIcon(px, w, h, icon != 0, hotX, hotY);
}

HICON CreateIconFromResource(const BYTE* bits, DWORD size, BOOL icon, DWORD version) {
    return CreateIconFromResourceEx(bits, size, icon, version, 0, 0, LR_DEFAULTSIZE);
}

int LookupIconIdFromDirectoryEx(const BYTE* directory, BOOL icon, int cx, int cy, UINT flags) {
    if (!directory) return 0;
    // The directory says how long it is; the caller vouches for that much.
    const std::size_t size = 6 + std::size_t(U16(directory + 4)) * 14;
    std::vector<rc::GroupEntry> entries;
    if (!rc::ReadGroupDirectory(directory, size, icon != 0, entries) || entries.empty()) return 0;
    // Gives the resource id of the entry, not its position in the directory; 0 stands for nothing
    // found.
    return entries[std::size_t(PickEntry(entries, icon != 0, cx, cy, flags))].id;
}

int LookupIconIdFromDirectory(const BYTE* directory, BOOL icon) {
    return LookupIconIdFromDirectoryEx(directory, icon, 0, 0, LR_DEFAULTCOLOR);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (!name || type > IMAGE_CURSOR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & LR_LOADFROMFILE) {
        // A file needs a path, and a resource number passed as a pointer must not be read as a
        // string.
        if (IS_INTRESOURCE(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        HANDLE h;
        if (type == IMAGE_BITMAP) {
            const std::vector<BYTE> f = ReadFileBytes(name);
            // The 14-byte file header is skipped because BitmapFromDib expects a bare DIB and
            // builds a new header itself.
            h = f.size() > 14 && f[0] == 'B' && f[1] == 'M'
                    ? BitmapFromDib(f.data() + 14, f.size() - 14, flags)
                    : nullptr;
        } else {
            h = IconFromFile(name, type == IMAGE_ICON, cx, cy, flags);
        }
        if (!h) SetLastError(ERROR_FILE_NOT_FOUND);
        return h;
    }
    // LoadCursorW answers this same case at once with the number as handle, so the two functions
    // do not call each other without end.
    if (type == IMAGE_CURSOR && !instance && IsStandardCursor(name)) return LoadCursorW(nullptr, name);
    // Resolved before the key is made, so that different ways of naming one module share an entry.
    const HINSTANCE module = win::ResourceModule(instance);
    auto load = [&]() -> HANDLE {
        if (type != IMAGE_BITMAP) return IconFromResource(module, name, type == IMAGE_ICON, cx, cy, flags);
        const rtl::ResourceEntry* e =
            rtl::FindResourceEntry(module, rtl::ResourceId(name), rtl::ResourceId(kBitmapType));
        if (!e) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return e ? BitmapFromDib(e->data, e->size, flags) : nullptr;
    };
    if (!(flags & LR_SHARED)) return load();
    SharedImages& s = Shared();
    // Held while loading, so two threads asking for the same image get one handle. The lock is not
    // recursive, so nothing called by load may come back here with LR_SHARED.
    std::lock_guard<std::mutex> hold(s.lock);
    const auto key = std::make_tuple(module, rtl::ResourceId(name).Text(), type, cx, cy, flags & ~LR_SHARED);
    auto it = s.images.find(key);
    // A remembered handle is used while it still names a live object; otherwise the image is
    // loaded again and the entry replaced.
    if (it != s.images.end() && gdi::Lookup(it->second)) return it->second;
    HANDLE h = load();
    // A failed load is not remembered, so the next call tries again.
    if (gdi::Object* o = h ? gdi::Lookup(h) : nullptr) {
        o->stock = true;
        s.images[key] = h;
    }
    return h;
}

// Loaded without LR_SHARED, so each call makes a new bitmap that the caller must delete.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

// Shared and made at the system icon size, so repeated calls return the same handle while its
// object lives.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (!name) return nullptr;
    // The system's cursors are numbers the window back end shows as they are.
    if (!instance && IsStandardCursor(name))
        return reinterpret_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(name));
    return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}
