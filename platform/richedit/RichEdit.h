/*
 * Defines the records and numbers through which a program and a rich edit control talk to each
 * other; nothing here runs, and the layouts and values are the whole contract. A format record
 * pairs a mask with its fields, so one message can set or report some properties and leave the
 * rest alone. Ranges and search records carry character positions and caller buffers along with
 * the messages. In the other direction, the event mask chooses which notifications the host
 * receives, and their records start with a common header. The layout code reads the second
 * versions of the two format records, whose lengths are in twips.
 */
#pragma once
// The rich edit records, messages, notifications and flags, with the platform's layouts and
// numeric values: callers fill these records byte by byte (sizes are checked against cbSize).
// The edit control's own messages (EM_GETSEL … EM_CHARFROMPOS) and styles come from the EDIT
// class of the graphics layer.

#include "platform/com/OleAuto.h"
#include "platform/gdi/EditControl.h"
#include "platform/gdi/GdiTypes.h"

#include <cstddef>

// Character formats. CHARFORMATW is 92 bytes, CHARFORMAT2W 116.
struct CHARFORMATW {
    // Set by the caller to the size of the record it passes; 92 or 116 tells the two character
    // formats apart.
    UINT cbSize;
    // CFM_ bits naming the fields and effects that count; the others are to be ignored.
    DWORD dwMask;
    // CFE_ bits. A clear bit means "off" only if the mask has the matching CFM_ bit; otherwise it
    // says nothing.
    DWORD dwEffects;
    LONG yHeight; // twips
    LONG yOffset; // twips, positive raises
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    // Room for the name and its terminating zero. The array starts at byte 26 and with 32 two-byte
    // characters ends at 90; two bytes of padding bring the record to 92.
    WCHAR szFaceName[LF_FACESIZE];
};

// Repeats the fields of CHARFORMATW at the same offsets, so code may read the common part of
// either record after looking at cbSize. New fields can only go where the platform has them,
// because callers compiled elsewhere write by offset.
struct CHARFORMAT2W {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;
    // In the layout, superscript and subscript shifts are added to this offset rather than
    // replacing it.
    LONG yOffset;
    // Not used for drawing while CFE_AUTOCOLOR is set; the system's window text colour is taken
    // then.
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    WCHAR szFaceName[LF_FACESIZE];
    // Sits at byte 90, in the space that is padding at the end of CHARFORMATW. Embedding that
    // record whole would push this field to 92 and move the ones after it.
    WORD wWeight;
    // Signed, so letters can also be drawn closer together; 0 adds no spacing attribute in the
    // layout.
    SHORT sSpacing; // twips between letters
    // Painted only while CFE_AUTOBACKCOLOR is clear; when it is set the text gets no background of
    // its own.
    COLORREF crBackColor;
    LCID lcid;
    DWORD dwReserved;
    SHORT sStyle;
    WORD wKerning;
    // Takes effect in the layout only together with CFE_UNDERLINE, which turns the line on; this
    // field just picks its style.
    BYTE bUnderlineType;
    BYTE bAnimation;
    BYTE bRevAuthor;
    BYTE bUnderlineColor;
};
static_assert(sizeof(CHARFORMATW) == 92 && sizeof(CHARFORMAT2W) == 116);
// The total size alone would not notice two fields trading places, so the offsets around the
// padding and at the end are checked as well.
static_assert(offsetof(CHARFORMAT2W, wWeight) == 90 && offsetof(CHARFORMAT2W, crBackColor) == 96 &&
              offsetof(CHARFORMAT2W, bUnderlineColor) == 115);

using CHARFORMAT = CHARFORMATW;
using CHARFORMAT2 = CHARFORMAT2W;

// CHARFORMAT masks.
constexpr DWORD CFM_BOLD = 0x00000001, CFM_ITALIC = 0x00000002, CFM_UNDERLINE = 0x00000004,
                CFM_STRIKEOUT = 0x00000008, CFM_PROTECTED = 0x00000010, CFM_LINK = 0x00000020,
                CFM_SIZE = 0x80000000, CFM_COLOR = 0x40000000, CFM_FACE = 0x20000000, CFM_OFFSET = 0x10000000,
                CFM_CHARSET = 0x08000000;
