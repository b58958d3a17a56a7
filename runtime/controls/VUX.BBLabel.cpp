/*
 * Turns text with BB-code tags into word-wrapped label text with links. Setting the text parses it
 * into parts, runs of one look that hold offsets into the text; the layout splits the parts into
 * items with a place of their own, and painting and hit tests walk these items. Items point at
 * parts and parts refer to the text, so a new text clears both and builds the parts first. A
 * finished layout reports to the label, which updates the scroll bar; a visible bar narrows the
 * text area, so this can lead to another layout.
 */
#include "runtime/controls/VUX.BBLabel.h"

#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Shell.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/ControlMessages.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TVUXFormatedTextPart)
ZOLV_CLASS_IMPL(TVUXFormatedTextViewInfoItem)
ZOLV_CLASS_IMPL(TVUXFormatedTextViewInfo)
ZOLV_CLASS_IMPL(TVUXFormatedTextPartList)
ZOLV_CLASS_IMPL(TVUXFormatedText)
ZOLV_PUBLISHED(TVUXBBLabel, rtl::Prop(u"StyleLabel", &TVUXBBLabel::StyleLabel, &TVUXBBLabel::SetStyleLabel),
               rtl::Prop(u"StyleScrollBar", &TVUXBBLabel::GetStyleScrollBar, &TVUXBBLabel::SetStyleScrollBar),
               rtl::Prop(u"Text", &TVUXBBLabel::GetText, &TVUXBBLabel::SetText))

namespace {

// The word delimiters: where a run may break and after which a bare URL may start.
bool BBLabelIsDelimiter(WideChar c) {
    switch (c) {
    case u'"':
    case u'%':
    case u'=':
    case u':':
    case u'+':
    case u'-':
    case u'\\':
    case u'/':
    case u'*':
    case u';':
    case u',':
    case u'|':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'<':
    case u'>':
    case u'.':
    case u'@':
    case u'#':
    case u'$':
    case u'^':
    case u'&':
    case u'?':
    case u'!':
    case u' ':
    case u'\r':
    case u'\n':
    case u'\t':
    case u'\0':
        return true;
    default:
        return false;
    }
}

// Punctuation does not end a URL, since dots, slashes and question marks belong to it.
bool BBLabelEndsUrl(WideChar c) {
    return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t' || c == u'\0';
}

bool BBLabelFindTag(UnicodeStringView name, TVUXBBCode& code) {
    static const struct {
        const char16_t* name;
        TVUXBBCode code;
    } tags[] = {{u"B", bbcBold},      {u"I", bbcItalic},    {u"U", bbcUnderline},
                {u"S", bbcStrikeOut}, {u"COLOR", bbcColor}, {u"URL", bbcURL}};
    // Names must match in full, but ASCII case does not count. For an unknown name the code
    // argument keeps its value.
    UnicodeString upper(name);
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    for (const auto& t : tags)
        if (upper == t.name) {
            code = t.code;
            return true;
        }
    return false;
}

TColor BBLabelColor(const UnicodeString& param) {
    TColor color = clNone;
    // A colour name comes without its prefix: Red is looked up as clRed. Anything that is no such
    // name goes to StringToColor as written.
    if (IdentToColor(u"cl" + param, color)) return color;
    return StringToColor(param);
}

} // namespace

// ---- Stack ----

void TVUXBBCodeStack::Pop(TVUXBBCode code) {
    // The innermost entry with this code goes, even from below others, so tags may overlap:
    // closing bold inside a later italic leaves the italic on. A closing tag that was not opened
    // changes nothing.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->second == code) {
            // The base of a reverse iterator lies one element further on; stepping by one first
            // gives the entry that was found.
            entries_.erase(std::next(it).base());
            return;
        }
}

bool TVUXBBCodeStack::Contains(TVUXBBCode code) const {
    return std::any_of(entries_.begin(), entries_.end(), [code](const auto& e) { return e.second == code; });
}

