/*
 * Holds the labels of a chosen set of library files in memory, lets an editor change them, and
 * writes the result back in one transaction. Load takes each file's label IDs from its sLabels
 * text and splits the library's labels into an assigned list, with the number of files using each,
 * and an available list. Edits change only these lists and the queued deletions and renames; the
 * library stays as it was until Save. Names are the key throughout and compare without regard to
 * case. The full list of names and IDs feeds the available list, which has to be rebuilt after a
 * change to either the full or the assigned list.
 */
#include "tools/library/ZOLVLib.Labels.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

#include <algorithm>

namespace {

bool Same(const UnicodeString& a, const UnicodeString& b) {
    return rtl::SameText(a, b);
}

bool Contains(const std::vector<UnicodeString>& names, const UnicodeString& name) {
    return std::any_of(names.begin(), names.end(), [&](const UnicodeString& n) { return Same(n, name); });
}

// Control characters such as tabs go as well, since everything up to the space character counts as
// blank. A text of blanks alone comes back empty, because the first loop then runs to the end.
UnicodeString TrimText(const UnicodeString& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ')
        ++b;
    while (e > b && s[e - 1] <= u' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

bool TZOLVLibFileLabelsInfo::Has(const UnicodeString& name) const {
    return std::any_of(Labels.begin(), Labels.end(), [&](const auto& l) { return Same(l.first, name); });
}

// The list is emptied first, so a null library, no IDs or a failed query leaves it empty. Only
// files the query returns get an entry, so there may be fewer than the IDs asked for.
void TZOLVLibFileLabelsInfoList::Load(TZOLVAudioLibrary* library, const std::vector<Int64>& ids) {
    files_.clear();
    if (!library || ids.empty()) return;
    std::unique_ptr<TZOLVAudioLibraryTable> rows;
    if (!library->Exec(TZOLVAudioLibraryQueryBuilder::Select(
                           {u"ID", u"sLabels"}, TZOLVAudioLibraryQueryBuilder::QueryConditionByID(ids)),
                       rows))
        return;
    do {
        TZOLVLibFileLabelsInfo file;
        file.ID = rows->ReadID();
        const UnicodeString labels = rows->ReadStrOrEmpty(u"sLabels");
        std::size_t from = 0;
        // Splits at each slash. "/3/12/" gives an empty piece, then 3 and 12, and ends when the
        // position passes the last slash; empty pieces, text that is no number and IDs below 1 are
        // passed over.
        while (from < labels.size()) {
            std::size_t to = labels.find(u'/', from);
            if (to == UnicodeString::npos) to = labels.size();
            Int64 id = 0;
            if (TryStrToInt64(labels.substr(from, to - from), id) && id > 0) {
                const UnicodeString name = library->GetLabelNameByID(id);
                // An ID without a name is left out, and of two IDs with the same name only the
                // first is kept, so a file holds a name once.
                if (!name.empty() && !file.Has(name)) file.Labels.emplace_back(name, id);
            }
            from = to + 1;
        }
        files_.push_back(std::move(file));
    } while (rows->NextRecord());
}

void TZOLVLibFileLabelsInfoList::RemoveLabel(const UnicodeString& name) {
    for (TZOLVLibFileLabelsInfo& file : files_)
        file.Labels.erase(std::remove_if(file.Labels.begin(), file.Labels.end(),
                                         [&](const auto& l) { return Same(l.first, name); }),
                          file.Labels.end());
}

void TZOLVLibFileLabelsInfoList::RenameLabel(const UnicodeString& oldName, const UnicodeString& newName) {
    for (TZOLVLibFileLabelsInfo& file : files_)
        for (auto& label : file.Labels)
            if (Same(label.first, oldName)) label.first = newName;
}

Integer TZOLVLibFileLabelsInfoList::UsageCount(const UnicodeString& name) const {
    return Integer(std::count_if(files_.begin(), files_.end(), [&](const auto& f) { return f.Has(name); }));
}

// A label carried by several files appears once, with the spelling and ID of the first file that
// has it.
std::vector<std::pair<UnicodeString, Int64>> TZOLVLibFileLabelsInfoList::AllLabels() const {
    std::vector<std::pair<UnicodeString, Int64>> all;
    for (const TZOLVLibFileLabelsInfo& file : files_)
        for (const auto& label : file.Labels)
            if (std::none_of(all.begin(), all.end(),
                             [&](const auto& l) { return Same(l.first, label.first); }))
                all.push_back(label);
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return rtl::LogicalCompare(a.first, b.first) < 0; });
    return all;
}

std::vector<Int64> TZOLVLibFileLabelsInfoList::IDs() const {
    std::vector<Int64> ids;
    for (const TZOLVLibFileLabelsInfo& file : files_)
        ids.push_back(file.ID);
    return ids;
}

// --- Editor ---------------------------------------------------------------------------------------

void TZOLVLibLabelsEditor::Load(TZOLVAudioLibrary* library, const std::vector<Int64>& ids) {
    files_.Load(library, ids);
    all_.clear();
    assigned_.clear();
    deletions_.clear();
    renames_.clear();
    if (library)
        for (Integer i = 0; i < library->GetLabelCount(); ++i)
            all_.emplace_back(library->GetLabelName(i), library->GetLabelID(i));
    // The usage starts as the number of files that have the label: 3 of 5 loaded files gives 3, a
    // partial assignment.
    for (const auto& label : files_.AllLabels())
        assigned_.push_back({label.first, files_.UsageCount(label.first)});
    RebuildAvailable();
}

TZOLVLibLabelsEditor::TItem* TZOLVLibLabelsEditor::FindAssigned(const UnicodeString& name) {
    for (TItem& item : assigned_)
        if (Same(item.Name, name)) return &item;
    return nullptr;
}

const TZOLVLibLabelsEditor::TItem* TZOLVLibLabelsEditor::FindAssigned(const UnicodeString& name) const {
    return const_cast<TZOLVLibLabelsEditor*>(this)->FindAssigned(name);
}

// Three kinds of result: above 0 for a label the library has, -1 for one added here and not yet
// saved, 0 for an unknown name.
Int64 TZOLVLibLabelsEditor::IDOf(const UnicodeString& name) const {
    for (const auto& label : all_)
        if (Same(label.first, name)) return label.second;
    return 0;
}

// Available means known but not assigned. The usage of -1 marks an item that has no count.
void TZOLVLibLabelsEditor::RebuildAvailable() {
    available_.clear();
    for (const auto& label : all_)
        if (!FindAssigned(label.first)) available_.push_back({label.first, -1});
    std::sort(available_.begin(), available_.end(),
              [](const TItem& a, const TItem& b) { return rtl::LogicalCompare(a.Name, b.Name) < 0; });
}

bool TZOLVLibLabelsEditor::IsValidName(const UnicodeString& name) const {
    if (name.empty() || FindAssigned(name)) return false;
    return std::none_of(available_.begin(), available_.end(),
                        [&](const TItem& i) { return Same(i.Name, name); });
}

// A label made here passes the check too, as its ID of -1 is not 0. The label is also entered in
// each file's own list, so its usage count there equals the number of files and there is nothing
// for SetToAllUndo to go back to.
void TZOLVLibLabelsEditor::Assign(const std::vector<UnicodeString>& names) {
    if (files_.Count() == 0) return;
    for (const UnicodeString& name : names) {
        if (FindAssigned(name) || !IDOf(name)) continue;
        for (TZOLVLibFileLabelsInfo& file : files_.Files())
            if (!file.Has(name)) file.Labels.emplace_back(name, IDOf(name));
        assigned_.push_back({name, files_.Count()});
    }
    std::sort(assigned_.begin(), assigned_.end(),
              [](const TItem& a, const TItem& b) { return rtl::LogicalCompare(a.Name, b.Name) < 0; });
    RebuildAvailable();
}

// The files' own lists keep the label; its move to the available list is what makes Save take it
// off the files.
void TZOLVLibLabelsEditor::Unset(const std::vector<UnicodeString>& names) {
    assigned_.erase(std::remove_if(assigned_.begin(), assigned_.end(),
                                   [&](const TItem& i) { return Contains(names, i.Name); }),
                    assigned_.end());
    RebuildAvailable();
}

// Only the item's usage is raised. The files' own lists stay as they are, because SetToAllUndo
// gets the earlier count from them.
void TZOLVLibLabelsEditor::SetToAll(const std::vector<UnicodeString>& names) {
    for (const UnicodeString& name : names)
        if (TItem* item = FindAssigned(name)) item->Usage = files_.Count();
}

bool TZOLVLibLabelsEditor::SetToAllIsSet(const std::vector<UnicodeString>& names) const {
    return std::any_of(names.begin(), names.end(), [&](const UnicodeString& n) {
        const TItem* item = FindAssigned(n);
        return item && (item->Usage < 0 || item->Usage == files_.Count());
    });
}

// With 5 files of which 3 have the label, SetToAll raises the usage from 3 to 5 and this holds, as
// 3 < 5; the undo puts 3 back. A label that every file had from the start has nothing to undo.
bool TZOLVLibLabelsEditor::SetToAllCanUndo(const std::vector<UnicodeString>& names) const {
    return std::any_of(names.begin(), names.end(), [&](const UnicodeString& n) {
        const TItem* item = FindAssigned(n);
        return item && item->Usage == files_.Count() && files_.UsageCount(n) < item->Usage;
    });
}

void TZOLVLibLabelsEditor::SetToAllUndo(const std::vector<UnicodeString>& names) {
    for (const UnicodeString& name : names)
        if (SetToAllCanUndo({name})) FindAssigned(name)->Usage = files_.UsageCount(name);
}

bool TZOLVLibLabelsEditor::AddLabel(const UnicodeString& name) {
    if (!IsValidName(name)) return false;
    // The -1 stands in until Save asks the library for a real ID.
    all_.emplace_back(name, -1);
    RebuildAvailable();
    return true;
}

bool TZOLVLibLabelsEditor::AssignByName(const UnicodeString& name) {
    if (name.empty() || FindAssigned(name)) return false;
    const bool known =
        std::any_of(available_.begin(), available_.end(), [&](const TItem& i) { return Same(i.Name, name); });
    if (!known && !AddLabel(name)) return false;
    // The available item's own spelling.
    UnicodeString exact = name;
    for (const TItem& item : available_)
        if (Same(item.Name, name)) exact = item.Name;
    Assign({exact});
    return true;
}

bool TZOLVLibLabelsEditor::Rename(const UnicodeString& name, const UnicodeString& answer,
                                  UnicodeString* newName) {
    UnicodeString to = TrimText(answer);
    if (to.empty()) return false;
    // A taken name gets the first free number: with "Jazz" and "Jazz1" present, the answer "Jazz"
    // becomes "Jazz2".
    if (!IsValidName(to)) {
        for (Integer n = 1;; ++n)
            if (IsValidName(to + IntToStr(n))) {
                to += IntToStr(n);
                break;
            }
    }
    // Looked up before the full list is changed below, since the old name finds nothing
    // afterwards.
    const Int64 id = IDOf(name);
    // Only a label the library already has needs a queued rename, one per ID with the latest name
    // winning. A label still at -1 is simply created under its new name by Save.
    if (id > 0) {
        deletions_.erase(std::remove(deletions_.begin(), deletions_.end(), id), deletions_.end());
        renames_.erase(
            std::remove_if(renames_.begin(), renames_.end(), [&](const auto& r) { return r.second == id; }),
            renames_.end());
        renames_.emplace_back(to, id);
    }
    files_.RenameLabel(name, to);
    for (auto& label : all_)
        if (Same(label.first, name)) label.first = to;
    if (TItem* item = FindAssigned(name)) item->Name = to;
    RebuildAvailable();
    if (newName) *newName = to;
    return true;
}

void TZOLVLibLabelsEditor::Remove(const std::vector<UnicodeString>& names) {
    for (const UnicodeString& name : names) {
        // Taken before the entry is erased. A name given twice yields 0 the second time and queues
        // nothing more.
        const Int64 id = IDOf(name);
        all_.erase(
            std::remove_if(all_.begin(), all_.end(), [&](const auto& l) { return Same(l.first, name); }),
            all_.end());
        files_.RemoveLabel(name);
        // A queued rename is dropped so that Save does not rename a label it has just deleted. A
        // label that was never saved leaves no trace.
        if (id > 0) {
            renames_.erase(std::remove_if(renames_.begin(), renames_.end(),
                                          [&](const auto& r) { return r.second == id; }),
                           renames_.end());
            if (std::find(deletions_.begin(), deletions_.end(), id) == deletions_.end())
                deletions_.push_back(id);
        }
    }
    assigned_.erase(std::remove_if(assigned_.begin(), assigned_.end(),
                                   [&](const TItem& i) { return Contains(names, i.Name); }),
                    assigned_.end());
    RebuildAvailable();
}

// False with an empty error means there was no library or the transaction did not end well; a text
// is set only for a label without a usable ID.
bool TZOLVLibLabelsEditor::Save(TZOLVAudioLibrary* library, UnicodeString& error) {
    error.clear();
    if (!library) return false;
    // Every label the lists name must have an ID or be made now: checked before any statement.
    for (const std::vector<TItem>* list : {&available_, &assigned_})
        for (const TItem& item : *list)
            if (IDOf(item.Name) == 0) {
                error = Format(u"Invalid ID for \"%s\" label", {item.Name});
                return false;
            }
    const std::vector<Int64> ids = files_.IDs();
    library->TransactionBegin();
    // Deletions come first, then renames, then new labels, because the editor lets a name freed by
    // one step be used again by a later one. After deleting "Live", a new "Live" may be added in
    // the same session.
    for (const Int64 id : deletions_)
        library->LabelDelete(id);
    for (const auto& [name, id] : renames_)
        library->LabelRename(id, name);
    bool made = true;
    // Runs before the files are updated, as the statements below need the real IDs that are filled
    // in here.
    for (auto& label : all_)
        if (label.second == -1) {
            label.second = library->LabelAdd(label.first);
            if (label.second <= 0) {
                error = Format(u"Invalid ID for \"%s\" label", {label.first});
                made = false;
                break;
            }
        }
    if (made && !ids.empty()) {
        // An available label is taken off all the files, including those it was unset from.
        for (const TItem& item : available_)
            library->Exec(TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(IDOf(item.Name), false, ids));
        // Only a label that covers all the files is written. One on 3 of 5 files is left alone, so
        // those 3 keep it and the other 2 do not gain it.
        for (const TItem& item : assigned_)
            if (item.Usage == files_.Count())
                library->Exec(
                    TZOLVAudioLibraryQueryBuilder::QueryModifyFileLabels(IDOf(item.Name), true, ids));
    }
    // A label that could not be made failed its statement: the end rolls everything back.
    const bool committed = library->TransactionEnd() && made;
    // Sent once the transaction has ended, whether or not it was committed; the early returns
    // above send nothing.
    CoreSend(FDataBaseNotifyLabelsChanged());
    return committed;
}