// CHARFORMAT2 masks.
constexpr DWORD CFM_SMALLCAPS = 0x00000040, CFM_ALLCAPS = 0x00000080, CFM_HIDDEN = 0x00000100,
                CFM_OUTLINE = 0x00000200, CFM_SHADOW = 0x00000400, CFM_EMBOSS = 0x00000800,
                CFM_IMPRINT = 0x00001000, CFM_DISABLED = 0x00002000, CFM_REVISED = 0x00004000,
                CFM_REVAUTHOR = 0x00008000, CFM_SUBSCRIPT = 0x00030000, CFM_SUPERSCRIPT = 0x00030000,
                CFM_ANIMATION = 0x00040000, CFM_STYLE = 0x00080000, CFM_KERNING = 0x00100000,
                CFM_SPACING = 0x00200000, CFM_WEIGHT = 0x00400000, CFM_UNDERLINETYPE = 0x00800000,
                CFM_COOKIE = 0x01000000, CFM_LCID = 0x02000000, CFM_BACKCOLOR = 0x04000000;
// CFM_COLOR belongs here although it names a field: the same bit in dwEffects is CFE_AUTOCOLOR, so
// the mask covers both the colour and the automatic flag.
constexpr DWORD CFM_EFFECTS =
    CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_COLOR | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK;
// What CHARFORMATW can carry, and CHARFORMAT2W.
constexpr DWORD CFM_ALL = CFM_EFFECTS | CFM_SIZE | CFM_FACE | CFM_OFFSET | CFM_CHARSET;
// CFM_BACKCOLOR doubles as CFE_AUTOBACKCOLOR in the same way. CFM_SUBSCRIPT and CFM_SUPERSCRIPT
// are the same value, 0x00030000, which spans both effect bits 0x00010000 and 0x00020000; setting
// one therefore also clears the other.
constexpr DWORD CFM_EFFECTS2 = CFM_EFFECTS | CFM_DISABLED | CFM_SMALLCAPS | CFM_ALLCAPS | CFM_HIDDEN |
                               CFM_OUTLINE | CFM_SHADOW | CFM_EMBOSS | CFM_IMPRINT | CFM_REVISED |
                               CFM_SUBSCRIPT | CFM_SUPERSCRIPT | CFM_BACKCOLOR;
// Adds the bits of fields that exist only in CHARFORMAT2W, so it must not be applied to the
// 92-byte record.
constexpr DWORD CFM_ALL2 = CFM_ALL | CFM_EFFECTS2 | CFM_BACKCOLOR | CFM_LCID | CFM_UNDERLINETYPE |
                           CFM_WEIGHT | CFM_REVAUTHOR | CFM_SPACING | CFM_KERNING | CFM_STYLE |
                           CFM_ANIMATION | CFM_COOKIE;

// Effects.
constexpr DWORD CFE_BOLD = 0x00000001, CFE_ITALIC = 0x00000002, CFE_UNDERLINE = 0x00000004,
                CFE_STRIKEOUT = 0x00000008, CFE_PROTECTED = 0x00000010, CFE_LINK = 0x00000020,
                CFE_AUTOCOLOR = 0x40000000, CFE_SMALLCAPS = CFM_SMALLCAPS, CFE_ALLCAPS = CFM_ALLCAPS,
                CFE_HIDDEN = CFM_HIDDEN, CFE_OUTLINE = CFM_OUTLINE, CFE_SHADOW = CFM_SHADOW,
                CFE_EMBOSS = CFM_EMBOSS, CFE_IMPRINT = CFM_IMPRINT, CFE_DISABLED = CFM_DISABLED,
                CFE_REVISED = CFM_REVISED, CFE_SUBSCRIPT = 0x00010000, CFE_SUPERSCRIPT = 0x00020000,
                CFE_AUTOBACKCOLOR = CFM_BACKCOLOR;

// Underline types (bUnderlineType).
constexpr BYTE CFU_UNDERLINENONE = 0, CFU_UNDERLINE = 1, CFU_UNDERLINEWORD = 2, CFU_UNDERLINEDOUBLE = 3,
               CFU_UNDERLINEDOTTED = 4, CFU_UNDERLINEDASH = 5, CFU_UNDERLINEDASHDOT = 6,
               CFU_UNDERLINEDASHDOTDOT = 7, CFU_UNDERLINEWAVE = 8, CFU_UNDERLINETHICK = 9;