bool TVUXBBCodeStack::Find(TVUXBBCode code, UnicodeString& param) const {
    // The search runs from the newest entry, so of two nested colours the inner one counts until
    // it is closed.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->second == code) {
            param = it->first;
            return true;
        }
    return false;
}

// ---- Calculator ----

void TVUXBBLabelCalculator::Calculate(const UnicodeString& text, TVUXFormatedTextPartList* parts) {
    // The pointer to the text is needed just during this call. The tag stack is not reset here, so
    // a calculator serves a single text, and TextChanged makes a new one each time.
    text_ = &text;
    parts_ = parts;
    cursor_ = 0;
    end_ = Integer(text.size());
    runStart_ = 0;
    while (cursor_ < end_) {
        if (text[cursor_] == u'[') {
            // The run before the tag is flushed while the stack still holds the tags that apply to
            // it. ParseTag then leaves the cursor on the closing bracket, so the next run starts
            // one further on.
            Flush(runStart_, cursor_, false);
            ParseTag();
            runStart_ = cursor_ + 1;
        }
        if (cursor_ < end_ && BBLabelIsDelimiter(text[cursor_])) {
            delimiters_.push_back(cursor_);
            // A line end is handled first: a URL that starts a line is taken after it.
            const bool lineEnd = text[cursor_] == u'\r' || text[cursor_] == u'\n';
            // The delimiter stays with the run before it. With a space at offset 3 and a URL from
            // 4, the run 0 to 4 is flushed first and the URL becomes a run of its own from 4.
            if (!lineEnd && end_ - cursor_ - 1 >= 11 && UrlStartsAt(cursor_ + 1)) {
                Advance();
                Flush(runStart_, cursor_, false);
                TakeUrl();
                continue;
            }
        }
        if (cursor_ < end_ && (text[cursor_] == u'\r' || text[cursor_] == u'\n')) {
            // The flush comes even when the run is empty, so that a blank line gets a part. A
            // carriage return with its line feed counts as one break.
            Flush(runStart_, cursor_, true);
            Advance();
            if (cursor_ < end_ && text[cursor_] == u'\n') Advance();
            runStart_ = cursor_;
            if (end_ - cursor_ >= 11 && UrlStartsAt(cursor_)) TakeUrl();
            continue;
        }
        Advance();
    }
    Flush(runStart_, cursor_, false);
}

bool TVUXBBLabelCalculator::UrlStartsAt(Integer at) const {
    // Ten characters are enough to recognise the start; TakeUrl looks for the end.
    return at + 10 <= end_ && IsUrlFileName(text_->substr(std::size_t(at), 10));
}

// From the cursor up to the next white space or line end, as a run of its own.
void TVUXBBLabelCalculator::TakeUrl() {
    const Integer start = cursor_;
    while (cursor_ < end_ && !BBLabelEndsUrl((*text_)[std::size_t(cursor_)]))
        Advance();
    Flush(start, cursor_, false);
    runStart_ = cursor_;
}

void TVUXBBLabelCalculator::ParseTag() {
    const UnicodeString& text = *text_;
    Advance();
    bool closing = false;
    if (cursor_ < end_ && text[cursor_] == u'/') {
        closing = true;
        Advance();
    }
    const Integer nameStart = cursor_;
    Integer paramStart = -1;
    bool known = false;
    TVUXBBCode code = bbcBold;
    UnicodeString param;
    while (cursor_ < end_) {
        const WideChar c = text[cursor_];
        if (c == u'=' || c == u']') {
            // The first equals sign or bracket ends the name. A closing tag needs nothing more,
            // while an opening one goes on to its value, which stays empty if the bracket came at
            // once.
            if (paramStart < 0) {
                if (!BBLabelFindTag(UnicodeStringView(text).substr(std::size_t(nameStart),
                                                                   std::size_t(cursor_ - nameStart)),
                                    code))
                    return;
                known = true;
                if (closing) break;
                paramStart = cursor_ + 1;
            } else {
                // A value may itself contain equals signs: for a=b the sign stores a, and the
                // bracket then replaces it with the whole a=b.
                param = text.substr(std::size_t(paramStart), std::size_t(cursor_ - paramStart));
            }
            if (c == u']') break;
        }
        Advance();
    }
    if (!known) return;
    if (closing)
        stack_.Pop(code);
    else
        stack_.Push(code, param);
}

