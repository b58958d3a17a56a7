/*
 * Fills, sorts and paints a list of language files. Populate makes one item per file, using the
 * item class that GetItemClass hands to the list, and sets its flags. LangRank turns the flags
 * into an order for the sort helper, and the painter reads them for the text colour. Helper and
 * painter cast rows to that item class unchecked, so the list must hold no other kind of row.
 */
#include "shared/core/ZOLVOptionFrameLangClasses.h"

#include "platform/gdi/Gdi.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.UI.FontScope.h"

ZOLV_CLASS_IMPL(TZOLVLangBoxItem)
ZOLV_CLASS_IMPL(TZOLVLangBoxPainter)
ZOLV_CLASS_IMPL(TZOLVLangBoxSortHelper)
ZOLV_CLASS_IMPL(TZOLVLangBox)

namespace {

Integer LangRank(const TZOLVLangBoxItem* item) {
    // Outdated is tested first, so a file with both flags (value 3) ranks 2, among the outdated
    // ones, not 1.
    return item->Outdated() ? 2 : item->Unofficial() ? 1 : 0;
}

} // namespace

// --- Item -----------------------------------------------------------------------------------------

TZOLVLangBoxItem::TZOLVLangBoxItem(TVUXListViewModel* listView)
    : TVUXListViewStringItem(listView), icon_(std::make_unique<TIcon>()) {}

TZOLVLangBoxItem::~TZOLVLangBoxItem() = default;

// --- Painter --------------------------------------------------------------------------------------

void TZOLVLangBoxPainter::DrawLine(HDC dc, const TRect& r, Integer row) {
    auto* item = static_cast<TZOLVLangBoxItem*>(lv_->Items()->GetItem(row));
    if (!item) return;
    // The icon: 16 wide and as high as the row, 5 right and 4 down of the row's corner.
    const TRect icon(r.Left + 5, r.Top + 4, r.Left + 5 + 16, r.Top + 4 + r.Height());
    if (!item->Icon()->Empty()) {
        TCanvas canvas;
        // The canvas only borrows the paint DC, so the handle is detached again before the canvas
        // goes out of scope.
        canvas.SetHandle(dc);
        item->Icon()->Draw(&canvas, icon);
        canvas.SetHandle(nullptr);
    }
    TRect text = acRectInflate(r, -2, -2);
    // The text starts 2 + 16 + 10 = 28 pixels from the row's left edge, also when there is no
    // icon, so the names stay aligned.
    text.Left += icon.Width() + 10;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, item->Outdated() ? RGB(128, 128, 128) : RGB(0, 0, 0));
    {
        TZOLVFontScope bold(dc, lv_->CreateCellFont(TFontStyles{fsBold}));
        WideTextDraw(dc, item->GetString(0), text);
    }
    text.Top += 15;
    {
        TZOLVFontScope regular(dc, lv_->CreateCellFont(TFontStyles{}));
        WideTextDraw(dc, item->GetString(1), text);
    }
    acDrawGradientHorizontal(dc, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), TColor(RGB(200, 200, 200)),
                             TColor(RGB(255, 255, 255)));
}

// --- Sorting --------------------------------------------------------------------------------------

Integer TZOLVLangBoxSortHelper::Compare(TVUXListViewItem* item1, TVUXListViewItem* item2) const {
    auto* a = static_cast<TZOLVLangBoxItem*>(item1);
    auto* b = static_cast<TZOLVLangBoxItem*>(item2);
    const Integer rankA = LangRank(a), rankB = LangRank(b);
    if (rankA != rankB) return rankA < rankB ? -1 : 1;
    return WideCompareStrings(a->ShortFileName, b->ShortFileName, true);
}

// --- Box ------------------------------------------------------------------------------------------

TZOLVLangBox::TZOLVLangBox(TComponent* owner) : TVUXListView(owner) {
    // Has to be set before the first Add, which casts the new row to TZOLVLangBoxItem.
    OnGetClass = TVUXListViewOnGetItemClass(this, &TZOLVLangBox::GetItemClass);
    GetOptionsColumns()->SetVisible(false);
    OptionsView()->SetCells({});
    // Leaves room for both text lines: the name starts 2 pixels down, the author 15 below that, at
    // 17.
    OptionsContent()->SetItemHeight(36);
}

void TZOLVLangBox::GetItemClass(TObject*, TVUXListViewItemClass& itemClass) {
    itemClass = &ListViewCreateItem<TZOLVLangBoxItem>;
}

TVUXListViewPainterClass TZOLVLangBox::GetDefaultPainterClass() const {
    return [](TVUXCustomListView* lv) -> TVUXListViewPainter* { return new TZOLVLangBoxPainter(lv); };
}

TVUXListViewCustomSortHelper* TZOLVLangBox::CreateSortHelper() {
    // Fewer than two rows leave nothing to compare, so there is no helper then.
    return GetCount() > 1 ? new TZOLVLangBoxSortHelper(GetColumns()->SortList()) : nullptr;
}

void TZOLVLangBox::KeyDown(Word& key, TShiftState shift) {
    if (key == VK_RETURN) {
        DblClick();
        return;
    }
    TVUXListView::KeyDown(key, shift);
}

bool TZOLVLangBox::CanApply(const UnicodeString& currentLangFileName) const {
    const TZOLVLangBoxItem* item = GetSelected();
    // False without a selected row. The folder is cut from the argument because ShortFileName
    // holds none.
    return item && !WideSameText(item->ShortFileName, WideExtractFileName(currentLangFileName));
}

void TZOLVLangBox::Populate(TVUXStringList* files, Integer versionID) {
    BeginUpdate();
    // Ends the update on every way out, an exception included, and only after the sort.
    struct Unlock {
        TZOLVLangBox* box;
        ~Unlock() { box->EndUpdate(); }
    } unlock{this};
    const UnicodeString current = LangFile()->GetShortFileName();
    Integer selected = 0;
    for (Integer i = 0; i < files->GetCount(); ++i) {
        const UnicodeString fileName = files->GetString(i);
        TZOLVLangBoxItem* item = Add();
        TVUXLocalizationInfo info;
        LangGetInfo(fileName, info, item->Icon());
        item->ShortFileName = WideExtractFileName(fileName);
        // An equal version counts as current; only a lower number marks the file outdated.
        if (info.VersionID < versionID) item->Flags |= ZOLV_LANG_OUTDATED;
        if (!WideSameText(item->ShortFileName, u"English.lng") &&
            !WideSameText(item->ShortFileName, u"Russian.lng"))
            item->Flags |= ZOLV_LANG_UNOFFICIAL;
        item->Add(info.Name);
        item->Add(info.Author);
        if (WideSameText(item->ShortFileName, current)) selected = i;
    }
    // The index counts files in the order they were added, so it is set before Sort moves the
    // rows. It matches the rows only if the box was empty on entry.
    SetItemIndex(selected);
    Sort();
}
