/*
 * Turns the library database into the browser's group trees and row filters, and keeps the user's
 * groupings in a binary views file. A view either follows drives and folders or follows the fields
 * of a filter. The filter's fields are resolved to table columns, which give the query that fills
 * the tree. A path picked in that tree is turned back into a condition for the track rows, so the
 * keys put on nodes and the conditions built from them must agree. The list owns its views and
 * reports its changes through Changed; loading and saving touch only the user views.
 */
#include "tools/library/ZOLVLib.DataViews.h"

#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"
#include "shared/dialogs/ZOLVSendToCopyDialog.h"
#include "shared/dialogs/ZOLVSendToDialog.h"
#include "tools/library/mediagrid/ZOLVMediaGridDataItem.h"
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"
#include "tools/library/mediagrid/ZOLVMediaGridTree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace {

// A views file larger than this is not one (a few hundred views with their icons stay far below).
constexpr Int64 kMaxViewsFileSize = Int64(64) << 20;

// Writes the low byte first whatever the machine's own order; ReadLengthString relies on this for
// its count.
void WriteWord(TStream& stream, Word value) {
    const Byte b[2] = {Byte(value & 0xFF), Byte(value >> 8)};
    stream.WriteBuffer(b, 2);
}

// Longer texts are cut to what the 16-bit count can say.
void WriteLengthString(TStream& stream, const UnicodeString& text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 0xFFFF);
    WriteWord(stream, Word(n));
    // The count is in UTF-16 units but the data is in bytes, so n units take 2 * n bytes, each low
    // byte first: a three-letter text takes 2 + 6 = 8 bytes in all.
    std::string bytes(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[2 * i] = char(text[i] & 0xFF);
        bytes[2 * i + 1] = char(text[i] >> 8);
    }
    if (n) stream.WriteBuffer(bytes.data(), Int64(bytes.size()));
}

Int64 Left(TStream& stream) {
    return stream.Size() - stream.Position();
}

// False (nothing read past what is there) when the stream holds less than the count says.
bool ReadLengthString(TStream& stream, UnicodeString& text) {
    // Both checks come before the read they guard, so a truncated stream gives false instead of an
    // exception. On the second failure the count has already been consumed and the position is not
    // put back; callers give up on the stream then.
    if (Left(stream) < 2) return false;
    Byte b[2];
    stream.ReadBuffer(b, 2);
    const Int64 n = Int64(b[0]) | (Int64(b[1]) << 8);
    if (Left(stream) < 2 * n) return false;
    std::string bytes(std::size_t(2 * n), '\0');
    if (n) stream.ReadBuffer(bytes.data(), 2 * n);
    text.resize(std::size_t(n));
    for (std::size_t i = 0; i < std::size_t(n); ++i)
        text[i] = char16_t(Byte(bytes[2 * i]) | (Byte(bytes[2 * i + 1]) << 8));
    return true;
}

