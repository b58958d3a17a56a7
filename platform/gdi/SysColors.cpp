// The system colour table and its brushes.

#include "platform/gdi/SysColors.h"

#include "platform/gdi/GdiObjects.h"

#include <atomic>
#include <mutex>

namespace {

// The classic scheme, by COLOR_xxx index.
constexpr COLORREF kClassic[kSysColorCount] = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF9933, 0xF0F0F0};

// Holds zeros until Init copies kClassic in, so the functions below call Init before they touch
// it. Being atomic, colours are read without g_brushLock, which guards g_brushes.
std::atomic<COLORREF> g_colors[kSysColorCount] = {};
std::once_flag g_init;
std::mutex g_brushLock;
gdi::Brush* g_brushes[kSysColorCount] = {};

void Init() {
    std::call_once(g_init, [] {
        for (int i = 0; i < kSysColorCount; ++i)
            g_colors[i].store(kClassic[i]);
    });
}

bool Valid(int index) {
    return index >= 0 && index < kSysColorCount;
}

void Store(int index, COLORREF c) {
    g_colors[index].store(c & 0xFFFFFF);
    // The colour is stored before the lock is taken: a brush made earlier is updated here, and one
    // made later by GetSysColorBrush already reads the new value.
    std::lock_guard lock(g_brushLock);
    if (g_brushes[index]) g_brushes[index]->color = c & 0xFFFFFF;
}

} // namespace

COLORREF GetSysColor(int index) {
    Init();
    return Valid(index) ? g_colors[index].load() : 0;
}

HBRUSH GetSysColorBrush(int index) {
    if (!Valid(index)) return nullptr;
    Init();
    std::lock_guard lock(g_brushLock);
    // Each index gets one brush, made on first request, so repeated calls return the same handle.
    if (!g_brushes[index]) {
        auto* b = gdi::New<gdi::Brush>();
        b->style = BS_SOLID;
        b->color = g_colors[index].load();
        b->stock = true;
        g_brushes[index] = b;
    }
    return reinterpret_cast<HBRUSH>(static_cast<gdi::Object*>(g_brushes[index]));
}

BOOL SetSysColors(int count, const INT* elements, const COLORREF* values) {
    if (count < 0 || (count > 0 && (!elements || !values))) return 0;
    // All indices are checked before anything is stored, so one bad index leaves the whole table
    // unchanged.
    for (int i = 0; i < count; ++i)
        if (!Valid(elements[i])) return 0;
    Init();
    for (int i = 0; i < count; ++i)
        Store(elements[i], values[i]);
    return 1;
}

namespace gdi {
void ResetSysColors() {
    Init();
    // Going through Store also recolours brushes already handed out, and their handles stay the
    // same.
    for (int i = 0; i < kSysColorCount; ++i)
        Store(i, kClassic[i]);
}
} // namespace gdi
