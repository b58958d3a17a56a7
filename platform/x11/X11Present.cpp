// Pixels: each native window keeps the last picture in a server-side pixmap that is also its
// background, so the server repaints exposed parts by itself and Expose needs no WM_PAINT. A
// present uploads only the dirty rectangles (MIT-SHM, else PutImage in pieces the request size
// allows) and copies them to the window. Layered windows: 32-bit visual, premultiplied under a
// compositor; without one the picture is cut at alpha 128 and shown opaque. Also shapes, opacity,
// cursors and icons. Threading story: see X11Backend.h.

#include "platform/x11/X11Internal.h"

#include "platform/win/WinUser.h"
#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace x11 {

namespace {

// Works on its own copy of the rectangle and writes `*out` only when something is left. With a 100
// by 50 picture, {-5, 10, 120, 60} becomes {0, 10, 100, 50}.
bool ClipRect(RECT r, int w, int h, RECT* out) {
    r.left = std::max<LONG>(0, r.left), r.top = std::max<LONG>(0, r.top);
    r.right = std::min<LONG>(w, r.right), r.bottom = std::min<LONG>(h, r.bottom);
    if (r.right <= r.left || r.bottom <= r.top) return false;
    *out = r;
    return true;
}

// Numbers without an entry get the plain arrow, so the result is never null.
const char* CursorName(std::uint32_t idc) {
    switch (idc) {
    case 32513:
        return "xterm";
    case 32514:
        return "watch";
    case 32515:
        return "crosshair";
    case 32516:
        return "sb_up_arrow";
    case 32642:
        return "bottom_right_corner";
    case 32643:
        return "bottom_left_corner";
    case 32644:
        return "sb_h_double_arrow";
    case 32645:
        return "sb_v_double_arrow";
    case 32646:
        return "fleur";
    case 32648:
        return "circle";
    case 32649:
        return "hand2";
    case 32650:
        return "left_ptr_watch";
    case 32651:
        return "question_arrow";
    default:
        return "left_ptr";
    }
}

// Unlike ConvertRect's Unpremultiplied mode this keeps the alpha and also converts faint pixels:
// 0x80400000 becomes 0x80800000.
std::uint32_t Unpremultiply(std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    // Alpha 0 must leave here, before the division by it.
    if (a == 0 || a == 255) return a ? p : 0;
    auto ch = [&](int s) { return std::min<std::uint32_t>(255, (((p >> s) & 0xFF) * 255 + a / 2) / a) << s; };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

} // namespace

// Leaves the handles at 0, so a later EnsurePixmap builds everything anew.
void Impl::FreePixels(Native& n) {
    if (n.shmBusy) {
        // The server answers in order, so this reply arrives only after it has handled the uploads
        // sent before. Collecting it also keeps the reply from staying queued in the connection.
        x11::Reply(xcb_get_input_focus_reply(c_, *n.shmBusy, nullptr));
        n.shmBusy.reset();
    }
    if (n.shm.mem) {
        xcb_shm_detach(c_, n.shm.seg);
        shmdt(n.shm.mem);
        n.shm = Shm{};
    }
    if (n.pixmap) xcb_free_pixmap(c_, n.pixmap);
    if (n.gc) xcb_free_gc(c_, n.gc);
    n.pixmap = 0, n.gc = 0, n.pw = n.ph = 0;
}

bool Impl::EnsurePixmap(Native& n, int w, int h, bool* fresh) {
    *fresh = false;
    if (n.pixmap && n.pw == w && n.ph == h) return true;
    *fresh = true;
    // Must be the window's own depth; the server refuses a background pixmap or an area copy
    // between different depths.
    const std::uint8_t depth = n.argb ? 32 : depth24_;
    if (!n.gc) {
        n.gc = xcb_generate_id(c_);
        // With graphics exposures on, each copy from pixmap to window could send back an event
        // that nobody needs.
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c_, n.gc, n.win, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    const xcb_pixmap_t p = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth, p, n.win, std::uint16_t(w), std::uint16_t(h));
    if (n.pixmap) {
        // Keeps the old picture visible until the upload: going from 300 by 200 to 400 by 150
        // copies 300 by 150.
        xcb_copy_area(c_, n.pixmap, p, n.gc, 0, 0, 0, 0, std::uint16_t(std::min(w, n.pw)),
                      std::uint16_t(std::min(h, n.ph)));
        // The old pixmap is still the window's background at this point. The server keeps it alive
        // for that use until the attribute changes below, so only the id goes away here.
        xcb_free_pixmap(c_, n.pixmap);
    }
    n.pixmap = p, n.pw = w, n.ph = h;
    xcb_change_window_attributes(c_, n.win, XCB_CW_BACK_PIXMAP, &p);

    // A shared-memory picture of the window's size; PutImage when it cannot be had.
    if (n.shmBusy) {
        // The old segment has the wrong size now. The server must be done reading it before it is
        // detached.
        x11::Reply(xcb_get_input_focus_reply(c_, *n.shmBusy, nullptr));
        n.shmBusy.reset();
    }
    if (n.shm.mem) {
        xcb_shm_detach(c_, n.shm.seg);
        shmdt(n.shm.mem);
        n.shm = Shm{};
    }
    if (shmOk_) {
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* mem = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (mem != reinterpret_cast<void*>(-1)) {
            const std::uint32_t seg = xcb_generate_id(c_);
            // The checked request waits for the server's answer, so by the time the id is marked
            // for removal the server has attached or refused. The last argument makes the server's
            // attachment read-only.
            const auto err =
                x11::Reply(xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, std::uint32_t(id), 1)));
            shmctl(id, IPC_RMID, nullptr); // freed once both sides detach
            if (!err) {
                n.shm = Shm{seg, id, static_cast<std::uint32_t*>(mem), bytes};
            } else {
                shmdt(mem);
                shmOk_ = false; // a server on another machine: no shared memory
            }
        } else if (id >= 0) {
            // Without this a segment that could not be mapped would outlive the process. shmOk_
            // stays true, so the next size change tries again.
            shmctl(id, IPC_RMID, nullptr);
        }
    }
    return true;
}