std::uint32_t LE32(const Byte* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Overwrites four bytes in place, low byte first. The string must already reach at + 4; it is not
// grown here.
void PutLE32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Accepts a whole bitmap file, not a bare resource image. 14 bytes is the length of the file
// header, and an exception from the decoder counts as an unreadable picture, so callers need only
// test the result.
bool DecodeBitmap(const std::string& bmp, TVUXBitmap& into) {
    if (bmp.size() < 14 || bmp[0] != 'B' || bmp[1] != 'M') return false;
    TBytesStream stream(TBytes(bmp.begin(), bmp.end()));
    try {
        return into.LoadFromStream(stream);
    } catch (const Exception&) {
        return false;
    }
}

// Keeps the final '/', so "/mnt/a/x.mp3" gives "/mnt/a/" and can be compared with a WithSlash
// prefix. A name without a slash gives an empty folder.
UnicodeString FolderOf(const UnicodeString& fileName) {
    const std::size_t slash = fileName.rfind(u'/');
    return slash == UnicodeString::npos ? UnicodeString() : fileName.substr(0, slash + 1);
}

// "/mnt/a" and "/" both end with exactly one '/'.
UnicodeString WithSlash(const UnicodeString& folder) {
    return !folder.empty() && folder.back() == u'/' ? folder : folder + u"/";
}

// Drops empty parts, so leading, doubled and final slashes make no nodes: "a//b/" gives "a" and
// "b". The step past the end (from = size + 1) ends the loop.
std::vector<UnicodeString> SplitFolders(const UnicodeString& path) {
    std::vector<UnicodeString> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = path.find(u'/', from);
        if (to == UnicodeString::npos) to = path.size();
        if (to > from) parts.push_back(path.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// Unlike SplitFolders this keeps empty parts, so positions stay meaningful: "a//b" gives "a", ""
// and "b", and an empty text gives one empty part. PopulateTree pairs keys with texts by these
// positions.
std::vector<UnicodeString> SplitAt(const UnicodeString& text, char16_t c) {
    std::vector<UnicodeString> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find(c, from);
        parts.push_back(text.substr(from, to == UnicodeString::npos ? UnicodeString::npos : to - from));
        if (to == UnicodeString::npos) break;
        from = to + 1;
    }
    return parts;
}

// No item at all counts as "all", so callers may pass null to mean that the alphabet does not
// restrict anything.
bool IsAllOrNone(const TZOLVMediaGridAlphabeticItem* alpha) {
    return !alpha || alpha->Code == TZOLVMediaGridAlphabeticItem::AllCode;
}

} // namespace

// A bitmap resource is stored without the 14-byte file header, so this builds one and puts it in
// front. The result is empty when the resource is absent or shorter than the 40-byte info header
// whose fields are read below.
std::string AudioLibResourceBitmapFile(const UnicodeString& name) {
    rtl::ResourceData res;
    if (!rtl::FindResourceData(rtl::MainInstance(), rtl::ResourceId(name), rtl::ResourceId(RT_BITMAP), res) ||
        !res.data || res.size < 40)
        return {};
    // The pixels follow the info header, its colour masks and its palette.
    const std::uint32_t headerSize = LE32(res.data);
    const std::uint32_t bits = std::uint32_t(res.data[14]) | (std::uint32_t(res.data[15]) << 8);
    const std::uint32_t compression = LE32(res.data + 16);
    std::uint32_t colors = res.size >= 36 ? LE32(res.data + 32) : 0;
    // Zero colours in the header means the full palette for depths up to 8 bits: 8 bits give 256
    // entries of 4 bytes, so the pixels start at 14 + 40 + 1024 = 1078.
    if (colors == 0 && bits <= 8) colors = 1u << bits;
    std::uint32_t offset = 14 + headerSize + 4 * colors;
    // With bit-field compression a plain 40-byte header is followed by three 4-byte colour masks.
    // Longer headers hold the masks themselves, so nothing is added for them.
    if (headerSize == 40 && compression == 3) offset += 12;
    std::string file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    PutLE32(file, 2, std::uint32_t(14 + res.size));
    PutLE32(file, 10, offset);
    file.append(reinterpret_cast<const char*>(res.data), res.size);
    return file;
}

// --- Filters --------------------------------------------------------------------------------------

TZOLVAudioLibraryGroupFilter::TZOLVAudioLibraryGroupFilter() {
    SetIconData(AudioLibResourceBitmapFile(u"MEDIAGRID_NOGLYPH"));
}

// Builds the caption from the table's current column captions, joined in field order, and replaces
// the old one. It has to run after Fields is set.
void TZOLVAudioLibraryGroupFilter::UpdateCaption(TZOLVMediaGridTable* table) {
    Caption.clear();
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        if (i) Caption += u" - ";
        if (TZOLVMediaGridTableColumn* column = table ? table->FindTableColumn(Fields[i]) : nullptr)
            Caption += column->Caption();
    }
}

// Keeps the decoded picture and its file bytes in step: iconData_ holds the bytes icon_ was
// decoded from, and SaveToStream writes them unchanged. Data that cannot be decoded is replaced by
// the no-glyph picture, and if that fails too both are left empty.
void TZOLVAudioLibraryGroupFilter::SetIconData(const std::string& bmpFile) {
    if (DecodeBitmap(bmpFile, icon_)) {
        iconData_ = bmpFile;
        return;
    }
    const std::string noGlyph = AudioLibResourceBitmapFile(u"MEDIAGRID_NOGLYPH");
    if (&bmpFile != &noGlyph && DecodeBitmap(noGlyph, icon_)) {
        iconData_ = noGlyph;
        return;
    }
    icon_.Clear();
    iconData_.clear();
}

// Goes through the file form so that SetIconData sets both the picture and the bytes to be saved.
void TZOLVAudioLibraryGroupFilter::SetIcon(const TVUXBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    const auto* p = static_cast<const char*>(stream.Memory());
    SetIconData(std::string(p, p + stream.Size()));
}