// Which text EM_SETCHARFORMAT and EM_GETCHARFORMAT address.
constexpr WPARAM SCF_DEFAULT = 0x0000, SCF_SELECTION = 0x0001, SCF_WORD = 0x0002, SCF_ALL = 0x0004,
                 SCF_USEUIRULES = 0x0008, SCF_ASSOCIATEFONT = 0x0010, SCF_NOKBUPDATE = 0x0020;

// Paragraph formats. PARAFORMAT is 156 bytes, PARAFORMAT2 188.
constexpr int MAX_TAB_STOPS = 32;
// The fixed fields take 28 bytes and the 32 tab stops 128, which makes the 156 that cbSize
// announces.
struct PARAFORMAT {
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    // PFE_ bits, each being the matching PFM_ bit shifted down by sixteen.
    WORD wEffects; // wReserved in the first version
    // Where the first row starts, in twips.
    LONG dxStartIndent;
    LONG dxRightIndent;
    // Where the later rows start, relative to the first: a start of 720 with an offset of -360
    // puts them at 360, and a positive offset gives a hanging indent.
    LONG dxOffset;
    // One of the PFA_ values. The layout aligns left for any value other than right, centre or
    // justify, 0 included.
    WORD wAlignment;
    // How many entries of rgxTabs are in use; with 0 the layout falls back to its default tab
    // distance.
    SHORT cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
};

// The first 156 bytes match PARAFORMAT field for field, so the shared part reads the same in both;
// cbSize tells whether the rest is there.
struct PARAFORMAT2 {
    UINT cbSize;
    DWORD dwMask;
    WORD wNumbering;
    WORD wEffects;
    LONG dxStartIndent;
    LONG dxRightIndent;
    LONG dxOffset;
    WORD wAlignment;
    SHORT cTabCount;
    LONG rgxTabs[MAX_TAB_STOPS];
    // In twips. The layout treats a negative value here or in dySpaceAfter as 0.
    LONG dySpaceBefore;
    LONG dySpaceAfter;
    // Its unit depends on bLineSpacingRule: twips for rules 3 and 4, twentieths of a line for rule
    // 5, where 30 means one and a half lines. Rules 0 to 2 ignore it.
    LONG dyLineSpacing;
    SHORT sStyle;
    BYTE bLineSpacingRule;
    BYTE bOutlineLevel;
    WORD wShadingWeight;
    WORD wShadingStyle;
    WORD wNumberingStart;
    WORD wNumberingStyle;
    WORD wNumberingTab;
    WORD wBorderSpace;
    WORD wBorderWidth;
    WORD wBorders;
};
static_assert(sizeof(PARAFORMAT) == 156 && sizeof(PARAFORMAT2) == 188);
// The two spaces follow the first 156 bytes, so the line spacing is at 156 + 8 = 164; with its
// four bytes and the two of sStyle the rule lands at 170.
static_assert(offsetof(PARAFORMAT2, dyLineSpacing) == 164 && offsetof(PARAFORMAT2, bLineSpacingRule) == 170);

constexpr DWORD PFM_STARTINDENT = 0x00000001, PFM_RIGHTINDENT = 0x00000002, PFM_OFFSET = 0x00000004,
                PFM_ALIGNMENT = 0x00000008, PFM_TABSTOPS = 0x00000010, PFM_NUMBERING = 0x00000020,
                PFM_OFFSETINDENT = 0x80000000;
constexpr DWORD PFM_SPACEBEFORE = 0x00000040, PFM_SPACEAFTER = 0x00000080, PFM_LINESPACING = 0x00000100,
                PFM_STYLE = 0x00000400, PFM_BORDER = 0x00000800, PFM_SHADING = 0x00001000,
                PFM_NUMBERINGSTYLE = 0x00002000, PFM_NUMBERINGTAB = 0x00004000,
                PFM_NUMBERINGSTART = 0x00008000, PFM_RTLPARA = 0x00010000, PFM_KEEP = 0x00020000,
                PFM_KEEPNEXT = 0x00040000, PFM_PAGEBREAKBEFORE = 0x00080000, PFM_NOLINENUMBER = 0x00100000,
                PFM_NOWIDOWCONTROL = 0x00200000, PFM_DONOTHYPHEN = 0x00400000, PFM_SIDEBYSIDE = 0x00800000,
                PFM_COLLAPSED = 0x01000000, PFM_OUTLINELEVEL = 0x02000000, PFM_BOX = 0x04000000,
                PFM_TABLEROWDELIMITER = 0x10000000, PFM_TEXTWRAPPINGBREAK = 0x20000000,
                PFM_TABLE = 0x40000000;
