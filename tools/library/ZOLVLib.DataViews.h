#pragma once
// The library browser's data views: the arrangements of the library in the group tree. The folder
// view files every library file under the mount point that held it and then its folders; a
// grouping view files the files under the distinct values of an ordered list of fields, one tree
// level a field. Each view fills the tree, turns the tree's selection and the index bar into a
// condition over "MediaBase" and gives the query that fills the track table. Grouping views are
// the user's: kept in the views file "ZOLV3-DataViews.db" of the profile's "AudioLibrary/".
//
// The views file: a string is a 16-bit little-endian count of UTF-16 LE code units and the units;
// the file is the string "ZOLVLibGroupList", a 32-bit little-endian record count at offset 34 and
// the records (caption, the icon as a whole BMP file, the field IDs each followed by CR LF). It is
// read bounded: a count or length beyond what the file holds ends the reading with the records
// read so far; an icon that does not decode shows the no-glyph picture. Saves replace the file
// atomically.
//
// Conditions carry only column names, functions, operators and placeholders: drive ids, folder
// prefixes, group keys and initials are bound values. A folder selects its files by an exact
// byte range of sName (prefix <= sName < the prefix with its last '/' raised to '0').
//
// Threading story: main thread only.

#include "platform/vcl/Controls.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.Query.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TZOLVAudioLibrary;
class TZOLVMediaGridAlphabeticItem;
class TZOLVMediaGridDataColumn;
class TZOLVMediaGridDataColumns;
class TZOLVMediaGridDataTreeNode;
class TZOLVMediaGridTable;
class TStream;

// The selected tree node's (field, key) pairs, top level first.
using TZOLVAudioLibraryTreePath = std::vector<std::pair<UnicodeString, UnicodeString>>;

// The whole BMP file of a BITMAP resource of the program (the resource keeps no file header);
// empty when there is none.
std::string AudioLibResourceBitmapFile(const UnicodeString& name);

// The definition of a grouping: fields top level first, icon and caption.
class TZOLVAudioLibraryGroupFilter {
public:
    // Starts with the "MEDIAGRID_NOGLYPH" icon.
    TZOLVAudioLibraryGroupFilter();

    // The captions of the table's columns of the fields, joined by " - ".
    void UpdateCaption(TZOLVMediaGridTable* table);
    // One record of the views file; false (filter unchanged) when the stream holds no whole record.
    bool LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

    // The icon as the whole BMP file that is stored; bytes that do not decode show the no-glyph
    // picture and are stored as that picture.
    void SetIconData(const std::string& bmpFile);
    const std::string& IconData() const { return iconData_; }
    // Encoded as a new BMP (the view editor's picture).
    void SetIcon(const TVUXBitmap& bitmap);
    const TVUXBitmap& Icon() const { return icon_; }

    std::vector<UnicodeString> Fields;
    UnicodeString Caption;

private:
    std::string iconData_;
    TVUXBitmap icon_;
};

// A filter resolved against the table's data columns; fields without a column are left out.
class TZOLVMediaGridGroupFilterData {
public:
    TZOLVMediaGridGroupFilterData(TZOLVAudioLibraryGroupFilter* filter,
                                  const TZOLVMediaGridDataColumns& columns);
    TZOLVAudioLibraryGroupFilter* Filter() const { return filter_; }
    // By field ID, ignoring case; null when absent.
    TZOLVMediaGridDataColumn* ColumnByField(const UnicodeString& field) const;
    TZOLVMediaGridDataColumn* Column(Integer index) const;
    Integer Count() const { return Integer(columns_.size()); }
    // The index bar applies: a first column that groups by initials.
    bool AlphabetApplies() const;

private:
    TZOLVAudioLibraryGroupFilter* filter_;
    std::vector<TZOLVMediaGridDataColumn*> columns_;
};

class TZOLVAudioLibraryDataControllerQueryBuilder : public TZOLVAudioLibraryQueryBuilder {
public:
    // ID, iDriveID and sName of every file.
    static TZOLVAudioLibraryQuery QueryFileList();
    // The mount point's drive and the folder below it given by the path's further keys.
    static TZOLVAudioLibraryCondition QueryFolderCondition(TZOLVAudioLibrary* library,
                                                           const TZOLVAudioLibraryTreePath& path,
                                                           const TZOLVMediaGridAlphabeticItem* alpha);
    static TZOLVAudioLibraryCondition QueryGroupCondition(const TZOLVAudioLibraryTreePath& path,
                                                          const TZOLVMediaGridAlphabeticItem* alpha,
                                                          const TZOLVMediaGridGroupFilterData* columns);
    // "SELECT DISTINCT <expressions> FROM MediaBase;".
    static TZOLVAudioLibraryQuery QueryGroups(const TZOLVMediaGridGroupFilterData* columns);
};

// The folder view's behaviour; grouping views override it.
class TZOLVAudioLibraryDataView {
public:
    virtual ~TZOLVAudioLibraryDataView() = default;
    TZOLVAudioLibraryDataView() = default;
    TZOLVAudioLibraryDataView(const TZOLVAudioLibraryDataView&) = delete;
    TZOLVAudioLibraryDataView& operator=(const TZOLVAudioLibraryDataView&) = delete;