// Reads one record: caption, bitmap file, field list. Everything is read into locals first, so a
// record that fails leaves the filter as it was, although the stream has moved on.
bool TZOLVAudioLibraryGroupFilter::LoadFromStream(TStream& stream) {
    UnicodeString caption, fields;
    if (!ReadLengthString(stream, caption)) return false;
    if (Left(stream) < 14) return false;
    Byte header[14];
    stream.ReadBuffer(header, 14);
    // The bitmap has no length of its own in the record; it is taken from the size field at byte 2
    // of its file header.
    const std::uint32_t size = LE32(header + 2);
    // The test against 14 must come first: size is unsigned, and size - 14 would wrap to a huge
    // number for anything smaller. The second test keeps a false size from causing a large
    // allocation.
    if (size < 14 || Int64(size - 14) > Left(stream)) return false;
    std::string bmp(reinterpret_cast<const char*>(header), 14);
    bmp.resize(size);
    if (size > 14) stream.ReadBuffer(bmp.data() + 14, Int64(size - 14));
    if (!ReadLengthString(stream, fields)) return false;
    Caption = caption;
    SetIconData(bmp);
    Fields.clear();
    // Fields are stored one per line, ended by CR LF. Splitting at LF leaves a CR to strip and an
    // empty last piece to skip, and texts with LF alone read the same.
    for (const UnicodeString& line : SplitAt(fields, u'\n')) {
        UnicodeString field = line;
        if (!field.empty() && field.back() == u'\r') field.pop_back();
        if (!field.empty()) Fields.push_back(field);
    }
    return true;
}

void TZOLVAudioLibraryGroupFilter::SaveToStream(TStream& stream) const {
    WriteLengthString(stream, Caption);
    std::string bmp = iconData_.empty() ? AudioLibResourceBitmapFile(u"MEDIAGRID_NOGLYPH") : iconData_;
    // Without any picture a bare file header keeps the record readable.
    if (bmp.empty()) {
        // A size field of 14 says that no picture data follows, so LoadFromStream passes its size
        // check, reads on to the field list and lets SetIconData choose the fallback.
        bmp = std::string(14, '\0');
        bmp[0] = 'B';
        bmp[1] = 'M';
        PutLE32(bmp, 2, 14);
    }
    stream.WriteBuffer(bmp.data(), Int64(bmp.size()));
    UnicodeString fields;
    for (const UnicodeString& field : Fields)
        fields += field + u"\r\n";
    WriteLengthString(stream, fields);
}

// Resolves the filter's field names to columns in filter order, which becomes the order of the
// tree levels. Names without a column are left out, so Count() may be smaller than the number of
// fields. A null filter gives no columns.
TZOLVMediaGridGroupFilterData::TZOLVMediaGridGroupFilterData(TZOLVAudioLibraryGroupFilter* filter,
                                                             const TZOLVMediaGridDataColumns& columns)
    : filter_(filter) {
    if (!filter) return;
    for (const UnicodeString& field : filter->Fields)
        if (TZOLVMediaGridDataColumn* column = columns.Find(field)) columns_.push_back(column);
}

TZOLVMediaGridDataColumn* TZOLVMediaGridGroupFilterData::ColumnByField(const UnicodeString& field) const {
    for (TZOLVMediaGridDataColumn* column : columns_)
        if (rtl::SameText(column->FieldName, field)) return column;
    return nullptr;
}

// An index out of range gives null rather than an error; callers here stay below Count() or have
// checked that a first column exists.
TZOLVMediaGridDataColumn* TZOLVMediaGridGroupFilterData::Column(Integer index) const {
    return index >= 0 && index < Count() ? columns_[std::size_t(index)] : nullptr;
}

// Only the first column matters, because the initials filter the top level of the tree.
bool TZOLVMediaGridGroupFilterData::AlphabetApplies() const {
    return !columns_.empty() && columns_.front()->UseGroupChar;
}

// --- Queries --------------------------------------------------------------------------------------

TZOLVAudioLibraryQuery TZOLVAudioLibraryDataControllerQueryBuilder::QueryFileList() {
    return Select({u"ID", u"iDriveID", u"sName"}, {}, 0);
}