// Masks for what the shorter PARAFORMAT can hold, including the right-to-left effect in its
// wEffects.
constexpr DWORD PFM_ALL = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS |
                          PFM_NUMBERING | PFM_OFFSETINDENT | PFM_RTLPARA;
// These masks name bits of wEffects rather than fields of their own, and all lie in the upper half
// of the mask.
constexpr DWORD PFM_EFFECTS = PFM_RTLPARA | PFM_KEEP | PFM_KEEPNEXT | PFM_TABLE | PFM_PAGEBREAKBEFORE |
                              PFM_NOLINENUMBER | PFM_NOWIDOWCONTROL | PFM_DONOTHYPHEN | PFM_SIDEBYSIDE |
                              PFM_TABLE | PFM_TABLEROWDELIMITER;
// Covers fields past byte 156, so it suits only PARAFORMAT2.
constexpr DWORD PFM_ALL2 = PFM_ALL | PFM_EFFECTS | PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING |
                           PFM_STYLE | PFM_SHADING | PFM_BORDER | PFM_NUMBERINGTAB | PFM_NUMBERINGSTART |
                           PFM_NUMBERINGSTYLE;

// 0x00010000 >> 16 = 0x0001. The shift is what makes a mask from the upper half fit the 16-bit
// wEffects.
constexpr WORD PFE_RTLPARA = WORD(PFM_RTLPARA >> 16);

// PFA_JUSTIFY and PFA_FULL_INTERWORD are two names for one value, so a switch cannot have a case
// for each.
constexpr WORD PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3, PFA_JUSTIFY = 4, PFA_FULL_INTERWORD = 4;

// bLineSpacingRule: 0 single, 1 one and a half, 2 double, 3 at least dyLineSpacing twips, 4 exactly
// dyLineSpacing twips, 5 dyLineSpacing / 20 lines.

// Ranges and search records.
struct CHARRANGE {
    // Positions lie between characters and cpMax is exclusive, so equal values are an empty range
    // and 2 to 5 covers three characters.
    LONG cpMin;
    LONG cpMax;
};
struct TEXTRANGEW {
    CHARRANGE chrg;
    // The caller's buffer; the record carries no size for it, so it must hold the range's length
    // plus a terminating zero.
    LPWSTR lpstrText;
};
struct FINDTEXTW {
    CHARRANGE chrg;
    LPCWSTR lpstrText;
};
// Begins exactly like FINDTEXTW, so the search input can be read the same way from both; only the
// result is added at the end.
struct FINDTEXTEXW {
    CHARRANGE chrg;
    LPCWSTR lpstrText;
    // Written by the search, unlike chrg, which the caller fills with the range to look in.
    CHARRANGE chrgText;
};
struct GETTEXTEX {
    // The size of the caller's buffer in bytes, not characters: ten UTF-16 units and the zero need
    // 22.
    DWORD cb;
    DWORD flags;
    UINT codepage;
    // This and lpUsedDefChar matter only when text is converted to a code page that may lack some
    // characters.
    const char* lpDefaultChar;
    BOOL* lpUsedDefChar;
};
struct GETTEXTLENGTHEX {
    DWORD flags;
    UINT codepage;
};
struct SETTEXTEX {
    DWORD flags;
    UINT codepage;
};

constexpr DWORD GT_DEFAULT = 0, GT_USECRLF = 1, GT_SELECTION = 2, GT_RAWTEXT = 4, GT_NOHIDDENTEXT = 8;
// Unlike the flags above, some of these are alternatives: GTL_PRECISE against GTL_CLOSE, and
// GTL_NUMCHARS against GTL_NUMBYTES.
constexpr DWORD GTL_DEFAULT = 0, GTL_USECRLF = 1, GTL_PRECISE = 2, GTL_CLOSE = 4, GTL_NUMCHARS = 8,
                GTL_NUMBYTES = 16;
