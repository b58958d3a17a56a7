#pragma once
// The track table's column filters: a filter button at the right of every filtering column's
// header (black while the column's filter is active, silver otherwise), and the popup it opens
// that lists the column's distinct values with check boxes; Apply hides the rows of the
// unchecked values.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/controls/VUX.ListView.h"

class TZOLVMediaGridDataColumn;
class TZOLVMediaGridDataFilterPopup;
class TZOLVMediaGridTable;

// The hit of a column's filter button.
constexpr Integer lvhtColumnFilterButton = 100;

class TZOLVMediaGridTableColumnViewInfo : public TVUXListViewColumnViewInfo {
    ZOLV_CLASS(TZOLVMediaGridTableColumnViewInfo, TVUXListViewColumnViewInfo)
public:
    static constexpr Integer ButtonSize = 14;
    using TVUXListViewColumnViewInfo::TVUXListViewColumnViewInfo;
    void CalculateHitTest(TVUXListViewHitTestInfo& info) override;
    void Draw(HDC dc) override;
    // Empty for a column that cannot filter.
    TRect FilterButtonRect;
    TZOLVMediaGridDataColumn* DataColumn() const;

protected:
    void CalculateContentRects(const TRect& bounds, bool hasCheckBox) override;
};

// The filter glyph in the 10 x 10 square centred on the button: black when active, else silver.
void MediaGridDrawFilterGlyph(HDC dc, const TRect& button, bool active);

class TZOLVMediaGridTableColumnBarViewInfo : public TVUXListViewColumnBarViewInfo {
    ZOLV_CLASS(TZOLVMediaGridTableColumnBarViewInfo, TVUXListViewColumnBarViewInfo)
public:
    explicit TZOLVMediaGridTableColumnBarViewInfo(TVUXCustomListView* listView);
    ~TZOLVMediaGridTableColumnBarViewInfo() override;
    TCursor CalculateCursor(Integer X, Integer Y) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    // Null until a filter button was first pressed.
    TZOLVMediaGridDataFilterPopup* Popup() const { return popup_.get(); }
    void ShowPopup(TZOLVMediaGridTableColumnViewInfo* part);

protected:
    TVUXListViewColumnViewInfo* CreateColumnViewInfo(TVUXListViewColumn* column) override;

private:
    std::unique_ptr<TZOLVMediaGridDataFilterPopup> popup_;
};

// The popup's painted face: the fill and frame, and the sizing strips let through to the form.
class TZOLVMediaGridDataFilterPopupFace : public TCustomControl {
    ZOLV_CLASS(TZOLVMediaGridDataFilterPopupFace, TCustomControl)
public:
    TZOLVMediaGridDataFilterPopupFace(TZOLVMediaGridDataFilterPopup* popup, TZOLVMediaGridTable* table);
    void Dispatch(TMessage& message) override;

protected:
    void Paint() override;

private:
    TZOLVMediaGridDataFilterPopup* popup_;
    TZOLVMediaGridTable* table_;
};

class TZOLVMediaGridDataFilterPopup : public TVUXCustomPopupForm {
    ZOLV_CLASS(TZOLVMediaGridDataFilterPopup, TVUXCustomPopupForm)
public:
    static constexpr Integer MinWidth = 138;
    static constexpr Integer SizingBorder = 4;

    explicit TZOLVMediaGridDataFilterPopup(TZOLVMediaGridTable* table);
    ~TZOLVMediaGridDataFilterPopup() override;

    // Fills the list from the column's values and pops up under the header part.
    void Show(TZOLVMediaGridDataColumn* column, const TRect& headerScreenRect);
    void Fill(TZOLVMediaGridDataColumn* column);
    void ApplyClick(TObject* sender);
    void CancelClick(TObject* sender);
    // Minimum height: four list items plus 32.
    Integer MinHeight();
    // The non-client hit code of a client point: the sizing strips, else 0.
    Integer SizingHitTest(const TPoint& client);

    TVUXListView* List() const { return list_; }
    TVUXButton* ApplyButton() const { return apply_; }
    TVUXButton* CancelButton() const { return cancel_; }
    TZOLVMediaGridDataColumn* Column() const { return column_; }
    void Dispatch(TMessage& message) override;

protected:
    void Resize() override;
    void CreateParams(TCreateParams& params) override;

private:
    void ListCalculated(TObject* sender);
    bool ListDrawCell(TObject* sender, const TRect& r, Integer item, Integer column);
    void ListMouseUp(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
    void UpdateColumnWidth();

    TZOLVMediaGridTable* table_;
    TZOLVMediaGridDataColumn* column_ = nullptr;
    TZOLVMediaGridDataFilterPopupFace* face_ = nullptr;
    TVUXListView* list_ = nullptr;
    TVUXButton* apply_ = nullptr;
    TVUXButton* cancel_ = nullptr;
};