// Builds the row filter for a place in the folder tree. The first path entry is the mount point
// and the later ones are folder names below it, the same keys PopulateTree puts on the nodes. The
// initial is looked at only when no mount point is chosen.
TZOLVAudioLibraryCondition
TZOLVAudioLibraryDataControllerQueryBuilder::QueryFolderCondition(TZOLVAudioLibrary* library,
                                                                  const TZOLVAudioLibraryTreePath& path,
                                                                  const TZOLVMediaGridAlphabeticItem* alpha) {
    TZOLVAudioLibraryCondition condition;
    if (!path.empty() && !path.front().second.empty()) {
        const UnicodeString& mount = path.front().second;
        condition.And({u"iDriveID = ?", {library ? library->GetDriveId(mount) : Int64(-1)}});
        if (path.size() > 1) {
            UnicodeString prefix = WithSlash(mount);
            for (std::size_t i = 1; i < path.size(); ++i)
                prefix += path[i].second + u"/";
            // Every name that begins with the prefix, compared by bytes: the prefix ends with '/',
            // and '0' is the character after it.
            UnicodeString end = prefix;
            // For "/mnt/a" and "Rock" the range runs from "/mnt/a/Rock/" up to but not including
            // "/mnt/a/Rock0". It holds "/mnt/a/Rock/x.mp3" but not "/mnt/a/Rocky/x.mp3" or
            // "/mnt/a/Rock-2/x.mp3". Unlike a LIKE pattern, '%' and '_' in folder names need no
            // escaping.
            end.back() = u'0';
            condition.And({u"sName >= ? AND sName < ?", {prefix, end}});
        }
    } else if (!IsAllOrNone(alpha) && alpha->Code != u'!' && library) {
        // The mount points filed under the initial.
        std::vector<Int64> ids;
        std::unique_ptr<TZOLVAudioLibraryTable> rows;
        // The initial belongs to the mount path, which is not in the rows, so the drives in use
        // are listed first and tested one by one. The loop reads before it advances and so relies
        // on Exec returning true only with a first row ready.
        if (library->Exec(TZOLVAudioLibraryQuery(u"SELECT DISTINCT iDriveID FROM MediaBase"), rows)) {
            do {
                const Int64 id = rows->ReadIntOrZero(u"iDriveID");
                const UnicodeString initial = AudioLibGetGroupChar(library->GetDrivePath(id));
                if (initial.size() == 1 && Word(initial[0]) == alpha->Code) ids.push_back(id);
            } while (rows->NextRecord());
        }
        UnicodeString text = u"iDriveID IN (";
        TVUXSQLiteParams params;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            text += i ? u", ?" : u"?";
            params.push_back(ids[i]);
        }
        // No drive has this initial, so the condition must be false for every row. Returning the
        // empty condition instead would mean no restriction.
        if (ids.empty()) return {u"0"};
        condition.And({text + u")", params});
    }
    return condition;
}

// Joins one condition for each path level whose field is among the columns and can be grouped;
// other levels are passed over. A null column set gives an empty condition.
TZOLVAudioLibraryCondition TZOLVAudioLibraryDataControllerQueryBuilder::QueryGroupCondition(
    const TZOLVAudioLibraryTreePath& path, const TZOLVMediaGridAlphabeticItem* alpha,
    const TZOLVMediaGridGroupFilterData* columns) {
    TZOLVAudioLibraryCondition condition;
    if (columns)
        for (const auto& [field, value] : path)
            if (TZOLVMediaGridDataColumn* column = columns->ColumnByField(field); column && column->CanGroup)
                condition.And(column->BuildCondition(value));
    // The initial is used only when the path restricts nothing, that is, at the top of the tree.
    // It then compares the first column's group character; AlphabetApplies has already made sure
    // that Column(0) exists.
    if (condition.IsEmpty() && !IsAllOrNone(alpha) && columns && columns->AlphabetApplies())
        condition = {u"(GroupChar(" + columns->Column(0)->FieldName + u") = ?)",
                     {UnicodeString(1, char16_t(alpha->Code))}};
    return condition;
}

// DISTINCT over all level columns gives one row for each combination of values in use, and each
// such row is a path through the tree. Without columns the query is empty, which PopulateTree
// checks before running it.
TZOLVAudioLibraryQuery
TZOLVAudioLibraryDataControllerQueryBuilder::QueryGroups(const TZOLVMediaGridGroupFilterData* columns) {
    if (!columns || columns->Count() == 0) return {};
    UnicodeString text = u"SELECT DISTINCT ";
    for (Integer i = 0; i < columns->Count(); ++i)
        text += (i ? u", " : u"") + columns->Column(i)->GetFieldExpression();
    return {text + u" FROM " + TableName() + u";"};
}

// --- Views ----------------------------------------------------------------------------------------

