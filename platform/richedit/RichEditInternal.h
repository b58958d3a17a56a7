#pragma once
// Internal: the text services object and its story (paragraphs with character-format runs and a
// paragraph format each), the Pango layout of each paragraph, undo, and the text object model's
// objects. Only platform/richedit sources include this header.
//
// Model. The story is a list of paragraphs; each holds its text without the paragraph end, runs
// of character formats covering the text and the paragraph end (the "mark"), and a paragraph
// format. Every paragraph but the last ends in a CR that counts as one position; the last one's
// mark is not part of the text. A format reference that is null is the default format, which
// follows the host (TxGetCharFormat / TxGetParaFormat) and SCF_DEFAULT.
//
// Layout. Each paragraph is one PangoLayout of its visible text (hidden characters, and
// characters of height 0, are left out of it), with maps from UTF-16 units to bytes of the
// layout's text; its rows come from the layout's lines with heights by the paragraph's spacing
// rule. Row counts, heights and lengths of the paragraphs are kept in Fenwick trees so that
// positions, rows and coordinates are found in logarithmic time. A paragraph is laid out again
// when its text or a format that changes geometry changes; a colour change only rebuilds its
// attributes before it is drawn.
//
// Threading: one thread at a time (the host's); Pango contexts are that thread's.

#include "platform/richedit/RichEdit.h"
#include "platform/richedit/TextServ.h"
#include "platform/richedit/Tom.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoAttrList PangoAttrList;