// Converts the rectangles into the pixmap first, then copies them from there to the window. They
// must already lie inside the pixmap, and `src` must use the same coordinates. Both shown callers
// hold the window's px lock, which guards the segment, the staging buffer and the pending reply.
void Impl::Upload(Native& n, const std::uint32_t* src, int stride, const std::vector<RECT>& rects,
                  PixelMode mode) {
    const std::uint8_t depth = n.argb ? 32 : depth24_;
    if (n.shm.mem) {
        // The server may still read the previous picture from the segment.
        if (n.shmBusy) {
            x11::Reply(xcb_get_input_focus_reply(c_, *n.shmBusy, nullptr));
            n.shmBusy.reset();
        }
        for (const RECT& r : rects) {
            // The segment is laid out as the whole picture with rows of n.pw pixels, and each
            // rectangle goes to its own place: left 10, top 2 in a 100-pixel-wide picture starts
            // at pixel 210.
            ConvertRect(src, stride, r, mode, n.shm.mem + std::size_t(r.top) * n.pw + r.left, n.pw);
            xcb_shm_put_image(c_, n.pixmap, n.gc, std::uint16_t(n.pw), std::uint16_t(n.ph),
                              std::uint16_t(r.left), std::uint16_t(r.top), std::uint16_t(r.right - r.left),
                              std::uint16_t(r.bottom - r.top), std::int16_t(r.left), std::int16_t(r.top),
                              depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, n.shm.seg, 0);
        }
    } else {
        for (const RECT& r : rects) {
            const int w = int(r.right - r.left);
            const std::size_t rowBytes = std::size_t(w) * 4;
            // 64 bytes are set aside for the request's header. With a limit of 262144 bytes and
            // rows of 1000 pixels, (262144 - 64) / 4000 gives 65 rows a request. At least one row
            // is sent, or the loop below would not advance.
            const int rowsPerRequest = int(std::max<std::size_t>(1, (std::size_t(maxRequestBytes_) - 64) /
                                                                        std::max<std::size_t>(1, rowBytes)));
            for (int y = int(r.top); y < int(r.bottom); y += rowsPerRequest) {
                const int rows = std::min(rowsPerRequest, int(r.bottom) - y);
                // The staging rows are packed to the rectangle's width, because PutImage takes no
                // separate row length.
                n.staging.resize(std::size_t(w) * rows);
                ConvertRect(src, stride, RECT{r.left, y, r.right, y + rows}, mode, n.staging.data(), w);
                xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, n.pixmap, n.gc, std::uint16_t(w),
                              std::uint16_t(rows), std::int16_t(r.left), std::int16_t(y), 0, depth,
                              std::uint32_t(rows * rowBytes),
                              reinterpret_cast<const std::uint8_t*>(n.staging.data()));
            }
        }
    }
    for (const RECT& r : rects)
        xcb_copy_area(c_, n.pixmap, n.win, n.gc, std::int16_t(r.left), std::int16_t(r.top),
                      std::int16_t(r.left), std::int16_t(r.top), std::uint16_t(r.right - r.left),
                      std::uint16_t(r.bottom - r.top));
    // Used as a fence: its reply proves that the server has processed the put requests above.
    // Nothing waits here; the next upload, resize or free collects the reply. The earlier cookie
    // was taken before the segment was written, so none is overwritten.
    if (n.shm.mem) n.shmBusy = xcb_get_input_focus(c_);
}