    // The filter's icon; null without a filter.
    virtual const TVUXBitmap* GetIcon();
    virtual TZOLVAudioLibraryGroupFilter* GetFilter() { return nullptr; }
    virtual UnicodeString GetName();
    virtual TZOLVAudioLibraryCondition GetCondition(TZOLVAudioLibrary* library,
                                                    const TZOLVMediaGridAlphabeticItem* alpha,
                                                    const TZOLVAudioLibraryTreePath& path,
                                                    const TZOLVMediaGridGroupFilterData* columns);
    // Every field of the files of the condition.
    TZOLVAudioLibraryQuery GetQuery(TZOLVAudioLibrary* library, const TZOLVMediaGridAlphabeticItem* alpha,
                                    const TZOLVAudioLibraryTreePath& path,
                                    const TZOLVMediaGridGroupFilterData* columns);
    virtual void DropFilesOnNode(TZOLVMediaGridDataTreeNode*, bool /*toNewFolder*/,
                                 const std::vector<UnicodeString>& /*files*/, bool /*move*/) {}
    virtual UnicodeString GetDropHint(TZOLVMediaGridDataTreeNode*, TShiftState, bool /*toNewFolder*/) {
        return {};
    }
    virtual bool CanDropOnNode(TZOLVMediaGridDataTreeNode*, bool& allowNewFolder) {
        allowNewFolder = false;
        return false;
    }
    virtual void PopulateTree(TZOLVAudioLibrary* library, const TZOLVMediaGridGroupFilterData* columns,
                              TZOLVMediaGridDataTreeNode* root);

    bool UserView = false;
};

class TZOLVAudioLibraryFileDataView : public TZOLVAudioLibraryDataView {
public:
    // The copy or move into the node's folder (a new folder below it when asked, its name asked
    // for and cleaned): the send-to service's by default.
    using TSendFiles =
        std::function<bool(const UnicodeString& folder, const std::vector<UnicodeString>& files, bool move)>;
    using TAskFolderName = std::function<bool(UnicodeString& name)>;

    TZOLVAudioLibraryFileDataView();
    void DropFilesOnNode(TZOLVMediaGridDataTreeNode* node, bool toNewFolder,
                         const std::vector<UnicodeString>& files, bool move) override;
    UnicodeString GetDropHint(TZOLVMediaGridDataTreeNode* node, TShiftState shift, bool toNewFolder) override;
    bool CanDropOnNode(TZOLVMediaGridDataTreeNode* node, bool& allowNewFolder) override;
    // The folder a node stands for ("/" joined keys below the mount point, with a trailing '/').
    static UnicodeString NodeFolder(TZOLVMediaGridDataTreeNode* node);

    TSendFiles SendFiles;
    TAskFolderName AskFolderName;
};

class TZOLVAudioLibraryGrouppedDataView : public TZOLVAudioLibraryDataView {
public:
    explicit TZOLVAudioLibraryGrouppedDataView(std::unique_ptr<TZOLVAudioLibraryGroupFilter> filter)
        : filter_(std::move(filter)) {}
    TZOLVAudioLibraryGroupFilter* GetFilter() override { return filter_.get(); }
    UnicodeString GetName() override;
    TZOLVAudioLibraryCondition GetCondition(TZOLVAudioLibrary* library,
                                            const TZOLVMediaGridAlphabeticItem* alpha,
                                            const TZOLVAudioLibraryTreePath& path,
                                            const TZOLVMediaGridGroupFilterData* columns) override;
    void PopulateTree(TZOLVAudioLibrary* library, const TZOLVMediaGridGroupFilterData* columns,
                      TZOLVMediaGridDataTreeNode* root) override;
    virtual TZOLVAudioLibraryQuery GetGroupsQuery(const TZOLVMediaGridGroupFilterData* columns);

private:
    std::unique_ptr<TZOLVAudioLibraryGroupFilter> filter_;
};

class TZOLVAudioLibraryDataUserView : public TZOLVAudioLibraryGrouppedDataView {
public:
    explicit TZOLVAudioLibraryDataUserView(std::unique_ptr<TZOLVAudioLibraryGroupFilter> filter)
        : TZOLVAudioLibraryGrouppedDataView(std::move(filter)) {
        UserView = true;
    }
};

class TZOLVAudioLibraryDataViewList {
public:
    static constexpr const char16_t* FileName = u"ZOLV3-DataViews.db";
    static constexpr const char16_t* Signature = u"ZOLVLibGroupList";

    TZOLVAudioLibraryFileDataView* AddFileView();
    TZOLVAudioLibraryDataUserView* AddUserView(std::unique_ptr<TZOLVAudioLibraryGroupFilter> filter);
    // Ignoring case; null when none.
    TZOLVAudioLibraryDataView* FindByName(const UnicodeString& name) const;
    // The first view whose filter's first field is that one.
    TZOLVAudioLibraryDataView* FindByLeadingField(const UnicodeString& field) const;
    void RemoveUserViews();
    // Deletes the view (the controller's delete command).
    void Remove(TZOLVAudioLibraryDataView* view);
    Integer Count() const { return Integer(views_.size()); }
    TZOLVAudioLibraryDataView* Item(Integer index) const;
    Integer IndexOf(const TZOLVAudioLibraryDataView* view) const;
    // The user views are replaced by the file's; nothing more happens when it cannot be opened or
    // is no views file.
    void LoadFromFile(const UnicodeString& fileName);
    // Loading from bytes (the reader the fuzz target drives).
    void LoadFromBytes(const std::string& bytes);
    // False when the file could not be written (the old file then stays).
    bool SaveToFile(const UnicodeString& fileName) const;
    std::string SaveToBytes() const;
    // The four default views.
    void AddDefaultViews(TZOLVMediaGridTable* table);

    // A view was added or removed.
    std::function<void()> OnChanged;

private:
    void Changed() {
        if (OnChanged) OnChanged();
    }
    std::vector<std::unique_ptr<TZOLVAudioLibraryDataView>> views_;
};

// The fields of a view made from a table column: the column, then sAlbumArtist unless the column
// is an artist, then sAlbum unless it is the album.
std::vector<UnicodeString> AudioLibFieldsForColumn(const UnicodeString& field);