const TVUXBitmap* TZOLVAudioLibraryDataView::GetIcon() {
    TZOLVAudioLibraryGroupFilter* filter = GetFilter();
    return filter ? &filter->Icon() : nullptr;
}

UnicodeString TZOLVAudioLibraryDataView::GetName() {
    return Localizations()->GetText(mgtNone);
}

TZOLVAudioLibraryCondition TZOLVAudioLibraryDataView::GetCondition(TZOLVAudioLibrary* library,
                                                                   const TZOLVMediaGridAlphabeticItem* alpha,
                                                                   const TZOLVAudioLibraryTreePath& path,
                                                                   const TZOLVMediaGridGroupFilterData*) {
    return TZOLVAudioLibraryDataControllerQueryBuilder::QueryFolderCondition(library, path, alpha);
}

TZOLVAudioLibraryQuery TZOLVAudioLibraryDataView::GetQuery(TZOLVAudioLibrary* library,
                                                           const TZOLVMediaGridAlphabeticItem* alpha,
                                                           const TZOLVAudioLibraryTreePath& path,
                                                           const TZOLVMediaGridGroupFilterData* columns) {
    return TZOLVAudioLibraryQueryBuilder::Select({}, GetCondition(library, alpha, path, columns), 0);
}

// Builds the drive and folder tree from the file names alone: each row adds its mount point and
// then each folder below it, reusing nodes that exist. With the mount "/mnt/a", the file
// "/mnt/a/Rock/Live/x.mp3" gives "/mnt/a", "Rock" and "Live".
void TZOLVAudioLibraryDataView::PopulateTree(TZOLVAudioLibrary* library, const TZOLVMediaGridGroupFilterData*,
                                             TZOLVMediaGridDataTreeNode* root) {
    if (!library || !root) return;
    std::unique_ptr<TZOLVAudioLibraryTable> rows;
    if (!library->Exec(TZOLVAudioLibraryDataControllerQueryBuilder::QueryFileList(), rows)) return;
    // Remembers the mount point of each drive so that its path is looked up once and not for every
    // file.
    std::map<Int64, UnicodeString> mounts;
    do {
        const Int64 drive = rows->ReadIntOrZero(u"iDriveID");
        auto at = mounts.find(drive);
        if (at == mounts.end()) {
            UnicodeString mount = library->GetDrivePath(drive);
            // A drive without a known path is shown under the root, so its node still has a key
            // from which a folder can be built.
            if (mount.empty()) mount = u"/";
            at = mounts.emplace(drive, mount).first;
        }
        const UnicodeString& mount = at->second;
        UnicodeString folder = FolderOf(rows->ReadFileName());
        const UnicodeString prefix = WithSlash(mount);
        // Only a folder that really lies under the mount point is shortened. Otherwise all its
        // parts are added below the mount node.
        if (folder.compare(0, prefix.size(), prefix) == 0) folder.erase(0, prefix.size());
        TZOLVMediaGridDataTreeNode* node = root->FindOrAddChild(mount);
        for (const UnicodeString& part : SplitFolders(folder))
            node = node->FindOrAddChild(part);
    } while (rows->NextRecord());
}

// The two callbacks default to the real dialogs and can be replaced from outside; DropFilesOnNode
// tests them before use because they may also be empty.
TZOLVAudioLibraryFileDataView::TZOLVAudioLibraryFileDataView() {
    SendFiles = [](const UnicodeString& folder, const std::vector<UnicodeString>& files, bool move) {
        TZOLVSendToSettings settings;
        settings.SetPath(folder);
        return ::SendTo(settings, files, move);
    };
    AskFolderName = [](UnicodeString& name) { return TZOLVMediaGridTree::QueryNewFolderName(name); };
}

// Climbs from the node to the root and joins the keys with slashes, so "Rock" under "/mnt/a" gives
// "/mnt/a/Rock/". The root itself has no parent and is not part of the path; for it, and for null,
// the result is empty.
UnicodeString TZOLVAudioLibraryFileDataView::NodeFolder(TZOLVMediaGridDataTreeNode* node) {
    std::vector<UnicodeString> keys;
    for (TZOLVMediaGridDataTreeNode* n = node; n && n->Parent(); n = n->Parent())
        keys.insert(keys.begin(), n->Key);
    if (keys.empty()) return {};
    UnicodeString folder = WithSlash(keys.front());
    for (std::size_t i = 1; i < keys.size(); ++i)
        folder += keys[i] + u"/";
    return folder;
}