namespace richedit {

// The longest story: past it insertions are refused whatever the text limit.
constexpr LONG kMaxStory = 1 << 27;
constexpr int kScreenDpi = 96;

// Twips and HIMETRIC to pixels at the screen's resolution, rounded as MulDiv rounds.
int TwipsToPx(LONG twips);
int HimetricToPx(LONG himetric);

// A complete character format (every attribute of CHARFORMAT2W valid), shared and immutable.
struct CharFmt {
    CHARFORMAT2W cf{};
    bool hidden = false;   // hidden effect or height 0: takes no room
    bool vertical = false; // a face whose name starts with '@'
    mutable PangoFontDescription* desc = nullptr;
    CharFmt() = default;
    explicit CharFmt(const CHARFORMAT2W& f);
    CharFmt(const CharFmt&) = delete;
    ~CharFmt();
    PangoFontDescription* Desc() const;
};
using CharRef = std::shared_ptr<const CharFmt>;

struct ParaFmt {
    PARAFORMAT2 pf{};
    explicit ParaFmt(const PARAFORMAT2& f) : pf(f) {}
};
using ParaRef = std::shared_ptr<const ParaFmt>;

// The formats records are normalised to: cbSize of the larger record, every mask bit.
CHARFORMAT2W NormalCharFormat(CHARFORMAT2W f);
PARAFORMAT2 NormalParaFormat(PARAFORMAT2 f);
// A caller's record (92 or 116 bytes; others false) as CHARFORMAT2W with the mask it may carry.
bool ReadCharFormat(const void* record, CHARFORMAT2W& out);
bool ReadParaFormat(const void* record, PARAFORMAT2& out);
// Writes f into a caller's record by its cbSize with the given mask; false for a wrong size.
bool WriteCharFormat(const CHARFORMAT2W& f, DWORD mask, void* record);
bool WriteParaFormat(const PARAFORMAT2& f, DWORD mask, void* record);
// The attributes of `from` that `mask` names, over `into`.
void MergeChar(CHARFORMAT2W& into, const CHARFORMAT2W& from, DWORD mask);
void MergePara(PARAFORMAT2& into, const PARAFORMAT2& from, DWORD mask);
// The mask bits whose attributes are equal in a and b.
DWORD SameChar(const CHARFORMAT2W& a, const CHARFORMAT2W& b);
DWORD SamePara(const PARAFORMAT2& a, const PARAFORMAT2& b);
// Whether the two lay out alike (only colours, underline and strike-out differ).
bool SameGeometry(const CharFmt& a, const CharFmt& b);
CHARFORMAT2W StandardCharFormat();
PARAFORMAT2 StandardParaFormat();

// Shares equal formats (compared by their bytes) so runs compare by pointer.
class FormatPool {
public:
    CharRef Char(const CHARFORMAT2W& f);
    ParaRef Para(const PARAFORMAT2& f);

private:
    std::unordered_map<std::string, std::weak_ptr<const CharFmt>> chars_;
    std::unordered_map<std::string, std::weak_ptr<const ParaFmt>> paras_;
    std::size_t charsPurged_ = 0, parasPurged_ = 0;
};

struct Run {
    LONG len = 0;
    CharRef fmt; // null: the default format
};

// A part of the story: text (CR paragraph ends), its runs and the paragraph format of each CR.
struct Slice {
    std::u16string text;
    std::vector<Run> runs;
    std::vector<ParaRef> marks;
};

// One row of a paragraph, in pixels from the paragraph's top; x from the text area's left.
struct Row {
    LONG start = 0, len = 0; // units within the paragraph; the last row holds the mark
    int top = 0, height = 0, baseline = 0;
    int x = 0, width = 0;
    int lineX = 0; // the Pango line's left in the layout, Pango units
    int line = 0;  // the Pango line
};

struct Para;

// The laid-out paragraph: rows and maps stay; the PangoLayout itself may be let go and made again.
struct ParaLayout {
    std::vector<int> u2b; // unit -> byte of the layout's text (text.size() + 1 entries)
    std::vector<Row> rows;
    int height = 0; // rows plus the space before and after
    int width = 0;  // the widest row
    int baseX = 0;  // the layout's left in the text area (the smaller indent)
    int shiftX = 0; // alignment without wrapping
    PangoLayout* layout = nullptr;
    bool paintStale = true;
    std::list<Para*>::iterator lru;
    bool inLru = false;
    ~ParaLayout();
};

struct Para {
    std::u16string text; // without the paragraph end
    std::vector<Run> runs;
    ParaRef fmt;
    std::unique_ptr<ParaLayout> lay;
    bool geomDirty = true;
    bool queued = false;
    int rows = 1, height = 0; // as last laid out
};

// Sums over the paragraphs with point updates and prefix searches.
class Fenwick {
public:
    void Build(const std::vector<LONG>& values);
    void Add(std::size_t i, LONG delta);
    // Sum of the first n values.
    LONG Prefix(std::size_t n) const;
    LONG Total() const { return total_; }
    // The index i whose range [Prefix(i), Prefix(i + 1)) holds v (v below the total); the last
    // index for v at or past it.
    std::size_t Find(LONG v) const;
    std::size_t Size() const { return n_; }

private:
    std::vector<LONG> tree_;
    std::size_t n_ = 0;
    std::size_t top_ = 1;
    LONG total_ = 0;
};

struct UndoStep {
    enum Kind { Text, Chars, Paras } kind = Text;
    LONG cp = 0;
    Slice removed, inserted;        // Text: inserted replaced removed at cp
    std::vector<Run> before, after; // Chars: the runs over [cp, cp + length)
    LONG firstPara = 0;             // Paras
    std::vector<ParaRef> beforeP, afterP;
    LONG selMin = 0, selMax = 0; // the selection before
    enum Group { None, Typing, Deleting } group = None;
};

class TomRange;
class TomFont;

class TextServices final : public ITextServices, public com::WithoutTypeInfo<ITextDocument> {
public:
    TextServices(IUnknown* outer, ITextHost* host);
    ~TextServices();
    IUnknown* Inner() { return &inner_; }

    // IUnknown (delegating to the outer object when aggregated).
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override;
    Integer Release() noexcept override;

