// GIF through giflib: the first frame, composed on the logical screen (transparent elsewhere),
// read record by record so that every size is checked before a buffer is made.

#include "platform/gdi/ImageCodecs.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

namespace gdi::codec {
namespace {

// Cursor over bytes that the caller owns. pos must stay at or below n, or the n - pos in Read
// would wrap around.
struct Reader {
    const std::uint8_t* data;
    std::size_t n, pos;
};

// Copies what is left when giflib asks for more than that: with 10 bytes remaining and 255 wanted,
// it returns 10, and giflib takes the short count as a read error. The max with 0 keeps a negative
// len from turning into a huge size.
int Read(GifFileType* g, GifByteType* buf, int len) {
    auto* r = static_cast<Reader*>(g->UserData);
    std::size_t k = std::min<std::size_t>(std::size_t(std::max(0, len)), r->n - r->pos);
    std::memcpy(buf, r->data + r->pos, k);
    r->pos += k;
    return int(k);
}

// giflib hands back the vector given to EGifOpen as UserData; growing it here means the encoder
// needs no size estimate.
int Write(GifFileType* g, const GifByteType* buf, int len) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(g->UserData);
    out->insert(out->end(), buf, buf + len);
    return len;
}

// Closes the decoder on each return path of DecodeGif, early errors included, so no path has to
// free it itself.
struct Closer {
    GifFileType* g;
    ~Closer() {
        int e = 0;
        if (g) DGifCloseFile(g, &e);
    }
};

} // namespace

// Walks the records until the first image and returns from there, so later frames are not read.
// The picture is not touched before the frame's size and colour map are accepted; after that a
// Corrupt result can still leave the rows decoded so far in it.
Result DecodeGif(const std::uint8_t* data, std::size_t n, Picture& out) {
    Reader r{data, n, 0};
    int err = 0;
    GifFileType* g = DGifOpen(&r, Read, &err);
    if (!g) return Result::Corrupt;
    Closer closer{g};
    if (!SizeAllowed(g->SWidth, g->SHeight)) return Result::TooLarge;
    int transparent = -1;
    GifRecordType rec;
    do {
        if (DGifGetRecordType(g, &rec) == GIF_ERROR) return Result::Corrupt;
        if (rec == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return Result::Corrupt;
            // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index is
            // given, and ext[4] is that index. The length test guards the read of ext[4].
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // The remaining sub-blocks have to be drained before the next record can be read;
            // giflib sets ext to null at the end of the chain.
            while (ext) {
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return Result::Corrupt;
            }
        } else if (rec == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(g) == GIF_ERROR) return Result::Corrupt;
            const GifImageDesc& d = g->Image;
            if (d.Width <= 0 || d.Height <= 0 || !SizeAllowed(d.Width, d.Height)) return Result::TooLarge;
            // The frame's own colour map wins over the one of the whole screen.
            const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
            if (!map) return Result::Corrupt;
            try {
                // Zero is a fully transparent pixel. Whatever the frame does not paint keeps this
                // value unless the alpha fill at the end makes it opaque.
                out.px.assign(std::size_t(g->SWidth) * g->SHeight, 0);
            } catch (const std::bad_alloc&) {
                return Result::OutOfMemory;
            }
            out.width = g->SWidth;
            out.height = g->SHeight;
            out.hasAlpha = transparent >= 0;
            out.indexed = true;
            out.sourceBits = 8;
            std::vector<GifPixelType> line(std::size_t(d.Width));
            // Interlaced frames arrive in four passes.
            std::vector<int> order;
            if (d.Interlace) {
                // For a height of 10 the rows arrive as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
                // 9.
                const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
                for (int p = 0; p < 4; ++p)
                    for (int y = start[p]; y < d.Height; y += step[p])
                        order.push_back(y);
            } else {
                for (int y = 0; y < d.Height; ++y)
                    order.push_back(y);
            }
            bool truncated = false;
            for (int y : order) {
                // Leaves the loop instead of the function, so that the alpha fill below still runs
                // over a partly decoded picture.
                if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) {
                    truncated = true;
                    break;
                }
                int sy = d.Top + y;
                // A frame may reach past the screen. The line has already been read here, so
                // skipping it keeps the decoder in step.
                if (sy < 0 || sy >= out.height) continue;
                for (int x = 0; x < d.Width; ++x) {
                    int sx = d.Left + x;
                    int idx = line[std::size_t(x)];
                    if (sx < 0 || sx >= out.width || idx == transparent || idx >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[idx];
                    out.px[std::size_t(sy) * out.width + sx] =
                        c.Blue | (c.Green << 8) | (c.Red << 16) | 0xFF000000u;
                }
            }
            if (!out.hasAlpha)
                for (auto& p : out.px)
                    p |= 0xFF000000u; // the screen outside the frame shows as black, opaque
            return truncated ? Result::Corrupt : Result::Ok;
        }
    } while (rec != TERMINATE_RECORD_TYPE);
    return Result::Corrupt; // no image in the file
}