// Sends the files to the node's folder, or to a new folder below it whose name the user gives.
// Nothing is sent when the node has no folder, the file list is empty or the name is not given.
void TZOLVAudioLibraryFileDataView::DropFilesOnNode(TZOLVMediaGridDataTreeNode* node, bool toNewFolder,
                                                    const std::vector<UnicodeString>& files, bool move) {
    UnicodeString target = NodeFolder(node);
    if (target.empty() || files.empty()) return;
    if (toNewFolder) {
        UnicodeString name;
        if (!AskFolderName || !AskFolderName(name)) return;
        // One folder below the node, never a way out of it.
        name = WideFixupFileName(name);
        // A slash would make more than one level, so "a/b" becomes "a_b". The names "." and ".."
        // are refused below because they would lead to the node itself or to its parent.
        std::replace(name.begin(), name.end(), u'/', u'_');
        if (name.empty() || name == u"." || name == u"..") return;
        target += name + u"/";
    }
    if (SendFiles) SendFiles(target, files, move);
}

UnicodeString TZOLVAudioLibraryFileDataView::GetDropHint(TZOLVMediaGridDataTreeNode* node, TShiftState shift,
                                                         bool toNewFolder) {
    if (!node) return {};
    // Either Shift or Alt turns the hint from adding to moving. It only chooses the text; the drop
    // itself gets its own move flag.
    const bool move = shift.Contains(ssShift) || shift.Contains(ssAlt);
    const UnicodeString target = TZOLVMediaGridTree::FolderDropTarget(node->GetDisplayText(), toNewFolder);
    return Format(Localizations()->GetText(move ? mgtDropMove : mgtDropAdd), {target});
}

bool TZOLVAudioLibraryFileDataView::CanDropOnNode(TZOLVMediaGridDataTreeNode* node, bool& allowNewFolder) {
    allowNewFolder = node != nullptr;
    return node != nullptr;
}

UnicodeString TZOLVAudioLibraryGrouppedDataView::GetName() {
    return filter_ ? filter_->Caption : UnicodeString();
}

// The library is not needed: the grouped condition rests on column values and the initial alone.
TZOLVAudioLibraryCondition
TZOLVAudioLibraryGrouppedDataView::GetCondition(TZOLVAudioLibrary*, const TZOLVMediaGridAlphabeticItem* alpha,
                                                const TZOLVAudioLibraryTreePath& path,
                                                const TZOLVMediaGridGroupFilterData* columns) {
    return TZOLVAudioLibraryDataControllerQueryBuilder::QueryGroupCondition(path, alpha, columns);
}

TZOLVAudioLibraryQuery
TZOLVAudioLibraryGrouppedDataView::GetGroupsQuery(const TZOLVMediaGridGroupFilterData* columns) {
    return TZOLVAudioLibraryDataControllerQueryBuilder::QueryGroups(columns);
}

// Adds the nodes for every combination of group values. Each row is walked column by column, with
// column i giving the nodes at depth i.
void TZOLVAudioLibraryGrouppedDataView::PopulateTree(TZOLVAudioLibrary* library,
                                                     const TZOLVMediaGridGroupFilterData* columns,
                                                     TZOLVMediaGridDataTreeNode* root) {
    if (!library || !root || !columns || columns->Count() == 0) return;
    const TZOLVAudioLibraryQuery query = GetGroupsQuery(columns);
    std::unique_ptr<TZOLVAudioLibraryTable> rows;
    if (query.IsEmpty() || !library->Exec(query, rows)) return;
    const UnicodeString none = Localizations()->GetText(mgtNone);
    do {
        // Holds the nodes the current row has reached so far. It can be more than one because a
        // value with several parts branches: the genre "Rock/Jazz" with the album "X" puts "X"
        // under both "Rock" and "Jazz".
        std::vector<TZOLVMediaGridDataTreeNode*> level{root};
        for (Integer i = 0; i < columns->Count() && !level.empty(); ++i) {
            TZOLVMediaGridDataColumn* column = columns->Column(i);
            UnicodeString text, key;
            column->GetGroupValue(rows.get(), text, key);
            std::vector<std::pair<UnicodeString, UnicodeString>> groups;
            if (key.find(u'/') == UnicodeString::npos) {
                groups.emplace_back(key, text);
            } else {
                const std::vector<UnicodeString> keys = SplitAt(key, u'/');
                std::vector<UnicodeString> texts = SplitAt(text, u'/');
                // Keys and texts are paired by position, so the texts are filled up with empty
                // ones when there are fewer of them. Empty keys are skipped only after pairing,
                // which keeps the later pairs aligned.
                texts.resize(std::max(texts.size(), keys.size()));
                for (std::size_t k = 0; k < keys.size(); ++k)
                    if (!keys[k].empty()) groups.emplace_back(keys[k], texts[k]);
            }
            std::vector<TZOLVMediaGridDataTreeNode*> next;
            for (TZOLVMediaGridDataTreeNode* parent : level)
                for (const auto& [k, t] : groups) {
                    // The "none" caption is used only when both key and text are empty. The key
                    // itself stays empty, so the caption's language does not affect the grouping.
                    TZOLVMediaGridDataTreeNode* node =
                        parent->FindOrAddChild(k, k.empty() && t.empty() ? none : t);
                    // Records which column the key belongs to. All nodes at one depth come from
                    // the same column, so setting it again on a node found before changes nothing.
                    node->ColumnID = column->FieldName;
                    next.push_back(node);
                }
            // When a value had no usable part, the level is now empty and the row's remaining
            // columns are skipped.
            level = std::move(next);
        }
    } while (rows->NextRecord());
}