    // ITextServices.
    HRESULT TxSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    HRESULT TxDraw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC dc, HDC targetDC,
                   LPCRECTL bounds, LPCRECTL metafileBounds, RECT* update, BOOL (*cont)(DWORD),
                   DWORD contParam, LONG viewId) override;
    HRESULT TxGetHScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) override;
    HRESULT TxGetVScroll(LONG* minPos, LONG* maxPos, LONG* pos, LONG* page, BOOL* enabled) override;
    HRESULT OnTxSetCursor(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC dc,
                          HDC targetDC, const RECT* client, INT x, INT y) override;
    HRESULT TxQueryHitPoint(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* target, HDC dc,
                            HDC targetDC, const RECT* client, INT x, INT y, DWORD* hit) override;
    HRESULT OnTxInPlaceActivate(const RECT* client) override;
    HRESULT OnTxInPlaceDeactivate() override;
    HRESULT OnTxUIActivate() override;
    HRESULT OnTxUIDeactivate() override;
    HRESULT TxGetText(BSTR* text) override;
    HRESULT TxSetText(LPCWSTR text) override;
    HRESULT TxGetCurTargetX(LONG* x) override;
    HRESULT TxGetBaseLinePos(LONG* baseline) override;
    HRESULT TxGetNaturalSize(DWORD aspect, HDC dc, HDC targetDC, DVTARGETDEVICE* target, DWORD mode,
                             const SIZEL* extent, LONG* width, LONG* height) override;
    HRESULT TxGetDropTarget(IDropTarget** target) override;
    HRESULT OnTxPropertyBitsChange(DWORD mask, DWORD bits) override;
    HRESULT TxGetCachedSize(DWORD* width, DWORD* height) override;

    // IDispatch.

    // ITextDocument.
    HRESULT GetName(BSTR* name) override;
    HRESULT GetSelection(ITextSelection** selection) override;
    HRESULT GetStoryCount(LONG* count) override;
    HRESULT GetStoryRanges(ITextStoryRanges** stories) override;
    HRESULT GetSaved(LONG* value) override;
    HRESULT SetSaved(LONG value) override;
    HRESULT GetDefaultTabStop(float* value) override;
    HRESULT SetDefaultTabStop(float value) override;
    HRESULT New() override;
    HRESULT Open(VARIANT* file, LONG flags, LONG codePage) override;
    HRESULT Save(VARIANT* file, LONG flags, LONG codePage) override;
    HRESULT Freeze(LONG* count) override;
    HRESULT Unfreeze(LONG* count) override;
    HRESULT BeginEditCollection() override;
    HRESULT EndEditCollection() override;
    HRESULT Undo(LONG count, LONG* done) override;
    HRESULT Redo(LONG count, LONG* done) override;
    HRESULT Range(LONG start, LONG end, ITextRange** range) override;
    HRESULT RangeFromPoint(LONG x, LONG y, ITextRange** range) override;

    // ---- The story (Story.cpp).
    LONG Length() const { return lenTree_.Total(); }
    // The paragraph holding cp (the last one for cp at the end) and its first position.
    std::size_t ParaOf(LONG cp, LONG* start = nullptr) const;
    LONG ParaStart(std::size_t p) const { return lenTree_.Prefix(p); }
    std::size_t ParaCount() const { return paras_.size(); }
    const Para& ParaAt(std::size_t p) const { return *paras_[p]; }
    std::u16string Text(LONG cp, LONG len, bool crlf = false) const;
    std::u16string AllText(bool crlf = false) const { return Text(0, Length(), crlf); }
    char16_t CharAt(LONG cp) const; // CR at a paragraph end, 0 at the end
    // The effective format at position cp (the mark of a paragraph for its end).
    const CharFmt& FormatAt(LONG cp) const;
    CharRef RefAt(LONG cp) const;
    const CharFmt& Resolve(const CharRef& r) const { return r ? *r : *defChar_; }
    const PARAFORMAT2& ParaFormat(std::size_t p) const {
        return paras_[p]->fmt ? paras_[p]->fmt->pf : defPara_->pf;
    }

    // Text changes. `limit` applies the text limit (EN_MAXTEXT when text was cut).
    struct Insert {
        bool useFormat = false; // fmt below, else the insertion format rule
        CharRef fmt;
        bool undo = true;
        UndoStep::Group group = UndoStep::None;
        bool limit = true;
    };
    // Replaces [cp, cp + len) with text (line ends become CR); the inserted length.
    LONG ReplaceText(LONG cp, LONG len, std::u16string_view text, const Insert& how);
    // The whole text in the default formats, without history (WM_SETTEXT, TxSetText).
    void ResetText(std::u16string_view text);
    // The format new text at cp takes: the insertion format, else the visible neighbour's.
    CharRef InsertionFormat(LONG cp) const;

    // Formats. SetCharFormat addresses [cp, cp + len) plus the final mark when it reaches the end
    // and `withEnd` is set.
    void SetCharFormat(LONG cp, LONG len, const CHARFORMAT2W& f, DWORD mask, bool withEnd);
    // The format of the range's first character and the mask of what is the same throughout.
    CHARFORMAT2W CharFormatOf(LONG cp, LONG len, DWORD* mask) const;
    void SetParaFormat(LONG cp, LONG len, const PARAFORMAT2& f, DWORD mask);
    PARAFORMAT2 ParaFormatOf(LONG cp, LONG len, DWORD* mask) const;
    void SetDefaultChar(const CHARFORMAT2W& f);
    void SetDefaultPara(const PARAFORMAT2& f);

    // Selection.
    LONG SelMin() const { return std::min(anchor_, active_); }
    LONG SelMax() const { return std::max(anchor_, active_); }
    LONG SelActive() const { return active_; }
    void SetSelection(LONG anchor, LONG active, bool keepInsertFormat = false);
    void SetInsertFormat(const CHARFORMAT2W& f, DWORD mask);

    // Undo.
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    bool UndoOne();
    bool RedoOne();
    void ClearUndo();
    void StopGrouping() { groupOpen_ = false; }
    void SetUndoLimit(LONG limit);
    LONG UndoLimit() const { return undoLimit_; }
    bool Recording() const { return undoLimit_ > 0 && !undoSuspended_; }

    // ---- Layout (Layout.cpp).
    // The width text wraps at: the view's text area, or none.
    void SetLayoutWidth(int textWidth);
    int TextAreaWidth() const; // from the client rectangle, the inset and the target device
    void EnsureGeometry();
    ParaLayout& Lay(std::size_t p);      // geometry (rows, maps) laid out
    PangoLayout* PangoOf(std::size_t p); // its PangoLayout, made again when let go
    void EnsurePaint(std::size_t p);     // attributes for drawing up to date
    LONG RowCount();
    LONG RowOfCp(LONG cp);
    LONG RowStartCp(LONG row);        // -1 past the last row
    LONG RowLength(LONG row);         // without the paragraph end
    std::u16string RowText(LONG row); // with the paragraph end
    int ContentHeight();
    int ContentWidth();
    int ParaTop(std::size_t p);
    // The row's paragraph and its index there.
    std::size_t RowPara(LONG row, std::size_t* rowInPara);
    struct Point {
        int x = 0, left = 0, right = 0; // pixels in the text area (left and right edges of the character)
        int top = 0, baseline = 0, bottom = 0;
    };
    // Where position cp is; `endOfRange` picks the end of the previous row at a wrap.
    Point PointOf(LONG cp, bool endOfRange = false);
    // The position nearest a point of the text area.
    LONG CpFromPoint(int x, int y);

    // ---- The view (TextServices.cpp).
    RECT ClientRect() const;
    RECT InsetPx() const;
    // The text area of the client rectangle (client less the inset).
    RECT TextArea() const;
    int ScrollX() const { return scrollX_; }
    int ScrollY() const { return scrollY_; }
    void ScrollTo(int x, int y);
    // Scrolls so the position's row (and x) is in view, the least that does.
    void ScrollPointIntoView(LONG cp, bool endOfRange = false);
    bool Active() const { return inPlace_; }
    DWORD Props() const { return props_; }
    ITextHost* Host() const { return host_; }
    COLORREF SysColor(int index) const;

    // Notifications and redraws are collected and given to the host when the outermost scope
    // ends, so the host may call back.
    class Scope {
    public:
        explicit Scope(TextServices& s) : s_(s) { ++s_.scope_; }
        ~Scope() {
            if (--s_.scope_ == 0) s_.Flush();
        }

    private:
        TextServices& s_;
    };
    void ViewChanged() { pendView_ = true; }
    // EM_GETOPTIONS: the stored ECO_ bits with those the properties carry.
    DWORD Options() const;
    void TextChanged();
    void SelChanged() { pendSel_ = true; }
    void Flush();

    // ---- Editing, keys, mouse, clipboard and search (Editing.cpp).
    bool HandleInput(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    LONG FindWordBreak(WPARAM code, LONG cp);
    // The word (ICU's segment) holding the character at cp; with `inside`, only a word of letters
    // or numbers that cp is within, not at the start of.
    bool WordAt(LONG cp, LONG* from, LONG* to, bool inside);
    // Typing at the selection (one undo step per run of typing) and deleting at it.
    void TypeText(std::u16string_view text);
    void DeleteAt(bool forward, bool word);
    void MoveCaret(LONG to, bool extend, bool keepColumn = false);
    LONG FindText(WPARAM flags, const CHARRANGE& range, std::u16string_view text, CHARRANGE* found);
    // The clipboard's CF_UNICODETEXT (line ends CR LF there).
    void CopyRange(LONG from, LONG to, bool cut);
    LONG PasteAt(LONG cp, LONG len); // the length pasted
    void Copy(bool cut) { CopyRange(SelMin(), SelMax(), cut); }
    void Paste();
    // Replaces [cp, cp + len) with a rich slice, as one undo step.
    void ReplaceSlice(LONG cp, LONG len, const Slice& slice);
    bool Overtype() const { return overtype_; }
    void SetOvertype(bool on) { overtype_ = on; }
    bool Focused() const { return focused_; }
    bool ReadOnly() const { return (props_ & TXTBIT_READONLY) != 0; }
    bool MultiLine() const { return (props_ & TXTBIT_MULTILINE) != 0; }

    // Live ranges follow edits.
    void Attach(TomRange* r);
    void Detach(TomRange* r);

private:
    friend class TomRange;
    struct InnerUnknown final : IUnknown {
        TextServices* self;
        HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
        Integer AddRef() noexcept override;
        Integer Release() noexcept override;
    };

    HRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT StateMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // One a message (Message and StateMessage dispatch).
    HRESULT WMSetText(LPARAM lParam, LRESULT* result);
    HRESULT EMGetTextEx(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMGetTextLengthEx(WPARAM wParam, LRESULT* result);
    HRESULT EMSetTextEx(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMGetSel(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMSetSel(WPARAM wParam, LPARAM lParam);
    HRESULT EMExSetSel(LPARAM lParam, LRESULT* result);
    HRESULT EMReplaceSel(WPARAM wParam, LPARAM lParam);
    HRESULT EMSetCharFormat(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMGetCharFormat(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMSetParaFormat(LPARAM lParam, LRESULT* result);
    HRESULT EMGetParaFormat(LPARAM lParam, LRESULT* result);
    HRESULT EMGetLine(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMPosFromChar(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMCharFromPos(LPARAM lParam, LRESULT* result);
    HRESULT EMHideSelection(WPARAM wParam);
    HRESULT EMSetBkgndColor(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMSetEventMask(LPARAM lParam, LRESULT* result);
    HRESULT EMSetReadOnly(WPARAM wParam, LRESULT* result);
    HRESULT EMSetUndoLimit(WPARAM wParam, LRESULT* result);
    HRESULT EMFindText(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMFindTextEx(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMGetTextRange(LPARAM lParam, LRESULT* result);
    HRESULT EMSetTargetDevice(LPARAM lParam, LRESULT* result);
    HRESULT EMGetScrollPos(LPARAM lParam, LRESULT* result);
    HRESULT EMSetScrollPos(LPARAM lParam, LRESULT* result);
    HRESULT EMLineScroll(WPARAM wParam, LPARAM lParam, LRESULT* result);
    HRESULT EMGetOleInterface(LPARAM lParam, LRESULT* result);
    HRESULT EMSelectionType(LRESULT* result);
    HRESULT EMRequestResize();
    HRESULT EMSetPasswordChar(WPARAM wParam);
    HRESULT WMSysColorChange();
    HRESULT WMSetFont(WPARAM wParam, LPARAM lParam);
    HRESULT EMSetOptions(WPARAM wParam, LPARAM lParam, LRESULT* result);
    void ReadHostFormats(bool chars, bool paras);
    void ReadHostLimits();
    void RebuildTrees();
    void MarkGeometry(std::size_t p);
    void MarkAllGeometry();
    void MarkPaint(std::size_t p);
    void LayOut(std::size_t p);
    void BuildAttrs(std::size_t p, bool paint, PangoAttrList* list, std::string* utf8, std::vector<int>* u2b);
    void Touch(Para& para);
    void Evict(Para& para);
    void ApplySlice(LONG cp, LONG len, const Slice& slice, Slice* removed);
    Slice Extract(LONG cp, LONG len) const;
    void Restyle(LONG cp, LONG len, const std::vector<Run>& runs, std::vector<Run>* before);
    std::vector<Run> RunsOf(LONG cp, LONG len) const;
    void SetParaFormats(std::size_t first, const std::vector<ParaRef>& fmts, std::vector<ParaRef>* before);
    void Record(UndoStep step);
    void Apply(const UndoStep& step, bool undo);
    void MoveRanges(LONG cp, LONG removed, LONG inserted);
    void UpdateCaret();
    bool KeyDown(int vk);
    bool Char(WPARAM ch);
    LONG HitTest(LPARAM lParam);
    void UpdateScrollBars();
    void DrawRows(HDC dc, const RECT& textArea, const RECT& clip, int scrollX, int scrollY, bool selection);

    InnerUnknown inner_;
    IUnknown* outer_;
    std::atomic<Integer> refs_{1};
    ITextHost* host_;

    FormatPool pool_;
    CharRef defChar_;
    ParaRef defPara_;
    std::vector<std::unique_ptr<Para>> paras_;
    Fenwick lenTree_, rowTree_, heightTree_;
    std::vector<std::size_t> dirty_;
    std::list<Para*> lru_;
    std::uint64_t fontGeneration_ = 0;
    // The width the layouts were made at: w > 0 wrapping at w, -1 - w not wrapping in an area of w.
    int layoutWidth_ = INT_MIN;
    int widthOverride_ = INT_MIN; // the text width of a TxDraw or TxGetNaturalSize under way
    COLORREF autoColor_ = 0;

    LONG anchor_ = 0, active_ = 0;
    CharRef insertFmt_;
    bool hasInsertFmt_ = false;
    LONG insertFmtAt_ = -1;

    DWORD props_ = 0;
    DWORD eventMask_ = 0;
    DWORD options_ = 0; // ECO_ bits the host's properties do not carry
    DWORD scrollBars_ = 0;
    DWORD maxLength_ = 32767;
    WCHAR password_ = 0;
    COLORREF background_ = 0;
    bool backgroundSys_ = true;
    bool hideSelection_ = false; // EM_HIDESELECTION
    bool focused_ = false;
    bool inPlace_ = false; // in-place active
    bool modified_ = false;
    bool overtype_ = false;
    LONG freeze_ = 0;
    LONG targetWidth_ = 0; // EM_SETTARGETDEVICE: 0 wrap at the view, 1 no wrap, else twips
    int scrollX_ = 0, scrollY_ = 0;
    int naturalWidth_ = 0, naturalHeight_ = 0;

    std::deque<UndoStep> undo_, redo_;
    LONG undoLimit_ = 100;
    bool undoSuspended_ = false;
    bool groupOpen_ = false;
    bool undoing_ = false;

    std::vector<TomRange*> ranges_;
    TomRange* selection_ = nullptr; // the selection object while someone holds it

    int scope_ = 0;
    bool pendView_ = false, pendSel_ = false, pendChange_ = false, pendMaxText_ = false, pendResize_ = false,
         pendScroll_ = false;
    bool frozenView_ = false;
    int lastResizeHeight_ = -1;
    bool caretShown_ = false;
    int caretHeight_ = 0;

    // Mouse selection.
    bool dragging_ = false;
    bool wordDrag_ = false;
    LONG dragAnchorMin_ = 0, dragAnchorMax_ = 0;
    int keepX_ = -1; // the column Up and Down keep

    friend class TomFont;
};

// A range of the text object model. A selection object is a range whose ends are the engine's
// selection.
class TomRange : public com::WithoutTypeInfo<ITextSelection> {
public:
    TomRange(TextServices* s, LONG start, LONG end, bool isSelection = false);
    virtual ~TomRange();
    void Released() { s_ = nullptr; }
    void Moved(LONG cp, LONG removed, LONG inserted);
    LONG Start() const;
    LONG End() const;
    TextServices* Services() const { return s_; }
    bool IsSelection() const { return isSelection_; }

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override;
    Integer Release() noexcept override;

    HRESULT GetText(BSTR* text) override;
    HRESULT SetText(BSTR text) override;
    HRESULT GetChar(LONG* ch) override;
    HRESULT SetChar(LONG ch) override;
    HRESULT GetDuplicate(ITextRange** range) override;
    HRESULT GetFormattedText(ITextRange** range) override;
    HRESULT SetFormattedText(ITextRange* range) override;
    HRESULT GetStart(LONG* cp) override;
    HRESULT SetStart(LONG cp) override;
    HRESULT GetEnd(LONG* cp) override;
    HRESULT SetEnd(LONG cp) override;
    HRESULT GetFont(ITextFont** font) override;
    HRESULT SetFont(ITextFont* font) override;
    HRESULT GetPara(ITextPara** para) override;
    HRESULT SetPara(ITextPara* para) override;
    HRESULT GetStoryLength(LONG* count) override;
    HRESULT GetStoryType(LONG* value) override;
    HRESULT Collapse(LONG start) override;
    HRESULT Expand(LONG unit, LONG* delta) override;
    HRESULT GetIndex(LONG unit, LONG* index) override;
    HRESULT SetIndex(LONG unit, LONG index, LONG extend) override;
    HRESULT SetRange(LONG anchor, LONG active) override;
    HRESULT InRange(ITextRange* range, LONG* value) override;
    HRESULT InStory(ITextRange* range, LONG* value) override;
    HRESULT IsEqual(ITextRange* range, LONG* value) override;
    HRESULT Select() override;
    HRESULT StartOf(LONG unit, LONG extend, LONG* delta) override;
    HRESULT EndOf(LONG unit, LONG extend, LONG* delta) override;
    HRESULT Move(LONG unit, LONG count, LONG* delta) override;
    HRESULT MoveStart(LONG unit, LONG count, LONG* delta) override;
    HRESULT MoveEnd(LONG unit, LONG count, LONG* delta) override;
    HRESULT MoveWhile(VARIANT* chars, LONG count, LONG* delta) override;
    HRESULT MoveStartWhile(VARIANT* chars, LONG count, LONG* delta) override;
    HRESULT MoveEndWhile(VARIANT* chars, LONG count, LONG* delta) override;
    HRESULT MoveUntil(VARIANT* chars, LONG count, LONG* delta) override;
    HRESULT MoveStartUntil(VARIANT* chars, LONG count, LONG* delta) override;
    HRESULT MoveEndUntil(VARIANT* chars, LONG count, LONG* delta) override;
    HRESULT FindText(BSTR text, LONG count, LONG flags, LONG* length) override;
    HRESULT FindTextStart(BSTR text, LONG count, LONG flags, LONG* length) override;
    HRESULT FindTextEnd(BSTR text, LONG count, LONG flags, LONG* length) override;
    HRESULT Delete(LONG unit, LONG count, LONG* delta) override;
    HRESULT Cut(VARIANT* data) override;
    HRESULT Copy(VARIANT* data) override;
    HRESULT Paste(VARIANT* data, LONG format) override;
    HRESULT CanPaste(VARIANT* data, LONG format, LONG* value) override;
    HRESULT CanEdit(LONG* value) override;
    HRESULT ChangeCase(LONG type) override;
    HRESULT GetPoint(LONG type, LONG* x, LONG* y) override;
    HRESULT SetPoint(LONG x, LONG y, LONG type, LONG extend) override;
    HRESULT ScrollIntoView(LONG value) override;
    HRESULT GetEmbeddedObject(IUnknown** object) override;

    // ITextSelection (a plain range answers E_NOTIMPL; it is not asked for one).
    HRESULT GetFlags(LONG* flags) override;
    HRESULT SetFlags(LONG flags) override;
    HRESULT GetType(LONG* type) override;
    HRESULT MoveLeft(LONG unit, LONG count, LONG extend, LONG* delta) override;
    HRESULT MoveRight(LONG unit, LONG count, LONG extend, LONG* delta) override;
    HRESULT MoveUp(LONG unit, LONG count, LONG extend, LONG* delta) override;
    HRESULT MoveDown(LONG unit, LONG count, LONG extend, LONG* delta) override;
    HRESULT HomeKey(LONG unit, LONG extend, LONG* delta) override;
    HRESULT EndKey(LONG unit, LONG extend, LONG* delta) override;
    HRESULT TypeText(BSTR text) override;

protected:
    void Set(LONG start, LONG end);
    HRESULT MoveUnits(LONG unit, LONG count, LONG* delta, int which); // which: 0 both, 1 start, 2 end
    LONG UnitStart(LONG unit, LONG cp, bool forward);
    HRESULT MoveAcross(LONG unit, LONG count, LONG extend, LONG* delta, bool forward);

    TextServices* s_;
    std::atomic<Integer> refs_{1};
    LONG start_, end_;
    bool isSelection_;
    bool activeAtStart_ = false;
    LONG flags_ = 0;
};

// The character format of a range (live) or held values (duplicate).
class TomFont final : public com::WithoutTypeInfo<ITextFont> {
public:
    // Live on a range (holds a reference to it).
    explicit TomFont(TomRange* range);
    // Values only.
    TomFont(const CHARFORMAT2W& values, DWORD mask);
    ~TomFont();

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override;
    Integer Release() noexcept override;

    HRESULT GetDuplicate(ITextFont** font) override;
    HRESULT SetDuplicate(ITextFont* font) override;
    HRESULT CanChange(LONG* value) override;
    HRESULT IsEqual(ITextFont* font, LONG* value) override;
    HRESULT Reset(LONG value) override;
    HRESULT GetStyle(LONG* value) override;
    HRESULT SetStyle(LONG value) override;
    HRESULT GetAllCaps(LONG* value) override;
    HRESULT SetAllCaps(LONG value) override;
    HRESULT GetAnimation(LONG* value) override;
    HRESULT SetAnimation(LONG value) override;
    HRESULT GetBackColor(LONG* value) override;
    HRESULT SetBackColor(LONG value) override;
    HRESULT GetBold(LONG* value) override;
    HRESULT SetBold(LONG value) override;
    HRESULT GetEmboss(LONG* value) override;
    HRESULT SetEmboss(LONG value) override;
    HRESULT GetForeColor(LONG* value) override;
    HRESULT SetForeColor(LONG value) override;
    HRESULT GetHidden(LONG* value) override;
    HRESULT SetHidden(LONG value) override;
    HRESULT GetEngrave(LONG* value) override;
    HRESULT SetEngrave(LONG value) override;
    HRESULT GetItalic(LONG* value) override;
    HRESULT SetItalic(LONG value) override;
    HRESULT GetKerning(float* value) override;
    HRESULT SetKerning(float value) override;
    HRESULT GetLanguageID(LONG* value) override;
    HRESULT SetLanguageID(LONG value) override;
    HRESULT GetName(BSTR* name) override;
    HRESULT SetName(BSTR name) override;
    HRESULT GetOutline(LONG* value) override;
    HRESULT SetOutline(LONG value) override;
    HRESULT GetPosition(float* value) override;
    HRESULT SetPosition(float value) override;
    HRESULT GetProtected(LONG* value) override;
    HRESULT SetProtected(LONG value) override;
    HRESULT GetShadow(LONG* value) override;
    HRESULT SetShadow(LONG value) override;
    HRESULT GetSize(float* value) override;
    HRESULT SetSize(float value) override;
    HRESULT GetSmallCaps(LONG* value) override;
    HRESULT SetSmallCaps(LONG value) override;
    HRESULT GetSpacing(float* value) override;
    HRESULT SetSpacing(float value) override;
    HRESULT GetStrikeThrough(LONG* value) override;
    HRESULT SetStrikeThrough(LONG value) override;
    HRESULT GetSubscript(LONG* value) override;
    HRESULT SetSubscript(LONG value) override;
    HRESULT GetSuperscript(LONG* value) override;
    HRESULT SetSuperscript(LONG value) override;
    HRESULT GetUnderline(LONG* value) override;
    HRESULT SetUnderline(LONG value) override;
    HRESULT GetWeight(LONG* value) override;
    HRESULT SetWeight(LONG value) override;

private:
    // The values and the mask of those that hold throughout; false when released.
    bool Read(CHARFORMAT2W& f, DWORD& mask) const;
    HRESULT Write(const CHARFORMAT2W& f, DWORD mask);
    HRESULT GetEffect(DWORD effect, LONG* value) const;
    HRESULT SetEffect(DWORD effect, LONG value);

    std::atomic<Integer> refs_{1};
    TomRange* range_ = nullptr; // referenced
    CHARFORMAT2W values_{};
    DWORD mask_ = 0;
};

// Runs a body that may run out of memory; the result code when it does.
template <class F> HRESULT Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace richedit
