/*
 * Declares the constants and the pure virtual interfaces through which a client edits rich text,
 * with no code of its own. A client starts at the document, gets a range or the selection from it,
 * and from that range a font whose changes go back to the range's text. Results come through out
 * pointers while the HRESULT tells success, so S_FALSE can mean that a call succeeded but changed
 * nothing. Callers reach methods by vtable slot, so reordering or inserting a method, even an
 * unused one, breaks clients already compiled.
 */
#pragma once
// The text object model of the rich-text engine: the document (ITextDocument, by QueryInterface
// of the text services), its ranges and selection, and a range's character format (ITextFont),
// with the platform's identifiers and slot order. The IDispatch slots answer E_NOTIMPL; the
// interfaces are used through their own methods. Paragraph objects (ITextPara) and story ranges
// are not offered (E_NOTIMPL).
//
// Positions count UTF-16 units with one unit per paragraph end (CR); a surrogate pair is two.
// A range follows edits of the text as the platform's do; once the text services are released a
// range answers CO_E_RELEASED.

#include "platform/com/OleAuto.h"
#include "platform/gdi/GdiTypes.h" // TA_TOP … TA_CENTER of GetPoint

// The literal has its top bit set and is unsigned, so the cast makes it a negative HRESULT, which
// FAILED() recognises.
constexpr HRESULT CO_E_RELEASED = static_cast<HRESULT>(0x800401FDu);

// tomConstants.
constexpr LONG tomFalse = 0, tomTrue = -1, tomUndefined = -9999999, tomToggle = -9999998,
               tomAutoColor = -9999997, tomDefault = -9999996, tomSuspend = -9999995, tomResume = -9999994;
// Arguments of ITextFont::Reset.
constexpr LONG tomApplyNow = 0, tomApplyLater = 1, tomTrackParms = 2, tomCacheParms = 3;
// Counts meaning as far as possible. As 32-bit values they are -1073741823 and 1073741823, exact
// opposites, and stay clear of the LONG limits, so negating either one cannot overflow.
constexpr LONG tomBackward = LONG(0xC0000001), tomForward = 0x3FFFFFFF;
// The extend argument of the movement methods: tomMove collapses the range to the new place,
// tomExtend moves one end and keeps the other.
constexpr LONG tomMove = 0, tomExtend = 1;
constexpr LONG tomNoSelection = 0, tomSelectionIP = 1, tomSelectionNormal = 2;
// Single bits for GetFlags and SetFlags that combine: an active selection whose start is the
// moving end has 8 + 1 = 9.
constexpr LONG tomSelStartActive = 1, tomSelAtEOL = 2, tomSelOvertype = 4, tomSelActive = 8,
               tomSelReplace = 16;
// Part of the GetPoint type. The TA_ alignments stay below 32, so the start of a range with
// TA_BASELINE (24) and TA_CENTER (6) is 32 + 24 + 6 = 62. tomEnd is 0, so leaving tomStart out
// means the end.
constexpr LONG tomEnd = 0, tomStart = 32;
// Arguments of Collapse, not to be mixed up with tomStart and tomEnd, which belong to GetPoint.
constexpr LONG tomCollapseEnd = 0, tomCollapseStart = 1;
constexpr LONG tomClientCoord = 256, tomAllowOffClient = 512, tomTransform = 1024, tomObjectArg = 2048,
               tomAtEnd = 4096;
// Units are consecutive numbers and not bits, so a call takes exactly one of them.
constexpr LONG tomCharacter = 1, tomWord = 2, tomSentence = 3, tomParagraph = 4, tomLine = 5, tomStory = 6,
               tomScreen = 7, tomSection = 8, tomColumn = 9, tomRow = 10, tomWindow = 11, tomCell = 12,
               tomCharFormat = 13, tomParaFormat = 14, tomTable = 15, tomObject = 16;
// Bits of the find flags: whole words with matching case is 2 + 4 = 6.
constexpr LONG tomMatchWord = 2, tomMatchCase = 4, tomMatchPattern = 8;
constexpr LONG tomUnknownStory = 0, tomMainTextStory = 1;
// Underline kinds. tomNone equals tomFalse, but tomSingle is 1 while tomTrue is -1, so an
// underline read back must be compared with tomNone and not with tomTrue.
constexpr LONG tomNone = 0, tomSingle = 1, tomWords = 2, tomDouble = 3, tomDotted = 4;
// Line spacing rules and, below, alignments are paragraph properties, so no method of the
// interfaces declared here takes them.
constexpr LONG tomLineSpaceSingle = 0, tomLineSpace1pt5 = 1, tomLineSpaceDouble = 2, tomLineSpaceAtLeast = 3,
               tomLineSpaceExactly = 4, tomLineSpaceMultiple = 5;