void TVUXBBLabelCalculator::Flush(Integer start, Integer end, bool lineBreak) {
    if (lineBreak || end > start) {
        // The end of the run is a break position too, so PlacePart can try all that is left of the
        // run. It may be listed already; PlacePart drops duplicates.
        delimiters_.push_back(end);
        auto* part = new TVUXFormatedTextPart(owner_);
        parts_->Add(part);
        UnicodeString param;
        // clDefault stands for no colour tag and is resolved when the part is drawn.
        part->Color = stack_.Find(bbcColor, param) ? BBLabelColor(param) : clDefault;
        part->LineBreak = lineBreak;
        part->Length = std::max<Integer>(0, end - start);
        part->Start = start;
        part->AddDelimeters(delimiters_);
        if (stack_.Contains(bbcBold)) part->Style.Include(fsBold);
        if (stack_.Contains(bbcItalic)) part->Style.Include(fsItalic);
        if (stack_.Contains(bbcUnderline)) part->Style.Include(fsUnderline);
        if (stack_.Contains(bbcStrikeOut)) part->Style.Include(fsStrikeOut);
        UnicodeString url;
        // Inside a URL tag the tag's value is the target. Outside one, a run that is itself a URL
        // links to itself.
        if (!stack_.Find(bbcURL, url)) {
            const UnicodeString run = text_->substr(std::size_t(start), std::size_t(part->Length));
            if (IsUrlFileName(run)) url = run;
        }
        if (!url.empty()) {
            part->Url = url;
            part->Style.Include(fsUnderline);
        }
    }
    // Cleared even when no part was made, so that these positions do not end up in the next run.
    delimiters_.clear();
}

// ---- Parts and items ----

UnicodeString TVUXFormatedTextPart::GetText() const {
    // The part has no copy of its characters: its offsets are valid just for the text it was
    // parsed from.
    const UnicodeString& text = Owner->Text();
    if (Start >= Integer(text.size())) return UnicodeString();
    return text.substr(std::size_t(Start), std::size_t(Length));
}

void TVUXFormatedTextPart::AssignParamsToCanvas(TCanvas* canvas) {
    canvas->Font()->SetStyle(Style);
    TColor color = Color;
    // The default is resolved at drawing time, so a change of skin or enabled state needs no new
    // parse. A colour from a tag wins over the link colour and the disabled colour.
    if (color == clDefault) {
        if (!Url.empty() && Owner->Enabled)
            color = Owner->StyleLabel->GetColor(0);
        else
            color = Owner->StyleLabel->GetTextColor(Owner->Enabled);
    }
    canvas->Font()->SetColor(color);
}

UnicodeString TVUXFormatedTextViewInfoItem::GetText() const {
    // A negative start marks an item that shows its whole part. Otherwise the offsets count from
    // the start of the full text, not of the part.
    if (StartOffset < 0) return Part->GetText();
    const UnicodeString& text = Part->Owner->Text();
    return text.substr(std::size_t(StartOffset), std::size_t(std::max<Integer>(0, EndOffset - StartOffset)));
}

void TVUXFormatedTextViewInfoItem::Draw(TCanvas* canvas) {
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextRect(Bounds, Bounds.Left, Bounds.Top, GetText());
}

void TVUXFormatedTextViewInfo::Draw(TCanvas* canvas, TFont* font) {
    canvas->Brush()->SetStyle(bsClear);
    for (Integer i = 0; i < Count(); ++i) {
        TVUXFormatedTextViewInfoItem* item = GetItem(i);
        // AssignParamsToCanvas sets style and colour alone; name and size come from this base
        // font.
        canvas->SetFont(font);
        const RECT r = ToRECT(item->Bounds);
        if (!RectVisible(canvas->Handle(), &r)) continue;
        item->Part->AssignParamsToCanvas(canvas);
        item->Draw(canvas);
    }
}