// --- The list -------------------------------------------------------------------------------------

TZOLVAudioLibraryFileDataView* TZOLVAudioLibraryDataViewList::AddFileView() {
    auto view = std::make_unique<TZOLVAudioLibraryFileDataView>();
    TZOLVAudioLibraryFileDataView* result = view.get();
    views_.push_back(std::move(view));
    Changed();
    return result;
}

TZOLVAudioLibraryDataUserView*
TZOLVAudioLibraryDataViewList::AddUserView(std::unique_ptr<TZOLVAudioLibraryGroupFilter> filter) {
    auto view = std::make_unique<TZOLVAudioLibraryDataUserView>(std::move(filter));
    TZOLVAudioLibraryDataUserView* result = view.get();
    views_.push_back(std::move(view));
    Changed();
    return result;
}

// Compares without regard to case and returns the first match, so of two views with the same name
// only the earlier can be found. The name depends on captions and language.
TZOLVAudioLibraryDataView* TZOLVAudioLibraryDataViewList::FindByName(const UnicodeString& name) const {
    for (const auto& view : views_)
        if (rtl::SameText(view->GetName(), name)) return view.get();
    return nullptr;
}

// Views without a filter or without fields are passed over. Among the default views "sAlbumArtist"
// finds the second one, not the date or genre views that hold the field further down.
TZOLVAudioLibraryDataView*
TZOLVAudioLibraryDataViewList::FindByLeadingField(const UnicodeString& field) const {
    for (const auto& view : views_)
        if (TZOLVAudioLibraryGroupFilter* filter = view->GetFilter();
            filter && !filter->Fields.empty() && rtl::SameText(filter->Fields.front(), field))
            return view.get();
    return nullptr;
}

void TZOLVAudioLibraryDataViewList::RemoveUserViews() {
    bool changed = false;
    // Runs from the back so that an erase does not shift entries still to be visited, and reports
    // one change for the whole removal.
    for (std::size_t i = views_.size(); i-- > 0;)
        if (views_[i]->UserView) {
            views_.erase(views_.begin() + std::ptrdiff_t(i));
            changed = true;
        }
    if (changed) Changed();
}

void TZOLVAudioLibraryDataViewList::Remove(TZOLVAudioLibraryDataView* view) {
    const Integer i = IndexOf(view);
    if (i < 0) return;
    // This destroys the view, so pointers to it are invalid from here on, and Changed is called
    // only afterwards.
    views_.erase(views_.begin() + i);
    Changed();
}

TZOLVAudioLibraryDataView* TZOLVAudioLibraryDataViewList::Item(Integer index) const {
    return index >= 0 && index < Count() ? views_[std::size_t(index)].get() : nullptr;
}

// Compares addresses and never reads the view, so null or an unknown pointer simply gives -1.
Integer TZOLVAudioLibraryDataViewList::IndexOf(const TZOLVAudioLibraryDataView* view) const {
    for (std::size_t i = 0; i < views_.size(); ++i)
        if (views_[i].get() == view) return Integer(i);
    return -1;
}