// Shows an ordinary picture and refreshes the shapes that depend on it. An empty dirty list
// uploads nothing when the pixmap is still valid, yet the shapes are checked all the same.
void Impl::Present(HWND hwnd, const win::PixelView& v, const std::vector<RECT>& dirty) {
    auto n = Find(hwnd);
    // X carries coordinates in signed 16-bit fields, hence the limit of 32767.
    if (!n || lost_ || !v.pixels || v.width <= 0 || v.height <= 0 || v.width > 32767 || v.height > 32767)
        return;
    std::optional<std::uint32_t> key;
    {
        // lock_ is released again before px is taken. Where both are held, as in ShowLayered and
        // SetShape, px comes first; taking px while holding lock_ could deadlock with them.
        std::lock_guard<std::mutex> g(lock_);
        if (n->ex & WS_EX_LAYERED) key = n->colorKey;
    }
    std::lock_guard<std::mutex> g(n->px);
    bool fresh = false;
    EnsurePixmap(*n, v.width, v.height, &fresh);
    std::vector<RECT> rects;
    // A new pixmap has undefined parts, and after a layered picture it holds other content, so the
    // dirty list is not enough in either case.
    if (fresh || n->layeredPicture) {
        rects.push_back(RECT{0, 0, v.width, v.height});
    } else {
        for (const RECT& d : dirty) {
            RECT r;
            if (ClipRect(d, v.width, v.height, &r)) rects.push_back(r);
        }
    }
    n->layeredPicture = false;
    if (!rects.empty()) Upload(*n, v.pixels, v.stride, rects, PixelMode::Opaque);
    ApplyShapes(*n, v.pixels, v.width, v.height, v.stride, false, key);
    xcb_flush(c_);
}

// Moves, resizes and repaints a layered window from one surface, whose rows must be packed without
// padding. The surface is rejected when it has fewer than width times height pixels.
void Impl::PresentLayered(HWND hwnd, POINT at, const win::LayeredSurface& s) {
    auto n = Find(hwnd);
    if (!n || lost_ || s.width <= 0 || s.height <= 0 || s.width > 32767 || s.height > 32767 ||
        s.pixels.size() < std::size_t(s.width) * std::size_t(s.height))
        return;
    {
        // Position, size and picture in one go: the configure goes first in the same flush.
        std::lock_guard<std::mutex> g(lock_);
        const RECT r{at.x, at.y, at.x + s.width, at.y + s.height};
        if (!(r == n->rect)) {
            const bool resized = r.right - r.left != n->rect.right - n->rect.left ||
                                 r.bottom - r.top != n->rect.bottom - n->rect.top;
            n->rect = r;
            // The hints go out before the configure request, so a window manager sees the new size
            // limits first. Override-redirect windows bypass the window manager and need none.
            if (resized && !n->overrideRedirect) WriteSizeHints(*n);
            xcb_configure_window_value_list_t v{};
            v.x = r.left, v.y = r.top, v.width = std::uint32_t(s.width), v.height = std::uint32_t(s.height);
            xcb_configure_window_aux(c_, n->win,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                         XCB_CONFIG_WINDOW_HEIGHT,
                                     &v);
        }
        if (n->opacity != s.alpha) {
            n->opacity = s.alpha;
            WriteOpacity(*n);
        }
    }
    std::lock_guard<std::mutex> g(n->px);
    // The copy outlives this call because SetShape works out the picture's masks from it when no
    // new picture arrives.
    n->last = s;
    n->layeredPicture = true;
    ShowLayered(*n);
    xcb_flush(c_);
}