constexpr LONG tomAlignLeft = 0, tomAlignCenter = 1, tomAlignRight = 2, tomAlignJustify = 3;
// Arguments of ChangeCase. The value 3 is not used, so a check for 0 to 5 alone would let an
// undefined type through.
constexpr LONG tomLowerCase = 0, tomUpperCase = 1, tomTitleCase = 2, tomSentenceCase = 4, tomToggleCase = 5;

// Declared ahead because the interfaces refer to each other. ITextPara and ITextStoryRanges stay
// incomplete here, which is enough for pointers to them.
struct ITextSelection;
struct ITextRange;
struct ITextFont;
struct ITextPara;
struct ITextStoryRanges;

struct ITextDocument : IDispatch {
    ZOLV_INTERFACE(ITextDocument, "{8CC497C0-A1DF-11CE-8098-00AA0047BE5D}")
    virtual HRESULT GetName(BSTR* name) = 0;
    // As with other COM out pointers, the caller owns the reference it receives and must release
    // it.
    virtual HRESULT GetSelection(ITextSelection** selection) = 0;
    virtual HRESULT GetStoryCount(LONG* count) = 0;
    virtual HRESULT GetStoryRanges(ITextStoryRanges** stories) = 0;
    virtual HRESULT GetSaved(LONG* value) = 0;
    virtual HRESULT SetSaved(LONG value) = 0;
    virtual HRESULT GetDefaultTabStop(float* value) = 0;
    virtual HRESULT SetDefaultTabStop(float value) = 0;
    virtual HRESULT New() = 0;
    virtual HRESULT Open(VARIANT* file, LONG flags, LONG codePage) = 0;
    virtual HRESULT Save(VARIANT* file, LONG flags, LONG codePage) = 0;
    // The freeze count after the call; drawing requests to the host wait while it is above 0.
    virtual HRESULT Freeze(LONG* count) = 0;
    // Each Freeze needs its own Unfreeze: after two Freeze calls the count is 2, and drawing
    // resumes only when the second Unfreeze brings it to 0.
    virtual HRESULT Unfreeze(LONG* count) = 0;
    virtual HRESULT BeginEditCollection() = 0;
    virtual HRESULT EndEditCollection() = 0;
    // count undo steps, or tomSuspend / tomResume / tomFalse (off, history cleared) / tomTrue.
    virtual HRESULT Undo(LONG count, LONG* done) = 0;
    virtual HRESULT Redo(LONG count, LONG* done) = 0;
    // With the text "ab", a paragraph end and "c", the c is at position 3, and Range(3, 4) covers
    // just that letter.
    virtual HRESULT Range(LONG start, LONG end, ITextRange** range) = 0;
    // Has no type argument to choose the coordinates as GetPoint has; the platform's model takes
    // screen coordinates here.
    virtual HRESULT RangeFromPoint(LONG x, LONG y, ITextRange** range) = 0;
};