constexpr DWORD ST_DEFAULT = 0, ST_KEEPUNDO = 1, ST_SELECTION = 2, ST_NEWCHARS = 4, ST_UNICODE = 8;
constexpr UINT CP_UNICODE_RE = 1200; // the code page of UTF-16 in GETTEXTEX

// Search flags (EM_FINDTEXTEXW's wParam).
constexpr WPARAM FR_DOWN = 0x00000001, FR_WHOLEWORD = 0x00000002, FR_MATCHCASE = 0x00000004;

// EM_FINDWORDBREAK's codes, and the class flags of WB_CLASSIFY.
constexpr WPARAM WB_LEFT = 0, WB_RIGHT = 1, WB_ISDELIMITER = 2, WB_CLASSIFY = 3, WB_MOVEWORDLEFT = 4,
                 WB_MOVEWORDRIGHT = 5, WB_LEFTBREAK = 6, WB_RIGHTBREAK = 7;
// The low four bits are a class number and the bits above are flags: 0x13 is class 3 with
// WBF_ISWHITE. Mask with WBF_CLASS before comparing classes.
constexpr LRESULT WBF_CLASS = 0x0F, WBF_ISWHITE = 0x10, WBF_BREAKLINE = 0x20, WBF_BREAKAFTER = 0x40;

// Messages of the rich edit control (beyond the edit control's).
constexpr UINT EM_CANPASTE = WM_USER + 50, EM_DISPLAYBAND = WM_USER + 51, EM_EXGETSEL = WM_USER + 52,
               EM_EXLIMITTEXT = WM_USER + 53, EM_EXLINEFROMCHAR = WM_USER + 54, EM_EXSETSEL = WM_USER + 55,
               EM_FINDTEXT = WM_USER + 56, EM_FORMATRANGE = WM_USER + 57, EM_GETCHARFORMAT = WM_USER + 58,
               EM_GETEVENTMASK = WM_USER + 59, EM_GETOLEINTERFACE = WM_USER + 60,
               EM_GETPARAFORMAT = WM_USER + 61, EM_GETSELTEXT = WM_USER + 62, EM_HIDESELECTION = WM_USER + 63,
               EM_PASTESPECIAL = WM_USER + 64, EM_REQUESTRESIZE = WM_USER + 65,
               EM_SELECTIONTYPE = WM_USER + 66, EM_SETBKGNDCOLOR = WM_USER + 67,
               EM_SETCHARFORMAT = WM_USER + 68, EM_SETEVENTMASK = WM_USER + 69,
               EM_SETOLECALLBACK = WM_USER + 70, EM_SETPARAFORMAT = WM_USER + 71,
               EM_SETTARGETDEVICE = WM_USER + 72, EM_STREAMIN = WM_USER + 73, EM_STREAMOUT = WM_USER + 74,
               EM_GETTEXTRANGE = WM_USER + 75, EM_FINDWORDBREAK = WM_USER + 76, EM_SETOPTIONS = WM_USER + 77,
               EM_GETOPTIONS = WM_USER + 78, EM_FINDTEXTEX = WM_USER + 79,
               EM_GETWORDBREAKPROCEX = WM_USER + 80, EM_SETWORDBREAKPROCEX = WM_USER + 81,
               EM_SETUNDOLIMIT = WM_USER + 82, EM_REDO = WM_USER + 84, EM_CANREDO = WM_USER + 85,
               EM_GETUNDONAME = WM_USER + 86, EM_GETREDONAME = WM_USER + 87,
               EM_STOPGROUPTYPING = WM_USER + 88, EM_SETTEXTMODE = WM_USER + 89,
               EM_GETTEXTMODE = WM_USER + 90, EM_AUTOURLDETECT = WM_USER + 91,
               EM_GETAUTOURLDETECT = WM_USER + 92, EM_GETTEXTEX = WM_USER + 94,
               EM_GETTEXTLENGTHEX = WM_USER + 95, EM_SHOWSCROLLBAR = WM_USER + 96,
               EM_SETTEXTEX = WM_USER + 97, EM_FINDTEXTW = WM_USER + 123, EM_FINDTEXTEXW = WM_USER + 124,
               EM_SETEDITSTYLE = WM_USER + 204, EM_GETEDITSTYLE = WM_USER + 205,
               EM_GETSCROLLPOS = WM_USER + 221, EM_SETSCROLLPOS = WM_USER + 222;

