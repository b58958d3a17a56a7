#pragma once
// The library browser's track table: the rows of the selected group, one line per file, kept by
// the table itself so that the quick search and the column filters narrow the list without a new
// query. It edits marks in place (drawn as stars), offers a link mode while Alt is held, supplies
// the dragged files (real files unless our own drop target allows virtual ones), shows a footer
// that drops every filter, and groups its rows into albums with a cover strip at its left edge.
//
// Threading story: main thread only. Album covers arrive on the main thread from the album-art
// manager, one request at a time; every content change cancels the pending one.

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"
#include "tools/library/mediagrid/ZOLVMediaGridDataItem.h"
#include "tools/library/mediagrid/ZOLVMediaGridLocalization.h"

#include <atomic>
#include <memory>
#include <vector>

class TZOLVMediaGridTable;
class TZOLVMediaGridTableAlbumView;
class TZOLVMediaGridTableColumn;
class TZOLVMediaGridTableFooterViewInfo;
class TZOLVMediaGridTableRow;
class TVUXSkinImage;

// One loaded file.
class TZOLVMediaGridTableDataTableRow {
public:
    explicit TZOLVMediaGridTableDataTableRow(Integer count)
        : Values(std::size_t(std::max(count, 0)), nullptr) {}
    Integer Count() const { return Integer(Values.size()); }
    // The value record per data column (index = column index); null where not filled.
    TZOLVMediaGridRowValues Values;
    UnicodeString FileName;
    Int64 ID = 0;
};

using TZOLVMediaGridTableDataTable = std::vector<std::unique_ptr<TZOLVMediaGridTableDataTableRow>>;

// What the data controller fills: the data columns and the loaded rows.
class TZOLVMediaGridTableDataSource {
public:
    explicit TZOLVMediaGridTableDataSource(TZOLVMediaGridTable* table);
    TZOLVMediaGridTableDataSource(const TZOLVMediaGridTableDataSource&) = delete;
    TZOLVMediaGridTableDataSource& operator=(const TZOLVMediaGridTableDataSource&) = delete;

    // Nested. The outermost BeginUpdate starts a load (values lose their present flag) and
    // clears the table's items; the outermost EndUpdate ends the load, rebuilds the table
    // columns when columns were added, and rebuilds the shown rows.
    void BeginUpdate();
    void EndUpdate();
    Integer UpdateCount() const { return updateCount_; }

    TZOLVMediaGridDataColumn* AddColumn(const UnicodeString& fieldName,
                                        TZOLVMediaGridDataColumnClass columnClass, bool canFilter,
                                        bool visible);
    // A new row sized to the column count, appended; the caller fills it.
    TZOLVMediaGridTableDataTableRow* AddRow();
    void ClearRows();
    void RemoveRow(TZOLVMediaGridTableDataTableRow* row);

    TZOLVMediaGridDataColumns Columns;
    TZOLVMediaGridTableDataTable Rows;
    TZOLVMediaGridTable* Table() const { return table_; }

private:
    TZOLVMediaGridTable* table_;
    Integer updateCount_ = 0;
    bool columnsChanged_ = false;
};

class TZOLVMediaGridTableColumn : public TVUXListViewColumn {
    ZOLV_CLASS(TZOLVMediaGridTableColumn, TVUXListViewColumn)
public:
    using TVUXListViewColumn::TVUXListViewColumn;
    // Not owned: the data source's.
    TZOLVMediaGridDataColumn* DataColumn = nullptr;
};

class TZOLVMediaGridTableRow : public TVUXListViewItem {
    ZOLV_CLASS(TZOLVMediaGridTableRow, TVUXListViewItem)
public:
    using TVUXListViewItem::TVUXListViewItem;
    Integer GetCount() const override;
    UnicodeString GetString(Integer index) const override;
    // Texts come from the data row.
    void SetString(Integer, const UnicodeString&) override {}
    TZOLVMediaGridTableDataTableRow* DataRow = nullptr;
};