// Two passes over the pixels: the first collects colours and picks the palette, the second writes
// palette indexes line by line. Alpha below 128 becomes the transparent index; other pixels lose
// their alpha.
bool EncodeGif(const Picture& p, std::vector<std::uint8_t>& out) {
    if (p.width <= 0 || p.height <= 0 || p.width > 65535 || p.height > 65535) return false;
    // An exact palette when the picture has at most 255 colours, else a 6x7x6 colour cube.
    std::map<std::uint32_t, int> colours;
    bool transparent = false;
    for (std::uint32_t v : p.px) {
        if ((v >> 24) < 128) {
            transparent = true;
            continue;
        }
        // Stops growing at 256 entries, which is enough to know that an exact palette would leave
        // no slot for the transparent index.
        if (colours.size() <= 255) colours.emplace(v & 0xFFFFFF, 0);
    }
    bool exact = colours.size() <= 255;
    std::vector<GifColorType> pal;
    if (exact) {
        for (auto& [c, idx] : colours) {
            idx = int(pal.size());
            pal.push_back(GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)});
        }
    } else {
        // 6 * 7 * 6 = 252 entries, so colour (r, g, b) sits at r * 42 + g * 6 + b. The index
        // formula in the line loop depends on this nesting order.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    pal.push_back(
                        GifColorType{GifByteType(r * 51), GifByteType(g * 255 / 6), GifByteType(b * 51)});
    }
    // At most 255, so it fits in a byte: after 255 exact colours, or at 252 after the cube.
    int transIndex = int(pal.size());
    pal.push_back(GifColorType{0, 0, 0});
    // giflib accepts only powers of two as the size of a colour map.
    while (pal.size() < 256)
        pal.push_back(GifColorType{0, 0, 0});
    ColorMapObject* cmap = GifMakeMapObject(256, pal.data());
    if (!cmap) return false;
    int err = 0;
    out.clear();
    GifFileType* g = EGifOpen(&out, Write, &err);
    if (!g) {
        GifFreeMapObject(cmap);
        return false;
    }
    bool ok = EGifPutScreenDesc(g, p.width, p.height, 8, 0, cmap) != GIF_ERROR;
    // The control block applies to the image that follows it, so it has to be written before the
    // image descriptor.
    if (ok && transparent) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transIndex;
        GifByteType ext[4];
        std::size_t len = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(len), ext) != GIF_ERROR;
    }
    ok = ok && EGifPutImageDesc(g, 0, 0, p.width, p.height, false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(std::size_t(p.width));
    for (int y = 0; ok && y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t v = p.px[std::size_t(y) * p.width + x];
            int idx;
            // In the cube each channel is rounded to its nearest level: red 128, green 192, blue
            // 64 give levels 3, 5 and 1, so index 3 * 42 + 5 * 6 + 1 = 157.
            if ((v >> 24) < 128)
                idx = transIndex;
            else if (exact)
                idx = colours[v & 0xFFFFFF];
            else
                idx = ((((v >> 16) & 0xFF) + 25) / 51) * 42 + ((((v >> 8) & 0xFF) * 6 + 127) / 255) * 6 +
                      ((v & 0xFF) + 25) / 51;
            line[std::size_t(x)] = GifPixelType(idx);
        }
        ok = EGifPutLine(g, line.data(), p.width) != GIF_ERROR;
    }
    // Closing writes the trailer through Write, so a failure here also spoils the file. The colour
    // map is still ours to free, since giflib made its own copy.
    if (EGifCloseFile(g, &err) == GIF_ERROR) ok = false;
    GifFreeMapObject(cmap);
    return ok;
}

} // namespace gdi::codec
