#pragma once
// Checked readers of the platform's binary resource layouts, as resource scripts compile to them
// (platform/rc/compiler) and as callers build them by hand: dialog templates (DLGTEMPLATE and
// DLGTEMPLATEEX with their items), menu templates (standard and extended), accelerator tables,
// string blocks, the class library's toolbar layout and the directories of icon and cursor
// groups. The dialog manager, menus, accelerators and the resource loaders read through these.
//
// Every reader takes untrusted bytes: it refuses (false, with the reason in *error when given)
// a layout that is cut short, one that does not begin on the boundary its records need (DWORD
// for dialogs and extended menus, WORD for the others), a text without its terminating zero, a
// menu level without its end mark, or nesting deeper than kMaxMenuDepth. It never reads past
// `size`. On failure `out` holds nothing useful.
//
// Threads: the readers keep no state.

#include "platform/rtl/System.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rc {

// Class ordinals of a dialog item's class field.
constexpr std::uint16_t kButtonClass = 0x80, kEditClass = 0x81, kStaticClass = 0x82, kListBoxClass = 0x83,
                        kScrollBarClass = 0x84, kComboBoxClass = 0x85;

// A name-or-ordinal field: 0xFFFF and a number, or a text (empty when the field is absent).
struct NameOrOrdinal {
    bool isOrdinal = false;
    std::uint16_t ordinal = 0;
    UnicodeString text;
    bool Empty() const { return !isOrdinal && text.empty(); }
    bool operator==(const NameOrOrdinal&) const = default;
};

struct DialogFont {
    std::uint16_t pointSize = 0;
    std::uint16_t weight = 0; // extended templates only (0 otherwise)
    std::uint8_t italic = 0;  // extended templates only
    std::uint8_t charset = 0; // extended templates only
    UnicodeString typeface;
};

struct DialogItem {
    std::uint32_t helpId = 0; // extended templates only
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0; // dialog units
    // A standard template's 16-bit id is widened without sign (IDC_STATIC reads 0xFFFF there and
    // 0xFFFFFFFF in an extended template).
    std::uint32_t id = 0;
    NameOrOrdinal windowClass; // an ordinal above (kButtonClass ...) or a class name
    NameOrOrdinal title;       // the text, or an ordinal (an icon or bitmap resource id)
    // The item's creation data (what WM_CREATE's parameters point at), without its size word.
    std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
    bool extended = false;
    std::uint32_t helpId = 0; // extended templates only
    std::uint32_t exStyle = 0;
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    UnicodeString title;
    // Present when the style has DS_SETFONT (0x40; DS_SHELLFONT includes it).
    bool hasFont = false;
    DialogFont font;
    std::vector<DialogItem> items;
};

// A dialog template: version 1 with signature 0xFFFF is the extended form, anything else the
// standard one. Items begin on a DWORD boundary counted from the template's start, which must
// itself be DWORD-aligned. A standard item's creation-data word counts itself; an extended
// item's counts the bytes after it.
bool ReadDialogTemplate(const void* data, std::size_t size, DialogTemplate& out,
                        std::string* error = nullptr);

// The template in the extended form (what ReadDialogTemplate reads back as it was, with
// `extended` set), as 32-bit words so that it starts on its DWORD boundary. Callers that change a
// template they were given (a property sheet's pages) rewrite it through this.
std::vector<std::uint32_t> WriteDialogTemplate(const DialogTemplate& t);

constexpr int kMaxMenuDepth = 64;

// Menu item flags of a standard template.
constexpr std::uint16_t kMenuPopup = 0x10, kMenuEnd = 0x80;
constexpr std::uint32_t kMenuTypeSeparator = 0x800; // MFT_SEPARATOR, MF_SEPARATOR

struct MenuItem {
    // Standard template: the item's flags as stored (MF_GRAYED, MF_CHECKED, MF_POPUP, MF_HELP …)
    // without the end mark. Extended template: 0.
    std::uint16_t flags = 0;
    // Extended template: the item's MFT_* type and MFS_* state. Standard template: 0.
    std::uint32_t type = 0;
    std::uint32_t state = 0;
    std::uint32_t id = 0;     // the command (a standard pop-up has none: 0)
    std::uint32_t helpId = 0; // an extended pop-up's help id
    UnicodeString text;
    bool popup = false;
    std::vector<MenuItem> items; // a pop-up's items
    // A separator: MFT_SEPARATOR in either form, or a standard item with no flags, id or text
    // (what MENUITEM SEPARATOR compiles to there).
    bool IsSeparator() const {
        if (popup) return false;
        if ((type | flags) & kMenuTypeSeparator) return true;
        return flags == 0 && type == 0 && id == 0 && text.empty();
    }
};

struct MenuTemplate {
    bool extended = false;
    std::uint32_t helpId = 0; // extended templates only
    std::vector<MenuItem> items;
};

// A menu template: version 0 is the standard form (items after the header's offset), version 1
// the extended one (DWORD-aligned items, the menu's help id in the header). Each level must end
// with its end mark; bytes after the top level's end are ignored.
bool ReadMenuTemplate(const void* data, std::size_t size, MenuTemplate& out, std::string* error = nullptr);

// Accelerator table entries (8 bytes each; the entry with 0x80 in its flags is the last).
struct AcceleratorEntry {
    std::uint16_t flags = 0; // FVIRTKEY 1, FNOINVERT 2, FSHIFT 4, FCONTROL 8, FALT 0x10 (end mark removed)
    std::uint16_t key = 0;
    std::uint16_t id = 0;
};
bool ReadAcceleratorTable(const void* data, std::size_t size, std::vector<AcceleratorEntry>& out,
                          std::string* error = nullptr);

// String `index` (0..15) of a string block: a view into the block's bytes (not zero-terminated;
// empty for a string the block does not have). The block must be WORD-aligned.
bool ReadBlockString(const void* data, std::size_t size, unsigned index, const char16_t** text,
                     std::size_t* length, std::string* error = nullptr);

// The class library's toolbar layout: version 1, button width and height, the command ids (0 for
// a separator).
struct ToolbarTemplate {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint16_t> ids;
};
bool ReadToolbarTemplate(const void* data, std::size_t size, ToolbarTemplate& out,
                         std::string* error = nullptr);

// The directory of an icon group (type 14) or cursor group (type 12): one entry per image, each
// naming the image resource (type 3 or 1) by id. Icon entries give width and height in pixels
// (0 means 256); cursor entries give the width and the bitmap's doubled height.
struct GroupEntry {
    int width = 0, height = 0;
    int colorCount = 0; // icons only
    int planes = 0, bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint16_t id = 0;
};
bool ReadGroupDirectory(const void* data, std::size_t size, bool icon, std::vector<GroupEntry>& out,
                        std::string* error = nullptr);

} // namespace rc