// The bitmap of one (background colour, mark) pair.
class TZOLVMediaGridTableMarkCache : public TVUXBitmap {
public:
    TZOLVMediaGridTableMarkCache(TColor color, Integer mark) : Color(color), Mark(mark) {}
    TColor Color;
    Integer Mark;
};

class TZOLVMediaGridTablePainter : public TVUXListViewPainter {
    ZOLV_CLASS(TZOLVMediaGridTablePainter, TVUXListViewPainter)
public:
    static constexpr Integer MarksCacheSize = 20;

    explicit TZOLVMediaGridTablePainter(TVUXCustomListView* listView);
    ~TZOLVMediaGridTablePainter() override;

    void DrawCellText(HDC dc, Integer row, const TRect& r, Integer column, TVUXListViewItem* item) override;
    void DrawLineFooter(HDC dc, const TRect& r, TVUXListViewItem* item) override;
    // Five stars, full up to the mark, centred in the rectangle on the background colour.
    void DrawMark(HDC dc, const TRect& r, TColor background, Integer mark);
    // The cached bitmap of the pair, made (evicting the oldest of 20) when missing.
    TZOLVMediaGridTableMarkCache* GetMarkBitmap(TColor background, Integer mark);
    Integer MarksCacheCount() const { return Integer(marks_.size()); }
    const TZOLVMediaGridTableMarkCache* MarksCacheItem(Integer i) const {
        return marks_[std::size_t(i)].get();
    }
    // 0 empty star, 1 full star.
    TVUXSkinImage* Stars() const { return stars_.get(); }

private:
    std::unique_ptr<TVUXSkinImage> stars_;
    std::vector<std::unique_ptr<TZOLVMediaGridTableMarkCache>> marks_;
};

// Link mode while Alt is held.
class TZOLVMediaGridTableNavigation : public TVUXListViewNavigation {
    ZOLV_CLASS(TZOLVMediaGridTableNavigation, TVUXListViewNavigation)
public:
    explicit TZOLVMediaGridTableNavigation(TZOLVMediaGridTable* table);
    void KeyDown(Word key, TShiftState shift) override;
    void KeyUp(Word key, TShiftState shift) override;
    bool LinkMode() const { return linkMode_; }
    void SetLinkMode(bool value);

private:
    TZOLVMediaGridTable* table_;
    bool linkMode_ = false;
};

class TZOLVMediaGridSortHelper : public TVUXListViewSortHelper {
    ZOLV_CLASS(TZOLVMediaGridSortHelper, TVUXListViewSortHelper)
public:
    using TVUXListViewSortHelper::TVUXListViewSortHelper;
    Integer DoCompare(TVUXListViewItem* item1, TVUXListViewItem* item2, bool inverted,
                      TVUXListSortType sortType, Integer column) const override;
};

// Rows, link cells, mark editing and the dragged files.
class TZOLVMediaGridTableViewInfo : public TVUXListViewTableViewInfo {
    ZOLV_CLASS(TZOLVMediaGridTableViewInfo, TVUXListViewTableViewInfo)
public:
    explicit TZOLVMediaGridTableViewInfo(TZOLVMediaGridTable* table);
    bool GetHotTrackSelection() const override;
    TCursor CalculateCursor(Integer X, Integer Y) override;

protected:
    TVUXListViewTableDragHelper* CreateDragHelper() override;
    void DoMouseUp(TMouseButton button, Integer X, Integer Y, const TVUXListViewHitTestInfo& info) override;

private:
    TZOLVMediaGridTable* table_;
};