// Draws the stored surface, so n.last must be set and px held by the caller.
void Impl::ShowLayered(Native& n) {
    const win::LayeredSurface& s = n.last;
    bool compositor;
    {
        std::lock_guard<std::mutex> g(lock_);
        compositor = settings_.compositor;
    }
    bool fresh = false;
    EnsurePixmap(n, s.width, s.height, &fresh);
    // A colour key takes precedence over per-pixel alpha; the picture is then uploaded opaque and
    // the key cuts the shape.
    const bool perPixel = s.perPixelAlpha && !s.colorKey;
    PixelMode mode = PixelMode::Opaque;
    // Transparency needs both a 32-bit window and a compositor. If either is missing, the colours
    // are made opaque and ApplyShapes cuts the picture at the same alpha of 128.
    if (perPixel) mode = n.argb && compositor ? PixelMode::Premultiplied : PixelMode::Unpremultiplied;
    Upload(n, s.pixels.data(), s.width, {RECT{0, 0, s.width, s.height}}, mode);
    ApplyShapes(n, s.pixels.data(), s.width, s.height, s.width, perPixel, s.colorKey);
}

// No value means no shape, the whole window; an empty list means a shape with nothing in it. The
// two must stay apart, since an empty input shape lets every click through. `*applied` records
// what the server was last told, which saves repeated requests.
void Impl::ApplyShape(Native& n, xcb_shape_kind_t kind, const std::optional<std::vector<RECT>>& rects,
                      std::optional<std::vector<RECT>>* applied) {
    if (!shapeOk_) return;
    if (n.shapesKnown && *applied == rects) return;
    if (!rects) {
        // Setting the mask to none removes the shape and gives the window its full rectangle back.
        xcb_shape_mask(c_, XCB_SHAPE_SO_SET, kind, n.win, 0, 0, XCB_NONE);
    } else {
        std::vector<xcb_rectangle_t> xr;
        xr.reserve(rects->size());
        for (const RECT& r : *rects)
            xr.push_back(xcb_rectangle_t{std::int16_t(r.left), std::int16_t(r.top),
                                         std::uint16_t(r.right - r.left), std::uint16_t(r.bottom - r.top)});
        // Explicit rectangles may come in any order, so no sorting is promised; a wrong promise
        // could make the server reject the request or draw it wrongly.
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, n.win, 0, 0,
                             std::uint32_t(xr.size()), xr.data());
    }
    *applied = rects;
}