bool TVUXFormatedTextViewInfo::HitTest(const TPoint& p, TVUXFormatedTextViewInfoItem*& item) const {
    for (Integer i = 0; i < Count(); ++i)
        if (GetItem(i)->Bounds.Contains(p)) {
            item = GetItem(i);
            return true;
        }
    item = nullptr;
    return false;
}

TRect TVUXFormatedTextViewInfo::GetTextArea() const {
    if (Count() == 0) return TRect(0, 0, 0, 0);
    // Items are added from top to bottom, so the first and the last give the height. The width is
    // left at 0 here; the formatted text puts in its own edges.
    return TRect(0, GetItem(0)->Bounds.Top, 0, GetItem(Count() - 1)->Bounds.Bottom);
}

// ---- Formatted text ----

TVUXFormatedText::TVUXFormatedText(TFont* font, TVUXStyleLabel* styleLabel)
    : Font(font), StyleLabel(styleLabel), viewInfo_(std::make_unique<TVUXFormatedTextViewInfo>()),
      parts_(std::make_unique<TVUXFormatedTextPartList>()) {}

TVUXFormatedText::~TVUXFormatedText() {
    // Items point at parts, so they have to go while the parts still exist.
    viewInfo_->Clear();
}

void TVUXFormatedText::SetText(const UnicodeString& text) {
    if (text == text_) return;
    UnicodeString value;
    value.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by n, as two characters, becomes a real line end. A backslash
        // before anything else stays as it is.
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
            value += u"\r\n";
            ++i;
        } else {
            value += text[i];
        }
    }
    text_ = value;
    TextChanged();
}

void TVUXFormatedText::TextChanged() {
    // The items go first because they point at the parts. The layout is forced, since the
    // rectangle is the same as before and would otherwise count as done.
    viewInfo_->Clear();
    parts_->Clear();
    TVUXBBLabelCalculator calculator(this);
    calculator.Calculate(text_, parts_.get());
    CalculateViewInfo(Rect, true);
}

void TVUXFormatedText::Changed() {
    if (OnChanged) OnChanged(this);
}

void TVUXFormatedText::CalculateViewInfo(const TRect& rect, bool force) {
    // A skipped layout does not call Changed either. With force or a new rectangle the call comes
    // even when the area is empty and no items are made.
    if (!force && rect == Rect) return;
    Rect = rect;
    viewInfo_->Clear();
    if (!rect.IsEmpty()) {
        TVUXScreenCanvasScope screen;
        TCanvas canvas;
        canvas.SetHandle(screen.Handle());
        canvas.SetFont(Font);
        // One pen runs through the parts, so a change of style in the middle of a line goes on
        // where the last part stopped.
        TPoint pen(rect.Left, rect.Top);
        for (Integer i = 0; i < parts_->Count(); ++i) {
            TVUXFormatedTextPart* part = parts_->GetItem(i);
            part->AssignParamsToCanvas(&canvas);
            PlacePart(&canvas, part, pen);
            if (part->LineBreak) {
                pen.X = rect.Left;
                pen.Y += canvas.TextHeight(u"Qq");
            }
        }
        // The DC belongs to the screen scope, so the canvas lets go of it before either is
        // destroyed.
        canvas.SetHandle(nullptr);
    }
    Changed();
}