struct ITextRange : IDispatch {
    ZOLV_INTERFACE(ITextRange, "{8CC497C2-A1DF-11CE-8098-00AA0047BE5D}")
    virtual HRESULT GetText(BSTR* text) = 0;
    virtual HRESULT SetText(BSTR text) = 0;
    virtual HRESULT GetChar(LONG* ch) = 0;
    virtual HRESULT SetChar(LONG ch) = 0;
    // The find and move methods change the range they are called on, so a caller that must keep
    // its place works on a duplicate.
    virtual HRESULT GetDuplicate(ITextRange** range) = 0;
    // Together with SetFormattedText this carries text with its formatting from one range to
    // another without the clipboard.
    virtual HRESULT GetFormattedText(ITextRange** range) = 0;
    virtual HRESULT SetFormattedText(ITextRange* range) = 0;
    virtual HRESULT GetStart(LONG* cp) = 0;
    virtual HRESULT SetStart(LONG cp) = 0;
    // The end lies one past the last character, so the length is end minus start, and equal ends
    // make an insertion point.
    virtual HRESULT GetEnd(LONG* cp) = 0;
    virtual HRESULT SetEnd(LONG cp) = 0;
    virtual HRESULT GetFont(ITextFont** font) = 0;
    virtual HRESULT SetFont(ITextFont* font) = 0;
    virtual HRESULT GetPara(ITextPara** para) = 0;
    virtual HRESULT SetPara(ITextPara* para) = 0;
    virtual HRESULT GetStoryLength(LONG* count) = 0;
    virtual HRESULT GetStoryType(LONG* value) = 0;
    virtual HRESULT Collapse(LONG start) = 0;
    virtual HRESULT Expand(LONG unit, LONG* delta) = 0;
    virtual HRESULT GetIndex(LONG unit, LONG* index) = 0;
    virtual HRESULT SetIndex(LONG unit, LONG index, LONG extend) = 0;
    // The order of the ends matters for the selection: SetRange(8, 3) covers 3 to 8 with the start
    // as the active end, which later extending moves.
    virtual HRESULT SetRange(LONG anchor, LONG active) = 0;
    virtual HRESULT InRange(ITextRange* range, LONG* value) = 0;
    virtual HRESULT InStory(ITextRange* range, LONG* value) = 0;
    virtual HRESULT IsEqual(ITextRange* range, LONG* value) = 0;
    virtual HRESULT Select() = 0;
    virtual HRESULT StartOf(LONG unit, LONG extend, LONG* delta) = 0;
    virtual HRESULT EndOf(LONG unit, LONG extend, LONG* delta) = 0;
    // The sign of count gives the direction, and delta receives the units really moved, which may
    // be fewer near an end of the text.
    virtual HRESULT Move(LONG unit, LONG count, LONG* delta) = 0;
    virtual HRESULT MoveStart(LONG unit, LONG count, LONG* delta) = 0;
    virtual HRESULT MoveEnd(LONG unit, LONG count, LONG* delta) = 0;
    // The While methods pass over characters that belong to the given set; the Until methods go on
    // until they meet one.
    virtual HRESULT MoveWhile(VARIANT* chars, LONG count, LONG* delta) = 0;
    virtual HRESULT MoveStartWhile(VARIANT* chars, LONG count, LONG* delta) = 0;
    virtual HRESULT MoveEndWhile(VARIANT* chars, LONG count, LONG* delta) = 0;
    virtual HRESULT MoveUntil(VARIANT* chars, LONG count, LONG* delta) = 0;
    virtual HRESULT MoveStartUntil(VARIANT* chars, LONG count, LONG* delta) = 0;
    virtual HRESULT MoveEndUntil(VARIANT* chars, LONG count, LONG* delta) = 0;
    // On a match the range itself moves to the found text and length receives its size.
    // FindTextStart and FindTextEnd move only their own end.
    virtual HRESULT FindText(BSTR text, LONG count, LONG flags, LONG* length) = 0;
    virtual HRESULT FindTextStart(BSTR text, LONG count, LONG flags, LONG* length) = 0;
    virtual HRESULT FindTextEnd(BSTR text, LONG count, LONG flags, LONG* length) = 0;
    virtual HRESULT Delete(LONG unit, LONG count, LONG* delta) = 0;
    virtual HRESULT Cut(VARIANT* data) = 0;
    virtual HRESULT Copy(VARIANT* data) = 0;
    virtual HRESULT Paste(VARIANT* data, LONG format) = 0;
    virtual HRESULT CanPaste(VARIANT* data, LONG format, LONG* value) = 0;
    virtual HRESULT CanEdit(LONG* value) = 0;
    virtual HRESULT ChangeCase(LONG type) = 0;
    // type: tomStart or tomEnd, plus TA_TOP/TA_BASELINE/TA_BOTTOM, TA_LEFT/TA_CENTER/TA_RIGHT,
    // tomClientCoord (else screen coordinates) and tomAllowOffClient (else S_FALSE off the client).
    virtual HRESULT GetPoint(LONG type, LONG* x, LONG* y) = 0;
    virtual HRESULT SetPoint(LONG x, LONG y, LONG type, LONG extend) = 0;
    virtual HRESULT ScrollIntoView(LONG value) = 0;
    virtual HRESULT GetEmbeddedObject(IUnknown** object) = 0;
};

// The selection: a range that is the engine's selection.
struct ITextSelection : ITextRange {
    // Inherits the slots of ITextRange, so its own methods follow them. An insertion point here
    // can also carry a format for the next typed text, which a plain range cannot.
    ZOLV_INTERFACE(ITextSelection, "{8CC497C1-A1DF-11CE-8098-00AA0047BE5D}")
    virtual HRESULT GetFlags(LONG* flags) = 0;
    virtual HRESULT SetFlags(LONG flags) = 0;
    virtual HRESULT GetType(LONG* type) = 0;
    virtual HRESULT MoveLeft(LONG unit, LONG count, LONG extend, LONG* delta) = 0;
    virtual HRESULT MoveRight(LONG unit, LONG count, LONG extend, LONG* delta) = 0;
    virtual HRESULT MoveUp(LONG unit, LONG count, LONG extend, LONG* delta) = 0;
    virtual HRESULT MoveDown(LONG unit, LONG count, LONG extend, LONG* delta) = 0;
    virtual HRESULT HomeKey(LONG unit, LONG extend, LONG* delta) = 0;
    virtual HRESULT EndKey(LONG unit, LONG extend, LONG* delta) = 0;
    virtual HRESULT TypeText(BSTR text) = 0;
};