// Works out the bounding and input shapes from explicit shapes, styles and picture, then sends
// those that changed. The caller holds px. `pixels` may be null when there is no picture at hand;
// shapes that come from a picture then stay as they were applied.
void Impl::ApplyShapes(Native& n, const std::uint32_t* pixels, int w, int h, int stride, bool perPixel,
                       std::optional<std::uint32_t> key) {
    win::WindowShape eb, ei;
    DWORD ex;
    bool compositor;
    win::WindowRole role;
    {
        std::lock_guard<std::mutex> g(lock_);
        eb = n.explicitBounding, ei = n.explicitInput, ex = n.ex;
        compositor = settings_.compositor;
        role = n.role;
    }
    // A mask from the picture is rebuilt only when the pixels it keeps changed.
    auto fromPicture = [&](Mask m, std::uint64_t* hash, const std::optional<std::vector<RECT>>& applied,
                           std::optional<std::vector<RECT>>* out) {
        if (!pixels) {
            *out = applied;
            return;
        }
        // The mask's kind and key are mixed in, so a change of rule counts as a change too, even
        // if the kept pixels happen to be equal.
        const std::uint64_t hv = MaskHash(pixels, w, h, stride, m) ^ (std::uint64_t(m.kind) << 56) ^ m.key;
        // The hash alone is not enough: the shape may have been removed since, which leaves
        // `applied` empty while the hash still matches. The rectangles are then built again.
        if (n.shapesKnown && hv == *hash && applied) {
            *out = applied;
            return;
        }
        *hash = hv;
        *out = MaskRects(pixels, w, h, stride, m);
    };
    std::optional<std::vector<RECT>> bounding, input;
    // The first rule that applies wins: explicit rectangles, then the colour key, then the cut at
    // alpha 128 for windows that cannot blend. Otherwise the bounding shape stays unset.
    if (!eb.whole)
        bounding = eb.rects;
    else if (key)
        fromPicture(Mask{Mask::NotColorKey, *key & 0xFFFFFF}, &n.boundHash, n.boundApplied, &bounding);
    else if (perPixel && !(n.argb && compositor))
        fromPicture(Mask{Mask::AlphaAtLeast128, 0}, &n.boundHash, n.boundApplied, &bounding);
    // Input is decided apart from bounding. Under a compositor a blended window keeps its full
    // bounding rectangle, so its input takes a mask of its own and clicks pass through fully clear
    // pixels. In the remaining cases the input follows the bounding shape.
    if (((ex & WS_EX_LAYERED) && (ex & WS_EX_TRANSPARENT)) || role == win::WindowRole::Tooltip)
        input = std::vector<RECT>{}; // clicks pass to the window below; a tooltip never takes the pointer
    else if (!ei.whole)
        input = ei.rects;
    else if (perPixel && n.argb && compositor)
        fromPicture(Mask{Mask::AlphaAbove0, 0}, &n.inputHash, n.inputApplied, &input);
    else
        input = bounding;
    ApplyShape(n, XCB_SHAPE_SK_BOUNDING, bounding, &n.boundApplied);
    ApplyShape(n, XCB_SHAPE_SK_INPUT, input, &n.inputApplied);
    // Set only after both calls, because ApplyShape reads it: while it is false, both shapes are
    // sent even if they equal the recorded ones.
    n.shapesKnown = true;
}

void Impl::SetShape(HWND hwnd, const win::WindowShape& bounding, const win::WindowShape& input) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        n->explicitBounding = bounding, n->explicitInput = input;
    }
    std::lock_guard<std::mutex> g(n->px);
    // The last layered picture is still stored, so its masks can be worked out again at once. An
    // ordinary window's picture is not kept on this side, so null pixels are passed and a
    // colour-key shape waits for the next Present.
    if (n->layeredPicture) {
        const auto& s = n->last;
        ApplyShapes(*n, s.pixels.data(), s.width, s.height, s.width, s.perPixelAlpha && !s.colorKey,
                    s.colorKey);
    } else {
        std::optional<std::uint32_t> key;
        {
            std::lock_guard<std::mutex> gl(lock_);
            if (n->ex & WS_EX_LAYERED) key = n->colorKey;
        }
        ApplyShapes(*n, nullptr, 0, 0, 0, false, key);
    }
    xcb_flush(c_);
}

void Impl::WriteOpacity(const Native& n) {
    // A window without the property is shown opaque, so full opacity is written by deleting it.
    if (n.opacity == 255) {
        xcb_delete_property(c_, n.win, atoms_[A_NET_WM_WINDOW_OPACITY]);
    } else {
        // Repeats the byte four times to stretch 0 to 255 over 32 bits: 128 gives 0x80808080.
        const std::uint32_t v = std::uint32_t(n.opacity) * 0x01010101u;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n.win, atoms_[A_NET_WM_WINDOW_OPACITY],
                            XCB_ATOM_CARDINAL, 32, 1, &v);
    }
}

void Impl::SetOpacity(HWND hwnd, std::uint8_t alpha, std::optional<std::uint32_t> colorKey) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        n->opacity = alpha;
        n->colorKey = colorKey;
        WriteOpacity(*n);
    }
    std::lock_guard<std::mutex> g(n->px);
    n->shapesKnown = false; // the next picture decides the colour-key shape
    // Without a key or layered picture no mask depends on pixels, so the shapes can be settled
    // now. Otherwise they wait for the next picture.
    if (!colorKey && !n->layeredPicture) ApplyShapes(*n, nullptr, 0, 0, 0, false, std::nullopt);
    xcb_flush(c_);
}