void TVUXFormatedText::PlacePart(TCanvas* canvas, TVUXFormatedTextPart* part, TPoint& pen) {
    const UnicodeString text = part->GetText();
    const TSize size = canvas->TextExtent(text);
    if (size.cx <= 0) return;
    auto newLine = [&] {
        pen.X = Rect.Left;
        pen.Y += canvas->TextHeight(u"Qq");
    };
    auto addItem = [&](Integer start, Integer end, const TSize& s) {
        auto* item = new TVUXFormatedTextViewInfoItem();
        item->StartOffset = start;
        item->EndOffset = end;
        item->Part = part;
        item->Bounds = TRect(pen.X, pen.Y, pen.X + s.cx, pen.Y + s.cy);
        viewInfo_->Add(item);
        pen.X += s.cx;
    };
    // A part that fits in the rest of the line stays whole. Otherwise it is split: with characters
    // 10 wide, a line of 100 and "hello big world", the breaks are 5, 9 and 15. Up to 15 is 150
    // and too wide, up to 9 is 90 and fits, so the first item takes 0 to 10 and the second 10 to
    // 15 on the next line.
    if (pen.X + size.cx <= Rect.Right || part->Delimiters.empty()) {
        addItem(-1, -1, size);
        return;
    }
    const UnicodeString& all = text_;
    const Integer lineWidth = Rect.Width();
    Integer start = part->Start;
    const Integer end = part->Start + part->Length;
    while (start < end) {
        Integer chosen = -1;
        TSize chosenSize;
        bool retry = false;
        // The delimiters of the range, from the last to the first.
        std::vector<Integer> ds;
        // Positions at or before the start are left out, so each item holds at least one character
        // and the loop moves on.
        for (Integer d : part->Delimiters)
            if (d > start && d <= end) ds.push_back(d);
        std::sort(ds.begin(), ds.end());
        ds.erase(std::unique(ds.begin(), ds.end()), ds.end());
        if (ds.empty()) break;
        for (auto it = ds.rbegin(); it != ds.rend(); ++it) {
            const Integer d = *it;
            const TSize s = canvas->TextExtent(all.substr(std::size_t(start), std::size_t(d - start)));
            const bool first = std::next(it) == ds.rend();
            // The longest piece that fits wins. The shortest piece is also taken when it is wider
            // than a full line or the pen is already at the left edge, as a new line would give it
            // no more room.
            if (pen.X + s.cx <= Rect.Right || (first && lineWidth < s.cx) || (first && pen.X == Rect.Left)) {
                chosen = d;
                chosenSize = s;
                break;
            }
            if (first) retry = true;
        }
        // Not even the shortest piece fits behind what is already on the line. The same range is
        // tried again from the left edge, where a piece is certain to be taken.
        if (retry) {
            newLine();
            continue;
        }
        if (chosen < 0) break;
        // The delimiter goes into the item but not into its measured width, so a space at the end
        // of a line does not push the word before it down.
        addItem(start, std::min(end, chosen + 1), chosenSize);
        if (chosen >= end) break;
        newLine();
        start = chosen + 1;
    }
}

void TVUXFormatedText::Paint(TCanvas* canvas) {
    canvas->Brush()->SetStyle(bsClear);
    viewInfo_->Draw(canvas, Font);
}

TRect TVUXFormatedText::GetTextArea() const {
    if (viewInfo_->Count() == 0) return TRect(0, 0, 0, 0);
    const TRect r = viewInfo_->GetTextArea();
    return TRect(Rect.Left, r.Top, Rect.Right, r.Bottom);
}

// ---- Label ----

TVUXBBLabel::TVUXBBLabel(TComponent* owner)
    : TVUXPanel(owner), styleLabel_(rtl::New<TVUXStyleLabel>(this)),
      text_(std::make_unique<TVUXFormatedText>(Font(), styleLabel_.get())) {
    SetDoubleBuffered(true);
    // The bar has no owner, so the label's destructor has to delete it.
    scrollBar_ = rtl::New<TVUXScrollBar>(static_cast<TComponent*>(nullptr));
    scrollBar_->SetVisible(false);
    scrollBar_->SetKind(sbVertical);
    scrollBar_->SetSmallChange(15);
    scrollBar_->SetParent(this);
    scrollBar_->OnScroll = TScrollEvent(this, &TVUXBBLabel::DoScroll);
    // Connected last, so a layout cannot report to the label before the bar exists.
    text_->OnChanged = TNotifyEvent(this, &TVUXBBLabel::DoChanged);
}

TVUXBBLabel::~TVUXBBLabel() {
    // No report may arrive from here on. The member is cleared before the bar is deleted, so
    // methods called meanwhile that test it do nothing.
    text_->OnChanged = nullptr;
    TVUXScrollBar* bar = scrollBar_;
    scrollBar_ = nullptr;
    delete bar;
}

