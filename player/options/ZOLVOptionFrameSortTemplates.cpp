/*
 * Lets the user edit the sort patterns as lines of a memo, while the playlist tools keep them as
 * one string with "|" between the patterns. DoLoadConfig splits that string into lines and
 * SaveConfig joins them again, so the two static helpers have to stay in step. UpdateStates
 * previews the pattern on the caret's line, and the macro menu and button both insert text into
 * the memo.
 */
#include "player/options/ZOLVOptionFrameSortTemplates.h"

#include "shared/playlists/ZOLV.Playlists.Tools.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameSort)

TZOLVOptionsFrameSort::TZOLVOptionsFrameSort(TComponent* owner) : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Sorting");
    C1 = AddCategory(u"C1", u"Sorting", 420);
    meSortTemplates = ZOLVOptionsMake<TVUXMemo>(this, C1, u"meSortTemplates", TRect(12, 30, 458, 300));
    meSortTemplates->OnChange =
        TNotifyEvent(static_cast<TZOLVPlayerOptionsFrame*>(this), &TZOLVPlayerOptionsFrame::ControlChanged);
    // Moving the caret changes no text and so raises no OnChange; these two handlers keep the
    // preview on the caret's line.
    meSortTemplates->OnKeyUp = TKeyEvent(this, &TZOLVOptionsFrameSort::MemoKeyUp);
    meSortTemplates->OnMouseUp = TMouseEvent(this, &TZOLVOptionsFrameSort::MemoMouseUp);
    lbSortTemplate = AddPreview(C1, u"lbSortTemplate", TRect(12, 306, 458, 322));
    btnLegend = ZOLVOptionsMake<TVUXButton>(this, C1, u"btnLegend", TRect(338, 330, 458, 355));
    btnLegend->SetCaption(u"Macros...");
    btnLegend->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameSort::LegendClick);
    auto* menu = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    menu->SetName(u"pmLegend");
    TZOLVMacroLegend::Fill(menu, menu->Items(),
                           [this](const UnicodeString& m) { meSortTemplates->SetSelText(m); });
    meSortTemplates->SetPopupMenu(menu);
}

// The bar goes before each line but the first, so "a" and "b" give "a|b" with none at the end.
UnicodeString TZOLVOptionsFrameSort::JoinPatterns(TStrings* lines) {
    UnicodeString text;
    for (Integer i = 0; i < lines->Count(); ++i) {
        if (i > 0) text += u"|";
        text += lines->Strings(i);
    }
    return text;
}

void TZOLVOptionsFrameSort::SplitPatterns(const UnicodeString& patterns, TStrings* lines) {
    lines->Clear();
    // Without this return the loop would turn an empty string into one empty line.
    if (patterns.empty()) return;
    std::size_t start = 0;
    for (;;) {
        // For "a||b" the bars are at 1 and 2, which gives "a", "" and "b"; the last piece runs to
        // the end of the string and ends the loop.
        const std::size_t bar = patterns.find(u'|', start);
        lines->Add(patterns.substr(start, bar == UnicodeString::npos ? UnicodeString::npos : bar - start));
        if (bar == UnicodeString::npos) break;
        start = bar + 1;
    }
}

void TZOLVOptionsFrameSort::DoLoadConfig() {
    TStringList lines;
    SplitPatterns(PlaylistTools().SortPatterns, &lines);
    meSortTemplates->SetLines(&lines);
}

void TZOLVOptionsFrameSort::UpdateStates() {
    // The line of the caret (the first before the memo had the focus).
    TStrings* lines = meSortTemplates->GetLines();
    const Integer index = meSortTemplates->HandleAllocated() ? meSortTemplates->GetCaretPos().Y : 0;
    const UnicodeString line = index >= 0 && index < lines->Count() ? lines->Strings(index) : UnicodeString();
    // The caption in angle brackets is no part of the template.
    const std::size_t close = line.find(u'>');
    // "<Title> %T" has its ">" at 6, so the text from 7 on is previewed, leading space included. A
    // line that does not start with "<", or never closes it, is previewed whole.
    const UnicodeString pattern =
        line.rfind(u"<", 0) == 0 && close != UnicodeString::npos ? line.substr(close + 1) : line;
    lbSortTemplate->SetCaption(Preview(pattern));
}

void TZOLVOptionsFrameSort::SaveConfig() {
    PlaylistTools().SortPatterns = JoinPatterns(meSortTemplates->GetLines());
}

void TZOLVOptionsFrameSort::MemoKeyUp(TObject*, Word&, TShiftState) {
    UpdateStates();
}

void TZOLVOptionsFrameSort::MemoMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
    UpdateStates();
}

void TZOLVOptionsFrameSort::LegendClick(TObject*) {
    TZOLVMacroLegend::Popup(this, btnLegend,
                            [this](const UnicodeString& m) { meSortTemplates->SetSelText(m); });
}