// Replaces the user views with those in the bytes. The old ones go first, so a wrong signature or
// a short header leaves no user views.
void TZOLVAudioLibraryDataViewList::LoadFromBytes(const std::string& bytes) {
    RemoveUserViews();
    TBytesStream stream(TBytes(bytes.begin(), bytes.end()));
    UnicodeString signature;
    if (!ReadLengthString(stream, signature) || !rtl::SameText(signature, Signature) || Left(stream) < 4)
        return;
    Byte b[4];
    stream.ReadBuffer(b, 4);
    // The count is signed, so a negative one reads no records.
    const std::int32_t count = std::int32_t(LE32(b));
    // Each record takes at least 18 bytes: a huge count ends where the data does.
    for (std::int32_t i = 0; i < count && Left(stream) > 0; ++i) {
        auto filter = std::make_unique<TZOLVAudioLibraryGroupFilter>();
        // A damaged record ends the loading, since the start of the next one is not known. The
        // records read before it are kept.
        if (!filter->LoadFromStream(stream)) break;
        AddUserView(std::move(filter));
    }
}

void TZOLVAudioLibraryDataViewList::LoadFromFile(const UnicodeString& fileName) {
    // Done before the file is looked at, so a missing, empty, oversized or unreadable file also
    // ends with no user views. The second removal in LoadFromBytes then finds nothing and reports
    // nothing.
    RemoveUserViews();
    if (!WideFileExists(fileName)) return;
    const Int64 size = WideFileSize(fileName);
    if (size <= 0 || size > kMaxViewsFileSize) return;
    TMemoryStream stream;
    try {
        stream.LoadFromFile(fileName);
    } catch (const Exception&) {
        return;
    }
    const auto* p = static_cast<const char*>(stream.Memory());
    LoadFromBytes(std::string(p, p + stream.Size()));
}

std::string TZOLVAudioLibraryDataViewList::SaveToBytes() const {
    TMemoryStream stream;
    WriteLengthString(stream, Signature);
    const Byte zero[4] = {0, 0, 0, 0};
    // Keeps room for the count, which is known only after the views have been written. Views
    // without a filter are neither written nor counted.
    stream.WriteBuffer(zero, 4);
    std::uint32_t count = 0;
    for (const auto& view : views_)
        if (view->UserView && view->GetFilter()) {
            view->GetFilter()->SaveToStream(stream);
            ++count;
        }
    std::string bytes(static_cast<const char*>(stream.Memory()),
                      static_cast<const char*>(stream.Memory()) + stream.Size());
    // The count lies right behind the signature: 2 bytes of length plus 16 characters of 2 bytes
    // make 34. A Signature of another length would need another offset here.
    PutLE32(bytes, 34, count);
    return bytes;
}

bool TZOLVAudioLibraryDataViewList::SaveToFile(const UnicodeString& fileName) const {
    return win::AtomicReplaceFile(fileName, SaveToBytes()) != 0;
}

// Adds the four standard groupings, each listing its fields from the outermost level inwards.
// Their captions come from the table, so its columns should be in place before this is called.
void TZOLVAudioLibraryDataViewList::AddDefaultViews(TZOLVMediaGridTable* table) {
    struct TDefault {
        std::vector<UnicodeString> fields;
        const char16_t* icon;
    };
    const TDefault defaults[] = {
        {{u"sAlbum"}, u"MEDIAGRID_GRP_ALBUM"},
        {{u"sAlbumArtist", u"sAlbum"}, u"MEDIAGRID_GRP_ARTIST"},
        {{u"sDate", u"sAlbumArtist", u"sAlbum"}, u"MEDIAGRID_GRP_DATE"},
        {{u"sGenre", u"sAlbumArtist", u"sAlbum"}, u"MEDIAGRID_GRP_GENRE"},
    };
    for (const TDefault& d : defaults) {
        auto filter = std::make_unique<TZOLVAudioLibraryGroupFilter>();
        filter->Fields = d.fields;
        filter->UpdateCaption(table);
        filter->SetIconData(AudioLibResourceBitmapFile(d.icon));
        AddUserView(std::move(filter));
    }
}

// Chooses the levels for a grouping that starts with the given field, without naming a field
// twice. "sGenre" gives sGenre, sAlbumArtist, sAlbum; "sArtist" gives sArtist, sAlbum, because a
// second artist level is left out; "sAlbum" gives sAlbum, sAlbumArtist.
std::vector<UnicodeString> AudioLibFieldsForColumn(const UnicodeString& field) {
    std::vector<UnicodeString> fields{field};
    if (!rtl::SameText(field, u"sArtist") && !rtl::SameText(field, u"sAlbumArtist"))
        fields.push_back(u"sAlbumArtist");
    if (!rtl::SameText(field, u"sAlbum")) fields.push_back(u"sAlbum");
    return fields;
}