class TZOLVMediaGridTableViewDragHelper : public TVUXListViewTableDragHelper,
                                          public IVUXDropSourceDataReceiver {
    ZOLV_CLASS(TZOLVMediaGridTableViewDragHelper, TVUXListViewTableDragHelper)
    ZOLV_INTERFACES(TVUXListViewTableDragHelper, IVUXDropSourceDataReceiver)
public:
    explicit TZOLVMediaGridTableViewDragHelper(TZOLVMediaGridTable* table);
    // Our own drop targets put this format on the dragged data with the text "1".
    static const UnicodeString& AllowVirtualFilesFormat();
    void DropSourceBegin() override;
    void DropSourceGetFiles(TVUXStringList* files) override;
    // A drop target's answer in the format (the drag thread asks before the files).
    void SetDropTargetData(const UnicodeString& allowVirtualFiles);
    // On the drag thread: the format's text, "1" allowing virtual files.
    bool DropSourceSetData(const UnicodeString& format, HGLOBAL medium) override;
    bool AllowVirtualFiles() const { return allowVirtualFiles_; }

private:
    TZOLVMediaGridTable* table_;
    std::atomic<bool> allowVirtualFiles_{false};
    // Taken on the main thread when the drag begins: the drag thread only carries them.
    std::vector<UnicodeString> real_, virtual_;
};