void TVUXBBLabel::SetText(const UnicodeString& text) {
    text_->SetText(text);
    Invalidate();
}

TRect TVUXBBLabel::GetVisibleTextArea() {
    TRect r = ClientRect();
    AdjustClientRect(r);
    r = TRect(r.Left + 4, r.Top + 4, r.Right - 4, r.Bottom - 4);
    // The width depends on whether the bar is visible, so each change of its visibility needs a
    // new layout. The two limits below keep a very small label from giving a negative size.
    if (scrollBar_ && scrollBar_->Visible()) r.Right -= scrollBar_->Width();
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
}

void TVUXBBLabel::Refresh(bool force) {
    // The state is handed over before the layout and the repaint, because the parts take their
    // default colour from it.
    text_->Enabled = Enabled();
    text_->CalculateViewInfo(GetVisibleTextArea(), force);
    Invalidate();
}

void TVUXBBLabel::PlaceScrollBar() {
    if (!scrollBar_) return;
    TRect r = ClientRect();
    AdjustClientRect(r);
    const Integer width = scrollBar_->Width();
    scrollBar_->SetBounds(r.Right - width, r.Top, width, r.Height());
}

void TVUXBBLabel::UpdateScrollBar() {
    // Showing or hiding the bar leads through Refresh, the layout and DoChanged back to this
    // method, and so does a changed offset. The counter lets three calls nest and turns away
    // further ones.
    if (!scrollBar_ || updatingScrollBar_ > 2) return;
    ++updatingScrollBar_;
    const rtl::ScopeExit cleanUp([&] { --updatingScrollBar_; });
    const Integer visible = GetVisibleTextArea().Height();
    const Integer text = text_->GetTextArea().Height();
    if (visible < text) scrollBar_->SetScrollParams(0, text, contentOffset_.Y, visible);
    // Limits the old offset again, as the text may have become shorter or the area taller.
    SetContentOffset(contentOffset_);
    if (scrollBar_->Visible() != (visible < text)) {
        scrollBar_->SetVisible(visible < text);
        Refresh(false);
    }
}

void TVUXBBLabel::SetContentOffset(const TPoint& p) {
    // With 500 of text and 200 visible the range is 300, so a request for 350 gives 300. Text
    // shorter than the area makes the range negative, and the offset becomes 0.
    const Integer range = text_->GetTextArea().Height() - GetVisibleTextArea().Height();
    const TPoint value(0, std::max<Integer>(0, std::min<Integer>(p.Y, range)));
    // This return also ends the mutual calls with UpdateScrollBar once the offset has settled.
    if (value == contentOffset_) return;
    contentOffset_ = value;
    UpdateScrollBar();
    Invalidate();
}

void TVUXBBLabel::DoScroll(TObject*, TScrollCode, Integer& position) {
    SetContentOffset(TPoint(0, position));
}

void TVUXBBLabel::DoChanged(TObject*) {
    UpdateScrollBar();
}

bool TVUXBBLabel::DoMouseWheel(TShiftState, Integer wheelDelta, TPoint) {
    const Integer step = scrollBar_->SmallChange();
    // Just the sign of the delta counts: one small step per call, downwards for a negative one.
    // SetContentOffset keeps the result in range.
    SetContentOffset(TPoint(0, contentOffset_.Y + (wheelDelta < 0 ? step : -step)));
    return true;
}

void TVUXBBLabel::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TVUXPanel::SetBounds(left, top, width, height);
    if (!text_) return;
    PlaceScrollBar();
    Refresh(false);
}

void TVUXBBLabel::SkinDataChanged() {
    TVUXPanel::SkinDataChanged();
    if (GetIsDestroying() || !scrollBar_) return;
    // The bar gets the new skin before the layout, which subtracts the bar's width. The layout is
    // forced because the area may be unchanged while the skin is not.
    acNotifySkinDataChanged(scrollBar_);
    Refresh(true);
    PlaceScrollBar();
}