// The character format of a range. A font from GetFont is live: it reads and changes the range's
// text; one from GetDuplicate holds values only. A value that differs over the range reads
// tomUndefined.
struct ITextFont : IDispatch {
    // Effects use tomTrue, tomFalse and, when set, tomToggle; float measures are in points.
    // Setting tomUndefined leaves the attribute as it is, so values read from a mixed range can be
    // written back without flattening it.
    ZOLV_INTERFACE(ITextFont, "{8CC497C3-A1DF-11CE-8098-00AA0047BE5D}")
    virtual HRESULT GetDuplicate(ITextFont** font) = 0;
    virtual HRESULT SetDuplicate(ITextFont* font) = 0;
    virtual HRESULT CanChange(LONG* value) = 0;
    // The answer comes twice, in value and as S_OK or S_FALSE, so testing with SUCCEEDED() would
    // take unequal fonts for equal.
    virtual HRESULT IsEqual(ITextFont* font, LONG* value) = 0;
    virtual HRESULT Reset(LONG value) = 0;
    virtual HRESULT GetStyle(LONG* value) = 0;
    virtual HRESULT SetStyle(LONG value) = 0;
    virtual HRESULT GetAllCaps(LONG* value) = 0;
    virtual HRESULT SetAllCaps(LONG value) = 0;
    virtual HRESULT GetAnimation(LONG* value) = 0;
    virtual HRESULT SetAnimation(LONG value) = 0;
    // Either a colour or tomAutoColor, as for the text colour below.
    virtual HRESULT GetBackColor(LONG* value) = 0;
    virtual HRESULT SetBackColor(LONG value) = 0;
    virtual HRESULT GetBold(LONG* value) = 0;
    virtual HRESULT SetBold(LONG value) = 0;
    virtual HRESULT GetEmboss(LONG* value) = 0;
    virtual HRESULT SetEmboss(LONG value) = 0;
    virtual HRESULT GetForeColor(LONG* value) = 0;
    virtual HRESULT SetForeColor(LONG value) = 0;
    virtual HRESULT GetHidden(LONG* value) = 0;
    virtual HRESULT SetHidden(LONG value) = 0;
    virtual HRESULT GetEngrave(LONG* value) = 0;
    virtual HRESULT SetEngrave(LONG value) = 0;
    virtual HRESULT GetItalic(LONG* value) = 0;
    virtual HRESULT SetItalic(LONG value) = 0;
    virtual HRESULT GetKerning(float* value) = 0;
    virtual HRESULT SetKerning(float value) = 0;
    virtual HRESULT GetLanguageID(LONG* value) = 0;
    virtual HRESULT SetLanguageID(LONG value) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT SetName(BSTR name) = 0;
    virtual HRESULT GetOutline(LONG* value) = 0;
    virtual HRESULT SetOutline(LONG value) = 0;
    virtual HRESULT GetPosition(float* value) = 0;
    virtual HRESULT SetPosition(float value) = 0;
    virtual HRESULT GetProtected(LONG* value) = 0;
    virtual HRESULT SetProtected(LONG value) = 0;
    virtual HRESULT GetShadow(LONG* value) = 0;
    virtual HRESULT SetShadow(LONG value) = 0;
    virtual HRESULT GetSize(float* value) = 0;
    virtual HRESULT SetSize(float value) = 0;
    virtual HRESULT GetSmallCaps(LONG* value) = 0;
    virtual HRESULT SetSmallCaps(LONG value) = 0;
    virtual HRESULT GetSpacing(float* value) = 0;
    virtual HRESULT SetSpacing(float value) = 0;
    virtual HRESULT GetStrikeThrough(LONG* value) = 0;
    virtual HRESULT SetStrikeThrough(LONG value) = 0;
    virtual HRESULT GetSubscript(LONG* value) = 0;
    virtual HRESULT SetSubscript(LONG value) = 0;
    virtual HRESULT GetSuperscript(LONG* value) = 0;
    virtual HRESULT SetSuperscript(LONG value) = 0;
    // Gives a kind from tomNone to tomDotted instead of a plain on or off.
    virtual HRESULT GetUnderline(LONG* value) = 0;
    virtual HRESULT SetUnderline(LONG value) = 0;
    virtual HRESULT GetWeight(LONG* value) = 0;
    virtual HRESULT SetWeight(LONG value) = 0;
};