// Event mask (EM_SETEVENTMASK).
constexpr DWORD ENM_NONE = 0x00000000, ENM_CHANGE = 0x00000001, ENM_UPDATE = 0x00000002,
                ENM_SCROLL = 0x00000004, ENM_SCROLLEVENTS = 0x00000008, ENM_DRAGDROPDONE = 0x00000010,
                ENM_KEYEVENTS = 0x00010000, ENM_MOUSEEVENTS = 0x00020000, ENM_REQUESTRESIZE = 0x00040000,
                ENM_SELCHANGE = 0x00080000, ENM_DROPFILES = 0x00100000, ENM_PROTECTED = 0x00200000,
                ENM_CORRECTTEXT = 0x00400000, ENM_LINK = 0x04000000;

// Notifications of the rich edit control (beyond the edit control's EN_CHANGE … EN_VSCROLL).
constexpr UINT EN_MSGFILTER = 0x0700, EN_REQUESTRESIZE = 0x0701, EN_SELCHANGE = 0x0702, EN_DROPFILES = 0x0703,
               EN_PROTECTED = 0x0704, EN_CORRECTTEXT = 0x0705, EN_STOPNOUNDO = 0x0706, EN_IMECHANGE = 0x0707,
               EN_SAVECLIPBOARD = 0x0708, EN_OLEOPFAILED = 0x0709, EN_OBJECTPOSITIONS = 0x070A,
               EN_LINK = 0x070B, EN_DRAGDROPDONE = 0x070C;

// Options (EM_SETOPTIONS / EM_GETOPTIONS) and their operations.
constexpr DWORD ECO_AUTOWORDSELECTION = 0x00000001, ECO_AUTOVSCROLL = 0x00000040,
                ECO_AUTOHSCROLL = 0x00000080, ECO_NOHIDESEL = 0x00000100, ECO_READONLY = 0x00000800,
                ECO_WANTRETURN = 0x00001000, ECO_SAVESEL = 0x00008000, ECO_SELECTIONBAR = 0x01000000,
                ECO_VERTICAL = 0x00400000;
// Consecutive codes, not flags: ECOOP_AND is 3, which is also ECOOP_SET | ECOOP_OR, so they must
// be compared for equality and never tested bit by bit.
constexpr WPARAM ECOOP_SET = 1, ECOOP_OR = 2, ECOOP_AND = 3, ECOOP_XOR = 4;

// Styles of the rich edit control beyond the edit control's.
constexpr DWORD ES_SAVESEL = 0x00008000, ES_SUNKEN = 0x00004000, ES_DISABLENOSCROLL = 0x00002000,
                ES_SELECTIONBAR = 0x01000000, ES_NOOLEDRAGDROP = 0x00000008, ES_VERTICAL = 0x00400000;

// Selection kinds (SELCHANGE.seltyp, EM_SELECTIONTYPE).
constexpr WORD SEL_EMPTY = 0x0000, SEL_TEXT = 0x0001, SEL_OBJECT = 0x0002, SEL_MULTICHAR = 0x0004,
               SEL_MULTIOBJECT = 0x0008;

// Notification records. Their header (NMHDR) is left zero by the text services; a windowed host
// fills it in before passing the record on as WM_NOTIFY.
// EN_REQUESTRESIZE: the size the content asks for, in the client's coordinates.
struct REQRESIZE {
    // The header comes first in each of these records, so a pointer to the record is also a valid
    // NMHDR pointer for WM_NOTIFY.
    NMHDR nmhdr;
    RECT rc;
};
// EN_SELCHANGE.
struct SELCHANGE {
    NMHDR nmhdr;
    CHARRANGE chrg;
    // A combination of SEL_ bits: several selected characters give SEL_TEXT | SEL_MULTICHAR = 5,
    // and SEL_EMPTY is the absence of all of them.
    WORD seltyp;
};
// EN_MSGFILTER: a key or mouse message before the text services handle it. The host may change
// the message; answering S_FALSE drops it.
struct MSGFILTER {
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
