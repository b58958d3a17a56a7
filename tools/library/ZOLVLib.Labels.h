#pragma once
// The labels of the selected tracks: which labels they carry, which to give to all of them, and
// new, renamed and deleted labels. Every change is collected here and written to the engine only
// on Save (the dialog's OK), in one transaction; a label that has no ID by then stops the save
// before any statement runs.
//
// Threading story: main thread only.

#include "platform/rtl/Types.h"

#include <memory>
#include <utility>
#include <vector>

class TZOLVAudioLibrary;

// The labels of one selected track.
struct TZOLVLibFileLabelsInfo {
    Int64 ID = 0;
    // Names with their label IDs (-1 for a label made in the dialog).
    std::vector<std::pair<UnicodeString, Int64>> Labels;
    bool Has(const UnicodeString& name) const;
};

class TZOLVLibFileLabelsInfoList {
public:
    // The tracks of those record IDs that the library holds, with their labels.
    void Load(TZOLVAudioLibrary* library, const std::vector<Int64>& ids);
    void RemoveLabel(const UnicodeString& name);
    void RenameLabel(const UnicodeString& oldName, const UnicodeString& newName);
    // The tracks that have it.
    Integer UsageCount(const UnicodeString& name) const;
    // Every label of any track, once, in natural order.
    std::vector<std::pair<UnicodeString, Int64>> AllLabels() const;
    Integer Count() const { return Integer(files_.size()); }
    std::vector<Int64> IDs() const;
    std::vector<TZOLVLibFileLabelsInfo>& Files() { return files_; }

private:
    std::vector<TZOLVLibFileLabelsInfo> files_;
};

// What the labels dialog edits: the assigned list (usage = the tracks that will carry the
// label; the track count means set to all) and the available one.
class TZOLVLibLabelsEditor {
public:
    struct TItem {
        UnicodeString Name;
        Integer Usage = -1;
    };

    void Load(TZOLVAudioLibrary* library, const std::vector<Int64>& ids);
    // Not empty and in neither list (ignoring case).
    bool IsValidName(const UnicodeString& name) const;

    // Available labels into the assigned list, set to all tracks.
    void Assign(const std::vector<UnicodeString>& names);
    // Assigned labels back to the available list.
    void Unset(const std::vector<UnicodeString>& names);
    void SetToAll(const std::vector<UnicodeString>& names);
    bool SetToAllIsSet(const std::vector<UnicodeString>& names) const;
    bool SetToAllCanUndo(const std::vector<UnicodeString>& names) const;
    void SetToAllUndo(const std::vector<UnicodeString>& names);
    // A new label in the available list; false when the name is not valid.
    bool AddLabel(const UnicodeString& name);
    // The edit of the assigned list: the label (made when new) assigned by name.
    bool AssignByName(const UnicodeString& name);
    // The answer trimmed; an answer that is not valid gets the smallest number from 1 that makes
    // it valid. False (nothing changed) for an empty answer. The new name in newName.
    bool Rename(const UnicodeString& name, const UnicodeString& answer, UnicodeString* newName = nullptr);
    void Remove(const std::vector<UnicodeString>& names);

    // The engine's changes, in one transaction; false with the message when a label has no ID
    // (nothing is then written).
    bool Save(TZOLVAudioLibrary* library, UnicodeString& error);

    const std::vector<TItem>& Assigned() const { return assigned_; }
    // Sorted by name, rebuilt after every change.
    const std::vector<TItem>& Available() const { return available_; }
    Integer TrackCount() const { return files_.Count(); }
    const TZOLVLibFileLabelsInfoList& Files() const { return files_; }

private:
    void RebuildAvailable();
    TItem* FindAssigned(const UnicodeString& name);
    const TItem* FindAssigned(const UnicodeString& name) const;
    Int64 IDOf(const UnicodeString& name) const;

    TZOLVLibFileLabelsInfoList files_;
    // Every label: name and ID (-1 for a new one).
    std::vector<std::pair<UnicodeString, Int64>> all_;
    std::vector<TItem> assigned_;
    std::vector<TItem> available_;
    std::vector<Int64> deletions_;
    // New name and ID.
    std::vector<std::pair<UnicodeString, Int64>> renames_;
};
