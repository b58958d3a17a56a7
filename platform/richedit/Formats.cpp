// Character and paragraph formats: reading and writing the callers' records by their sizes,
// merging by masks, comparing, and the shared pool of complete formats.

#include "platform/richedit/RichEditInternal.h"

#include "platform/gdi/GdiPango.h"
#include "platform/rtl/MathRoutines.h"

#include <pango/pango.h>

#include <cstring>

namespace richedit {

namespace {

// Takes character and paragraph formats from records of two sizes, applies them to complete
// formats and hands out shared objects for them. The Read functions bring a record to the larger
// struct with a mask of what it sets, and the Merge functions copy the masked fields over a
// complete format. The Same functions work the other way and return a mask of what two formats
// have in common, in the form the Write functions accept. The pool normalises a format before
// using its bytes as the key, so equal formats share one object while somebody holds it.
constexpr DWORD kEffectBits = CFM_EFFECTS2 & ~(CFM_COLOR | CFM_BACKCOLOR);
constexpr LONG kMaxHeightTwips = 32760;                                     // 1638 points
// The short record ends in two padding bytes at the very place where the long one keeps wWeight;
// copying them would bring in a random weight.
constexpr std::size_t kCharFormat1Fields = offsetof(CHARFORMAT2W, wWeight); // CHARFORMATW without padding
constexpr WORD FW_NORMAL_RE = 400, FW_BOLD_RE = 700;

// Stops at LF_FACESIZE, so a name without a terminator isn't read past its array. A result equal
// to LF_FACESIZE means just that case.
std::size_t FaceLength(const WCHAR* face) {
    std::size_t n = 0;
    while (n < LF_FACESIZE && face[n])
        ++n;
    return n;
}

// Compares up to the terminator, so leftovers after it don't matter; upper and lower case differ.
bool SameFace(const WCHAR* a, const WCHAR* b) {
    std::size_t n = FaceLength(a);
    return n == FaceLength(b) && std::equal(a, a + n, b);
}

} // namespace

// An inch has 1440 twips, and MulDiv rounds to the nearest: at 96 dpi, 165 twips are 11 pixels.
int TwipsToPx(LONG twips) {
    return MulDiv(twips, kScreenDpi, 1440);
}

// An inch is 2540 hundredths of a millimetre.
int HimetricToPx(LONG himetric) {
    return MulDiv(himetric, kScreenDpi, 2540);
}

CHARFORMAT2W StandardCharFormat() {
    // The dialog font of the platform at 8.25 points, the colours automatic.
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = CFM_ALL2;
    f.dwEffects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
    // Twips are twentieths of a point: 8.25 x 20 = 165.
    f.yHeight = 165;
    f.bCharSet = 1; // DEFAULT_CHARSET
    const char16_t face[] = u"MS Shell Dlg";
    std::copy(std::begin(face), std::end(face), f.szFaceName);
    f.wWeight = FW_NORMAL_RE;
    return f;
}

// The zeros of the initialiser stand for no indents, no tabs and no extra spacing.
PARAFORMAT2 StandardParaFormat() {
    PARAFORMAT2 p{};
    p.cbSize = sizeof p;
    p.dwMask = PFM_ALL2;
    p.wAlignment = PFA_LEFT;
    return p;
}

// Gives a format one canonical shape, because FormatPool compares raw bytes. A height of -240
// becomes 240; 0x80000000, which has no positive counterpart, becomes the maximum.
CHARFORMAT2W NormalCharFormat(CHARFORMAT2W f) {
    f.cbSize = sizeof f;
    f.dwMask = CFM_ALL2;
    f.dwEffects &= CFM_EFFECTS2;
    // A negative height is read as its size (callers pass -20 x points).
    f.yHeight = std::min<LONG>(f.yHeight < 0 ? (f.yHeight == LONG(0x80000000) ? kMaxHeightTwips : -f.yHeight)
                                             : f.yHeight,
                               kMaxHeightTwips);
    std::size_t n = FaceLength(f.szFaceName);
    // Clears what follows the name, which would otherwise make equal formats differ as keys.
    std::fill(f.szFaceName + n, f.szFaceName + LF_FACESIZE, char16_t(0));
    // A name that fills the array gives up its last character for the terminator.
    if (n == LF_FACESIZE) f.szFaceName[LF_FACESIZE - 1] = 0;
    // Weight 0 means not given, as after reading a short record, and is derived from bold. This
    // must come before the clamp, which would turn 0 into 1.
    if (f.wWeight == 0) f.wWeight = (f.dwEffects & CFE_BOLD) ? FW_BOLD_RE : FW_NORMAL_RE;
    f.wWeight = std::clamp<WORD>(f.wWeight, 1, 1000);
    return f;
}

PARAFORMAT2 NormalParaFormat(PARAFORMAT2 p) {
    p.cbSize = sizeof p;
    p.dwMask = PFM_ALL2;
    // The count is used as an offset into rgxTabs on the next line, so a negative or too large one
    // has to be cut first.
    p.cTabCount = std::clamp<SHORT>(p.cTabCount, 0, MAX_TAB_STOPS);
    std::fill(p.rgxTabs + p.cTabCount, p.rgxTabs + MAX_TAB_STOPS, 0);
    if (p.wAlignment < PFA_LEFT || p.wAlignment > PFA_JUSTIFY) p.wAlignment = PFA_LEFT;
    if (p.bLineSpacingRule > 5) p.bLineSpacingRule = 0;
    return p;
}

// The record's first field, its size, tells which struct it is. A null record leaves out
// untouched, while an unknown size leaves it zeroed; both return false.
bool ReadCharFormat(const void* record, CHARFORMAT2W& out) {
    if (!record) return false;
    UINT size;
    std::memcpy(&size, record, sizeof size);
    out = CHARFORMAT2W{};
    if (size == sizeof(CHARFORMATW)) {
        std::memcpy(&out, record, kCharFormat1Fields);
        // Drops mask bits for fields the short record doesn't have, so that their zeros are not
        // merged as if the caller had set them.
        out.dwMask &= CFM_ALL;
    } else if (size == sizeof(CHARFORMAT2W)) {
        std::memcpy(&out, record, sizeof out);
        out.dwMask &= CFM_ALL2;
    } else {
        return false;
    }
    return true;
}

// The caller states the record's size in advance, and nothing is written if that size is unknown.
bool WriteCharFormat(const CHARFORMAT2W& f, DWORD mask, void* record) {
    if (!record) return false;
    UINT size;
    std::memcpy(&size, record, sizeof size);
    CHARFORMAT2W out = f;
    // The copy below overwrites the size field too, so it must carry the caller's size, not that
    // of the long struct.
    out.cbSize = size;
    if (size == sizeof(CHARFORMATW)) {
        out.dwMask = mask & CFM_ALL;
        std::memcpy(record, &out, kCharFormat1Fields);
    } else if (size == sizeof(CHARFORMAT2W)) {
        out.dwMask = mask & CFM_ALL2;
        std::memcpy(record, &out, sizeof out);
    } else {
        return false;
    }
    return true;
}

// Works like ReadCharFormat, but the short struct ends on its tab array without padding and can be
// copied whole.
bool ReadParaFormat(const void* record, PARAFORMAT2& out) {
    if (!record) return false;
    UINT size;
    std::memcpy(&size, record, sizeof size);
    out = PARAFORMAT2{};
    if (size == sizeof(PARAFORMAT)) {
        std::memcpy(&out, record, sizeof(PARAFORMAT));
        out.dwMask &= PFM_ALL;
    } else if (size == sizeof(PARAFORMAT2)) {
        std::memcpy(&out, record, sizeof out);
        out.dwMask &= PFM_ALL2;
    } else {
        return false;
    }
    return true;
}

bool WriteParaFormat(const PARAFORMAT2& f, DWORD mask, void* record) {
    if (!record) return false;
    UINT size;
    std::memcpy(&size, record, sizeof size);
    PARAFORMAT2 out = f;
    out.cbSize = size;
    if (size == sizeof(PARAFORMAT)) {
        out.dwMask = mask & PFM_ALL;
        std::memcpy(record, &out, sizeof(PARAFORMAT));
    } else if (size == sizeof(PARAFORMAT2)) {
        out.dwMask = mask & PFM_ALL2;
        std::memcpy(record, &out, sizeof out);
    } else {
        return false;
    }
    return true;
}

void MergeChar(CHARFORMAT2W& into, const CHARFORMAT2W& from, DWORD mask) {
    // The bits of CFM_COLOR and CFM_BACKCOLOR mean "automatic" in dwEffects, so they are left out
    // here and set together with the colours below.
    const DWORD effects = mask & kEffectBits;
    into.dwEffects = (into.dwEffects & ~effects) | (from.dwEffects & effects);
    if (mask & CFM_COLOR) {
        // Drops the top byte, which isn't part of the colour, so that equal colours also compare
        // equal.
        into.crTextColor = from.crTextColor & 0xFFFFFF;
        // A caller who gives a colour without CFE_AUTOCOLOR thereby switches the automatic colour
        // off.
        into.dwEffects = (into.dwEffects & ~CFE_AUTOCOLOR) | (from.dwEffects & CFE_AUTOCOLOR);
    }
    if (mask & CFM_BACKCOLOR) {
        into.crBackColor = from.crBackColor & 0xFFFFFF;
        into.dwEffects = (into.dwEffects & ~CFE_AUTOBACKCOLOR) | (from.dwEffects & CFE_AUTOBACKCOLOR);
    }
    if (mask & CFM_SIZE) into.yHeight = from.yHeight;
    if (mask & CFM_OFFSET) into.yOffset = from.yOffset;
    if (mask & CFM_CHARSET) into.bCharSet = from.bCharSet;
    if (mask & CFM_FACE) {
        std::memcpy(into.szFaceName, from.szFaceName, sizeof into.szFaceName);
        into.bPitchAndFamily = from.bPitchAndFamily;
    }
    // Bold and the weight are one attribute: 700 and more is bold.
    if (mask & CFM_WEIGHT) {
        into.wWeight = from.wWeight;
        // When the mask names bold as well, the caller's bold bit stands. Otherwise it follows the
        // weight: 600 alone clears bold, 700 sets it.
        if (!(mask & CFM_BOLD))
            into.dwEffects = (into.dwEffects & ~CFE_BOLD) | (into.wWeight >= FW_BOLD_RE ? CFE_BOLD : 0);
    } else if (mask & CFM_BOLD) {
        // Bold alone replaces any finer weight: on gives 700, off gives 400.
        into.wWeight = (from.dwEffects & CFE_BOLD) ? FW_BOLD_RE : FW_NORMAL_RE;
    }
    if (mask & CFM_SPACING) into.sSpacing = from.sSpacing;
    if (mask & CFM_KERNING) into.wKerning = from.wKerning;
    if (mask & CFM_LCID) into.lcid = from.lcid;
    if (mask & CFM_UNDERLINETYPE) {
        into.bUnderlineType = from.bUnderlineType;
        into.bUnderlineColor = from.bUnderlineColor;
    }
    if (mask & CFM_STYLE) into.sStyle = from.sStyle;
    if (mask & CFM_ANIMATION) into.bAnimation = from.bAnimation;
    if (mask & CFM_REVAUTHOR) into.bRevAuthor = from.bRevAuthor;
    if (mask & CFM_COOKIE) into.dwReserved = from.dwReserved;
}

// Returns the mask of the attributes on which a and b agree. The XOR marks effects that differ, so
// if just one is italic, CFM_ITALIC is missing from the result.
DWORD SameChar(const CHARFORMAT2W& a, const CHARFORMAT2W& b) {
    DWORD same = kEffectBits & ~(a.dwEffects ^ b.dwEffects);
    // Two automatic colours are the same whatever crTextColor holds; otherwise both must be
    // explicit and equal.
    if ((a.dwEffects & CFE_AUTOCOLOR) == (b.dwEffects & CFE_AUTOCOLOR) &&
        ((a.dwEffects & CFE_AUTOCOLOR) || a.crTextColor == b.crTextColor))
        same |= CFM_COLOR;
    if ((a.dwEffects & CFE_AUTOBACKCOLOR) == (b.dwEffects & CFE_AUTOBACKCOLOR) &&
        ((a.dwEffects & CFE_AUTOBACKCOLOR) || a.crBackColor == b.crBackColor))
        same |= CFM_BACKCOLOR;
    if (a.yHeight == b.yHeight) same |= CFM_SIZE;
    if (a.yOffset == b.yOffset) same |= CFM_OFFSET;
    if (a.bCharSet == b.bCharSet) same |= CFM_CHARSET;
    if (SameFace(a.szFaceName, b.szFaceName)) same |= CFM_FACE;
    if (a.wWeight == b.wWeight) same |= CFM_WEIGHT;
    if (a.sSpacing == b.sSpacing) same |= CFM_SPACING;
    if (a.wKerning == b.wKerning) same |= CFM_KERNING;
    if (a.lcid == b.lcid) same |= CFM_LCID;
    if (a.bUnderlineType == b.bUnderlineType) same |= CFM_UNDERLINETYPE;
    if (a.sStyle == b.sStyle) same |= CFM_STYLE;
    if (a.bAnimation == b.bAnimation) same |= CFM_ANIMATION;
    if (a.bRevAuthor == b.bRevAuthor) same |= CFM_REVAUTHOR;
    if (a.dwReserved == b.dwReserved) same |= CFM_COOKIE;
    // Subscript and superscript share their mask bits: both must agree.
    if ((same & CFM_SUBSCRIPT) != CFM_SUBSCRIPT) same &= ~CFM_SUBSCRIPT;
    return same;
}

void MergePara(PARAFORMAT2& into, const PARAFORMAT2& from, DWORD mask) {
    // A relative indent wins over an absolute one if both are masked: 720 with an offset of -360
    // becomes 360.
    if (mask & PFM_OFFSETINDENT)
        into.dxStartIndent += from.dxStartIndent;
    else if (mask & PFM_STARTINDENT)
        into.dxStartIndent = from.dxStartIndent;
    if (mask & PFM_RIGHTINDENT) into.dxRightIndent = from.dxRightIndent;
    if (mask & PFM_OFFSET) into.dxOffset = from.dxOffset;
    // An alignment out of range is ignored and the old one stays.
    if ((mask & PFM_ALIGNMENT) && from.wAlignment >= PFA_LEFT && from.wAlignment <= PFA_JUSTIFY)
        into.wAlignment = from.wAlignment;
    if (mask & PFM_TABSTOPS) {
        // The tab stops are replaced as a set, not added to; the clamp bounds the copy below.
        into.cTabCount = std::clamp<SHORT>(from.cTabCount, 0, MAX_TAB_STOPS);
        std::fill(std::begin(into.rgxTabs), std::end(into.rgxTabs), 0);
        std::copy(from.rgxTabs, from.rgxTabs + into.cTabCount, into.rgxTabs);
    }
    if (mask & PFM_NUMBERING) into.wNumbering = from.wNumbering;
    // The effect bits sit in the upper half of the mask and in the same order in wEffects, so a
    // shift by 16 lines them up.
    const WORD effects = WORD((mask & PFM_EFFECTS) >> 16);
    into.wEffects = WORD((into.wEffects & ~effects) | (from.wEffects & effects));
    if (mask & PFM_SPACEBEFORE) into.dySpaceBefore = from.dySpaceBefore;
    if (mask & PFM_SPACEAFTER) into.dySpaceAfter = from.dySpaceAfter;
    // The rule says how the spacing value is to be read, so both change together, or neither if
    // the rule is unknown.
    if ((mask & PFM_LINESPACING) && from.bLineSpacingRule <= 5) {
        into.dyLineSpacing = from.dyLineSpacing;
        into.bLineSpacingRule = from.bLineSpacingRule;
    }
    if (mask & PFM_STYLE) into.sStyle = from.sStyle;
    if (mask & PFM_SHADING) {
        into.wShadingWeight = from.wShadingWeight;
        into.wShadingStyle = from.wShadingStyle;
    }
    if (mask & PFM_NUMBERINGSTART) into.wNumberingStart = from.wNumberingStart;
    if (mask & PFM_NUMBERINGSTYLE) into.wNumberingStyle = from.wNumberingStyle;
    if (mask & PFM_NUMBERINGTAB) into.wNumberingTab = from.wNumberingTab;
    if (mask & PFM_BORDER) {
        into.wBorderSpace = from.wBorderSpace;
        into.wBorderWidth = from.wBorderWidth;
        into.wBorders = from.wBorders;
    }
}

DWORD SamePara(const PARAFORMAT2& a, const PARAFORMAT2& b) {
    DWORD same = 0;
    if (a.dxStartIndent == b.dxStartIndent) same |= PFM_STARTINDENT | PFM_OFFSETINDENT;
    if (a.dxRightIndent == b.dxRightIndent) same |= PFM_RIGHTINDENT;
    if (a.dxOffset == b.dxOffset) same |= PFM_OFFSET;
    if (a.wAlignment == b.wAlignment) same |= PFM_ALIGNMENT;
    // Compares the stops in use; the counts are tested first so that equal() covers the same
    // number in both arrays.
    if (a.cTabCount == b.cTabCount && std::equal(a.rgxTabs, a.rgxTabs + a.cTabCount, b.rgxTabs))
        same |= PFM_TABSTOPS;
    if (a.wNumbering == b.wNumbering) same |= PFM_NUMBERING;
    // Effects that differ are shifted up to their mask bits and removed: a difference in bit 0
    // takes out 0x10000.
    same |= PFM_EFFECTS & ~(DWORD(WORD(a.wEffects ^ b.wEffects)) << 16);
    if (a.dySpaceBefore == b.dySpaceBefore) same |= PFM_SPACEBEFORE;
    if (a.dySpaceAfter == b.dySpaceAfter) same |= PFM_SPACEAFTER;
    if (a.dyLineSpacing == b.dyLineSpacing && a.bLineSpacingRule == b.bLineSpacingRule)
        same |= PFM_LINESPACING;
    if (a.sStyle == b.sStyle) same |= PFM_STYLE;
    if (a.wShadingWeight == b.wShadingWeight && a.wShadingStyle == b.wShadingStyle) same |= PFM_SHADING;
    if (a.wNumberingStart == b.wNumberingStart) same |= PFM_NUMBERINGSTART;
    if (a.wNumberingStyle == b.wNumberingStyle) same |= PFM_NUMBERINGSTYLE;
    if (a.wNumberingTab == b.wNumberingTab) same |= PFM_NUMBERINGTAB;
    if (a.wBorderSpace == b.wBorderSpace && a.wBorderWidth == b.wBorderWidth && a.wBorders == b.wBorders)
        same |= PFM_BORDER;
    return same;
}

// Relies on cf being normalised before the body runs. A height of 0 makes the text hidden just as
// the effect does.
CharFmt::CharFmt(const CHARFORMAT2W& f) : cf(NormalCharFormat(f)) {
    hidden = (cf.dwEffects & CFE_HIDDEN) || cf.yHeight == 0;
    vertical = cf.szFaceName[0] == u'@';
}

CharFmt::~CharFmt() {
    if (desc) pango_font_description_free(desc);
}

// Builds the font description on first use and keeps it. It still belongs to this object, whose
// destructor frees it, so callers must not free it or use it longer than the format.
PangoFontDescription* CharFmt::Desc() const {
    if (desc) return desc;
    LOGFONTW lf{};
    int px = std::max(1, TwipsToPx(cf.yHeight));
    // Subscript and superscript are drawn at two thirds, 7 pixels for 11, but not below 1.
    if (cf.dwEffects & (CFE_SUBSCRIPT | CFE_SUPERSCRIPT)) px = std::max(1, px * 2 / 3);
    // A negative height asks for the character height; a positive one would mean the whole cell,
    // leading included.
    lf.lfHeight = -px;
    lf.lfWeight = cf.wWeight;
    lf.lfItalic = (cf.dwEffects & CFE_ITALIC) ? 1 : 0;
    lf.lfCharSet = cf.bCharSet;
    lf.lfPitchAndFamily = cf.bPitchAndFamily;
    // A vertical face ('@' name) is the face itself laid out sideways.
    const WCHAR* face = cf.szFaceName + (vertical ? 1 : 0);
    // NormalCharFormat leaves at most LF_FACESIZE - 1 characters, so the zeroed array keeps its
    // terminator.
    std::copy(face, face + FaceLength(face), lf.lfFaceName);
    desc = gdi::NewPangoFontDescription(lf);
    return desc;
}

// Tells whether text takes the same room in both formats. Colours and underlining are not
// compared, and two hidden formats match whatever else they hold.
bool SameGeometry(const CharFmt& a, const CharFmt& b) {
    if (&a == &b) return true;
    if (a.hidden != b.hidden) return false;
    if (a.hidden) return true;
    constexpr DWORD kShape =
        CFE_BOLD | CFE_ITALIC | CFE_SUBSCRIPT | CFE_SUPERSCRIPT | CFE_ALLCAPS | CFE_SMALLCAPS;
    const CHARFORMAT2W &x = a.cf, &y = b.cf;
    return x.yHeight == y.yHeight && x.yOffset == y.yOffset && x.wWeight == y.wWeight &&
           x.sSpacing == y.sSpacing && ((x.dwEffects ^ y.dwEffects) & kShape) == 0 &&
           SameFace(x.szFaceName, y.szFaceName) && x.bCharSet == y.bCharSet;
}

CharRef FormatPool::Char(const CHARFORMAT2W& f) {
    CHARFORMAT2W n = NormalCharFormat(f);
    // Built with an explicit length, since the bytes contain zeros.
    std::string key(reinterpret_cast<const char*>(&n), sizeof n);
    // The two padding bytes after sSpacing carry nothing.
    static_assert(offsetof(CHARFORMAT2W, crBackColor) - offsetof(CHARFORMAT2W, sSpacing) == 4);
    // Padding can hold any value after a copy, and a stray byte would give an equal format a
    // second entry.
    key[offsetof(CHARFORMAT2W, sSpacing) + 2] = key[offsetof(CHARFORMAT2W, sSpacing) + 3] = 0;
    // A new key gets an empty weak pointer, so lock() fails both for it and for a format that has
    // died, and the slot is filled below in either case.
    auto& slot = chars_[key];
    if (auto hit = slot.lock()) return hit;
    auto made = std::make_shared<const CharFmt>(n);
    slot = made;
    // Purges dead entries once the map has outgrown twice its size after the last purge: with 100
    // left then, at 265 entries. That spreads the cost of the sweep. The new entry survives it
    // because made still holds the format.
    if (chars_.size() > 2 * charsPurged_ + 64) {
        std::erase_if(chars_, [](const auto& e) { return e.second.expired(); });
        charsPurged_ = chars_.size();
    }
    return made;
}

// Follows the same scheme as Char; PARAFORMAT2 has no padding, so its bytes serve as the key
// unchanged.
ParaRef FormatPool::Para(const PARAFORMAT2& f) {
    PARAFORMAT2 n = NormalParaFormat(f);
    std::string key(reinterpret_cast<const char*>(&n), sizeof n);
    auto& slot = paras_[key];
    if (auto hit = slot.lock()) return hit;
    auto made = std::make_shared<const ParaFmt>(n);
    slot = made;
    if (paras_.size() > 2 * parasPurged_ + 64) {
        std::erase_if(paras_, [](const auto& e) { return e.second.expired(); });
        parasPurged_ = paras_.size();
    }
    return made;
}

} // namespace richedit