void Impl::SetCursor(HWND hwnd, const win::CursorImage& cursor) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    // `cur` is what the window shows, `made` only a cursor created for this window. A standard
    // cursor is shared through standardCursors_ and must not end up in ownCursor, or the next
    // change would free it for all windows.
    xcb_cursor_t cur = 0, made = 0;
    const bool picture = !cursor.pixels.empty() && cursor.width > 0 && cursor.height > 0 &&
                         cursor.width <= 256 && cursor.height <= 256 &&
                         cursor.pixels.size() >= std::size_t(cursor.width) * std::size_t(cursor.height);
    if (picture && argbFormat_) {
        const xcb_pixmap_t pm = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 32, pm, root_, std::uint16_t(cursor.width), std::uint16_t(cursor.height));
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pm, 0, nullptr);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, std::uint16_t(cursor.width),
                      std::uint16_t(cursor.height), 0, 0, 0, 32,
                      std::uint32_t(cursor.width * cursor.height * 4),
                      reinterpret_cast<const std::uint8_t*>(cursor.pixels.data()));
        const xcb_render_picture_t pic = xcb_generate_id(c_);
        xcb_render_create_picture(c_, pic, pm, argbFormat_, 0, nullptr);
        made = cur = xcb_generate_id(c_);
        // The hot spot must lie inside the picture: 40 in a cursor 32 wide becomes 31.
        xcb_render_create_cursor(c_, cur, pic, std::uint16_t(std::clamp(cursor.hotX, 0, cursor.width - 1)),
                                 std::uint16_t(std::clamp(cursor.hotY, 0, cursor.height - 1)));
        // The cursor keeps its own image, so the picture, graphics context and pixmap that built
        // it can go at once.
        xcb_render_free_picture(c_, pic);
        xcb_free_gc(c_, gc);
        xcb_free_pixmap(c_, pm);
    } else {
        std::lock_guard<std::mutex> g(lock_);
        auto it = standardCursors_.find(cursor.standard);
        if (it != standardCursors_.end()) {
            cur = it->second;
        } else if (cursorCtx_) {
            // Loaded once per number and then reused. Without a cursor context `cur` stays 0, and
            // the window shows its parent's cursor.
            cur = xcb_cursor_load_cursor(cursorCtx_, CursorName(cursor.standard));
            standardCursors_[cursor.standard] = cur;
        }
    }
    xcb_cursor_t old;
    {
        std::lock_guard<std::mutex> g(lock_);
        old = n->ownCursor;
        n->ownCursor = made;
    }
    xcb_change_window_attributes(c_, n->win, XCB_CW_CURSOR, &cur);
    // Freed after the window has switched to the new cursor. It is 0 when the previous cursor was
    // a standard one.
    if (old) xcb_free_cursor(c_, old);
    xcb_flush(c_);
}

// Either icon may be null. Unusable sizes are skipped one by one, so a bad big icon does not keep
// the small one from being set.
void Impl::SetIcon(HWND hwnd, const win::IconImage* big, const win::IconImage* small) {
    auto n = Find(hwnd);
    if (!n || lost_) return;
    // _NET_WM_ICON: width, height and straight (not premultiplied) ARGB rows, per size.
    std::vector<std::uint32_t> data;
    for (const win::IconImage* i : {big, small}) {
        if (!i || i->width <= 0 || i->height <= 0 || i->width > 512 || i->height > 512 ||
            i->pixels.size() < std::size_t(i->width) * std::size_t(i->height))
            continue;
        // Sizes follow each other in one array, each led by its width and height: a 16 by 16 icon
        // adds 2 + 256 = 258 values.
        data.push_back(std::uint32_t(i->width));
        data.push_back(std::uint32_t(i->height));
        for (std::size_t k = 0; k < std::size_t(i->width) * std::size_t(i->height); ++k)
            data.push_back(Unpremultiply(i->pixels[k]));
    }
    // With no usable icon the property is removed, so an icon set earlier does not linger.
    if (data.empty())
        xcb_delete_property(c_, n->win, atoms_[A_NET_WM_ICON]);
    else
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, n->win, atoms_[A_NET_WM_ICON], XCB_ATOM_CARDINAL, 32,
                            std::uint32_t(data.size()), data.data());
    xcb_flush(c_);
}

} // namespace x11