// "Remove All Filters" under the rows while anything narrows them.
class TZOLVMediaGridTableFooterViewInfo : public TVUXListViewPartViewInfo,
                                          public IVUXButtonOwner,
                                          public IZOLVMediaGridLocalization {
    ZOLV_CLASS(TZOLVMediaGridTableFooterViewInfo, TVUXListViewPartViewInfo)
    ZOLV_INTERFACES(TVUXListViewPartViewInfo, IVUXButtonOwner, IZOLVMediaGridLocalization)
public:
    static constexpr Integer Height = 32;
    static constexpr Integer ButtonMaxWidth = 170;

    explicit TZOLVMediaGridTableFooterViewInfo(TZOLVMediaGridTable* table);
    ~TZOLVMediaGridTableFooterViewInfo() override;

    void Calculate(TRect& rect, TVUXListViewChanges changes) override;
    void Draw(HDC dc) override;
    TCursor CalculateCursor(Integer X, Integer Y) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    void MouseLeave() override;
    void MouseMove(TShiftState shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    bool Visible() const { return !Bounds.IsEmpty(); }
    TVUXButtonSubControl* Button() const { return button_.get(); }
    void ButtonClick(TObject* sender);

    // IVUXButtonOwner
    void InvalidateRect(const TRect& r) override { TVUXListViewPartViewInfo::InvalidateRect(r); }
    void Update() override;
    TFont* ButtonOwnerGetFont() override;
    TCustomImageList* ButtonOwnerGetImages() override { return nullptr; }
    TVUXStyleButton* ButtonOwnerGetStyle() override;
    void FullRefresh() override;
    // IZOLVMediaGridLocalization
    void Localize() override;

private:
    TZOLVMediaGridTable* table_;
    std::unique_ptr<TVUXButtonSubControl> button_;
};

// One album of the album view: its rows and its cover once known.
class TZOLVMediaGridTableViewGroupInfo : public TVUXListViewGroupInfo {
    ZOLV_CLASS(TZOLVMediaGridTableViewGroupInfo, TVUXListViewGroupInfo)
public:
    using TVUXListViewGroupInfo::TVUXListViewGroupInfo;
    Integer GetLinkHeaderHeight(const TVUXListViewItem*) const override { return 0; }
    // Below the last row: what the cover and its lines still need, at least one row.
    Integer GetLinkFooterHeight(const TVUXListViewItem* item) const override;
    // The block from the first row's top to the bottom of the footer (content coordinates).
    TRect BlockBounds() const;
    ComPtr<IZOLVImage> Cover;
};

class TZOLVMediaGridTableAlbumViewGroupLink {
public:
    TRect Bounds;
    TZOLVMediaGridTableColumn* Column = nullptr;
};

class TZOLVMediaGridTableAlbumView : public TVUXListViewPartViewInfo, public IZOLVAlbumArtReceiver {
    ZOLV_CLASS(TZOLVMediaGridTableAlbumView, TVUXListViewPartViewInfo)
    ZOLV_INTERFACES(TVUXListViewPartViewInfo, IZOLVAlbumArtReceiver)
public:
    static constexpr Integer StripWidth = 130;

    explicit TZOLVMediaGridTableAlbumView(TZOLVMediaGridTable* table);
    ~TZOLVMediaGridTableAlbumView() override;

    void AddGroupColumn(TZOLVMediaGridTableColumn* column);
    void AddLine(TZOLVMediaGridTableColumn* column);
    bool IsActive() const;
    UnicodeString GroupKey(TVUXListViewItem* item) const;
    void CancelRequest();
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override;

    void Calculate(TRect& rect, TVUXListViewChanges changes) override;
    void Draw(HDC dc) override;
    TCursor CalculateCursor(Integer X, Integer Y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer X, Integer Y) override;
    // The album link under a point (client coordinates): the group and the line's index.
    bool HitTestLink(Integer X, Integer Y, TZOLVMediaGridTableViewGroupInfo*& group, Integer& line);

    const TRect& Strip() const { return strip_; }
    Integer ContentHeight() const { return contentHeight_; }
    const TRect& CoverRect() const { return coverRect_; }
    Integer LineCount() const { return Integer(lines_.size()); }
    const TZOLVMediaGridTableAlbumViewGroupLink& Line(Integer i) const { return *lines_[std::size_t(i)]; }
    TVUXTaskHandle PendingRequest() const { return pending_; }
    TZOLVMediaGridTableViewGroupInfo* RequestingGroup() const { return requesting_; }
    IZOLVImage* NoCover() const { return noCover_.Get(); }
    void ForgetGroup(TVUXListViewGroupInfo* group);

private:
    void DrawCover(HDC dc, TZOLVMediaGridTableViewGroupInfo* group);
    TPoint BlockOrigin(const TZOLVMediaGridTableViewGroupInfo* group) const;

    TZOLVMediaGridTable* table_;
    TRect strip_, coverRect_;
    Integer contentHeight_ = 0;
    std::vector<TZOLVMediaGridTableColumn*> groupColumns_;
    std::vector<std::unique_ptr<TZOLVMediaGridTableAlbumViewGroupLink>> lines_;
    ComPtr<IZOLVImage> noCover_;
    TVUXTaskHandle pending_ = 0;
    ComPtr<IZOLVAlbumArtReceiver> receiver_;
    TZOLVMediaGridTableViewGroupInfo* requesting_ = nullptr;
};

using TZOLVMediaGridColumnGetCaptionEvent =
    TDelegate<void(TObject* Sender, const UnicodeString& AColumnID, UnicodeString& ACaption)>;
using TZOLVMediaGridColumnLinkClickEvent =
    TDelegate<void(TObject* Sender, TZOLVMediaGridTableRow* ARow, TZOLVMediaGridTableColumn* AColumn)>;
using TZOLVMediaGridSetMarkEvent =
    TDelegate<void(TObject* Sender, TZOLVMediaGridTableRow* ARow, Integer AMark)>;

// The mark a click sets: round(max(x, 0) * 5.4 / width), halves to even, 0..5.
Integer MediaGridMarkAtPosition(Integer x, Integer width);

class TZOLVMediaGridTable : public TVUXCustomListView, public IZOLVMediaGridLocalization {
    ZOLV_CLASS(TZOLVMediaGridTable, TVUXCustomListView)
    ZOLV_INTERFACES(TVUXCustomListView, IZOLVMediaGridLocalization)
public:
    explicit TZOLVMediaGridTable(TComponent* owner);
    ~TZOLVMediaGridTable() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TZOLVMediaGridTableDataSource* DataSource() const { return dataSource_.get(); }
    TZOLVMediaGridTableAlbumView* AlbumViewInfo() const { return albumView_; }
    TZOLVMediaGridTableFooterViewInfo* FooterViewInfo() const { return footer_; }
    TZOLVMediaGridTableNavigation* TableNavigation() const;
    TZOLVMediaGridTablePainter* TablePainter() const;

    void RebuildColumns();
    void RefreshCaptions();
    void Localize() override;
    using TVUXCustomListView::Localize;
    void Rebuild();

    const UnicodeString& SearchText() const { return searchText_; }
    void SetSearchText(const UnicodeString& text);
    bool AlbumView() const { return albumViewOn_; }
    void SetAlbumView(bool value);

    // New lists the caller frees.
    std::unique_ptr<TVUXStringList> GetFiles(bool selectedOnly, bool resolveVirtualFiles);
    std::vector<Int64> GetIDs(bool selectedOnly);
    // Exact names: file names are case-sensitive here.
    bool FindRow(const UnicodeString& fileName, TZOLVMediaGridTableRow*& row);
    bool SelectFile(const UnicodeString& fileName);
    void SaveSelection(std::unique_ptr<std::vector<Int64>>& state);
    void RestoreSelection(std::unique_ptr<std::vector<Int64>>& state);
    Int64 SumColumn(const UnicodeString& fieldName);
    UnicodeString FocusedFileName();
    void RowDataChanged(TZOLVMediaGridTableRow* row);
    void DeleteSelected();
    // "<rows> / <size> / <duration>".
    UnicodeString SummaryText();
    TZOLVMediaGridTableColumn* TableColumn(Integer index) const;
    TZOLVMediaGridTableColumn* FindTableColumn(const UnicodeString& fieldName) const;
    TZOLVMediaGridTableRow* Row(Integer index) const;
    // Any column with CanFilter whose data column holds a filter.
    bool HasActiveFilter() const;
    void DropFilters();
    bool LinkMode() const;

    void Changed(TVUXListViewChanges changes) override;
    // Only with a selection: the selected rows' files are dragged.
    bool DoDropSourceBegin(bool& allowMove) override;
    bool GetIsGrouppingAvailable() const override;
    void GetItemGroup(TVUXListViewItem* item, UnicodeString& name) override;
    TVUXListViewGroupInfoClass GetGroupInfoClass() const override;

    TZOLVMediaGridColumnGetCaptionEvent OnColumnGetCaption;
    TZOLVMediaGridColumnLinkClickEvent OnColumnLinkClick;
    TNotifyEvent OnContentChanged;
    TNotifyEvent OnFilterDropped;
    TZOLVMediaGridSetMarkEvent OnSetMark;

    // The drag's answer of the drop target (see TZOLVMediaGridTableViewDragHelper).
    TZOLVMediaGridTableViewDragHelper* TableDragHelper() const;
    void DoContentChanged();

protected:
    std::unique_ptr<TVUXListViewColumnBarViewInfo> CreateColumnsViewInfo() override;
    std::unique_ptr<TVUXListViewTableViewInfo> CreateTableViewInfo() override;
    std::unique_ptr<TVUXListViewNavigation> CreateNavigation() override;
    TVUXListViewPainterClass GetDefaultPainterClass() const override;
    TVUXListViewCustomSortHelper* CreateSortHelper() override;
    void CreateViewInfo() override;
    void DeleteViewInfo() override;
    void CalculatePartsViewInfo(TRect& rect, TVUXListViewChanges changes) override;
    void Dispatch(TMessage& message) override;
    void ProcessPendingChanges() override;

private:
    void GetRowClass(TObject* sender, TVUXListViewItemClass& itemClass);
    std::unique_ptr<TZOLVMediaGridTableDataSource> dataSource_;
    TZOLVMediaGridTableAlbumView* albumView_ = nullptr;
    TZOLVMediaGridTableFooterViewInfo* footer_ = nullptr;
    UnicodeString searchText_;
    bool albumViewOn_ = false;
};