void TVUXBBLabel::Dispatch(TMessage& message) {
    TVUXPanel::Dispatch(message);
    if (!text_) return;
    // The enabled state changes colours, not sizes, so a repaint will do. A new font changes the
    // measurements and needs a new layout in the same area.
    if (message.Msg == CM_ENABLEDCHANGED)
        Refresh(false);
    else if (message.Msg == CM_FONTCHANGED)
        Refresh(true);
}

void TVUXBBLabel::Paint() {
    TVUXPanel::Paint();
    TCanvas* canvas = Canvas();
    HDC dc = canvas->Handle();
    const int saved = SaveDC(dc);
    canvas->SetFont(Font());
    const TRect area = GetVisibleTextArea();
    // The clip is set before the origin moves, so it stays on the visible area while the items,
    // which keep their unscrolled positions, shift up by the offset.
    IntersectClipRect(dc, area.Left, area.Top, area.Right, area.Bottom);
    OffsetWindowOrgEx(dc, contentOffset_.X, contentOffset_.Y, nullptr);
    text_->Paint(canvas);
    // The canvas gives up its font and brush before RestoreDC puts the old objects back, so that
    // it does not take them for still selected.
    canvas->Refresh();
    RestoreDC(dc, saved);
}

UnicodeString TVUXBBLabel::GetHyperLink(Integer x, Integer y) const {
    TVUXFormatedTextViewInfoItem* item = nullptr;
    // The point is in layout coordinates, so callers add the scroll offset to a mouse position
    // first. The result is empty for plain text and for a miss.
    if (text_->ViewInfo()->HitTest(TPoint(x, y), item)) return item->Part->Url;
    return UnicodeString();
}

TCursor TVUXBBLabel::GetCursor(const TPoint& p) {
    if (!GetHyperLink(p.X, p.Y + contentOffset_.Y).empty()) return crHandPoint;
    return TVUXPanel::GetCursor(p);
}

void TVUXBBLabel::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXPanel::MouseDown(button, shift, x, y);
    if (CanFocus()) SetFocus();
}

void TVUXBBLabel::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXPanel::MouseUp(button, shift, x, y);
    if (button != mbLeft) return;
    const UnicodeString url = GetHyperLink(x + contentOffset_.X, y + contentOffset_.Y);
    if (!url.empty()) OpenLink(url);
}

bool TVUXBBLabel::OpenLink(const UnicodeString& url) {
    // The text comes from tags of files: only web and mail links, no control characters.
    for (WideChar c : url)
        if (c < 0x20 || c == 0x7F) return false;
    // Letters up to a colon make a scheme. MouseUp passes no empty text, which the look at the
    // first character further down relies on.
    std::size_t i = 0;
    while (i < url.size() && ((url[i] >= u'a' && url[i] <= u'z') || (url[i] >= u'A' && url[i] <= u'Z')))
        ++i;
    UnicodeString target = url;
    if (i < url.size() && url[i] == u':' && i > 0) {
        UnicodeString scheme = url.substr(0, i);
        for (auto& c : scheme)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        // The scheme is compared in lower case, but the link is passed on as written. A web scheme
        // also needs the two slashes, so http:name is refused, as are file links.
        const bool web =
            (scheme == u"http" || scheme == u"https" || scheme == u"ftp") && url.compare(i, 3, u"://") == 0;
        if (!web && scheme != u"mailto") return false;
    } else {
        // A bare host ("www.example.com"): the web, as the shell helper reads it.
        if (url.find(u':') != UnicodeString::npos || url.front() == u'-' || url.front() == u'/' ||
            url.front() == u'.')
            return false;
        // A host with a port has a colon and was refused above; what gets here is completed with
        // http.
        target = u"http://" + url;
    }
    // A handler that is set replaces the shell, and the link then counts as opened whatever the
    // handler does.
    if (acBBLabelOpenURL) {
        acBBLabelOpenURL(target);
        return true;
    }
    return ShellExecute(target);
}
