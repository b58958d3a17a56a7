/*
 * Keeps recent entries in one string list, newest at index 0, and trims, prunes, loads and saves
 * it. Add and ConfigLoad hold it to the capacity; the subclasses decide through IsValid which
 * entries Validate drops, and BuildMenu validates before it hands out items. Changes made here end
 * in Changed, which fires OnChange.
 */
#include "runtime/audioinfo/NUQ.Types.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"

#include <algorithm>
#include <mutex>

// ---- TZOLVCustomRecentList ----

TZOLVCustomRecentList::TZOLVCustomRecentList(Integer capacity) : capacity_(std::max(capacity, 0)) {
    // Linux file names differ by case.
    items_.IgnoreCase = false;
}

TZOLVCustomRecentList::~TZOLVCustomRecentList() = default;

void TZOLVCustomRecentList::Changed() {
    CallNotifyEvent(this, OnChange);
}

void TZOLVCustomRecentList::Add(const UnicodeString& text) {
    items_.Remove(text);
    items_.Insert(0, text);
    // The insert adds one entry, so one delete is enough; with capacity 0 the new entry goes out
    // again at once.
    if (items_.Count() > capacity_) items_.Delete(items_.Count() - 1);
    Changed();
}

void TZOLVCustomRecentList::Validate() {
    bool deleted = false;
    // Backwards, so a delete does not shift the entries still to be checked.
    for (Integer i = items_.Count() - 1; i >= 0; --i)
        if (!IsValid(items_.GetString(i))) {
            items_.Delete(i);
            deleted = true;
        }
    if (deleted) Changed();
}

void TZOLVCustomRecentList::BuildMenu(const TZOLVRecentListMenuItemProc& addItem, NativeInt tag,
                                      const TNotifyEvent& onClick) {
    Validate();
    if (!addItem) return;
    for (Integer i = 0; i < items_.Count(); ++i)
        addItem(items_.GetString(i), items_.GetString(i), tag, onClick);
}

void TZOLVCustomRecentList::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section) {
    if (!ini) return;
    TVUXStringList lines;
    lines.SetText(ini->GetSectionData(section));
    items_.Clear();
    for (Integer i = 0; i < lines.Count() && items_.Count() < capacity_; ++i) {
        const UnicodeString& line = lines.GetString(i);
        // Of equal lines the first, most recent one stays. IsValid is not asked here but at the
        // next Validate.
        if (!line.empty() && items_.IndexOf(line) < 0) items_.Add(line);
    }
    Changed();
}

void TZOLVCustomRecentList::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const {
    if (ini) ini->SetSectionData(section, items_.GetText());
}

UnicodeString TZOLVCustomRecentList::GetLastAdded() const {
    return items_.GetString(0);
}

bool TZOLVRecentFileList::IsValid(const UnicodeString& text) const {
    return WideFileExists(text);
}

void TZOLVRecentPathList::Add(const UnicodeString& text) {
    // With the delimiter added first, /music and /music/ become one entry.
    TZOLVCustomRecentList::Add(WideIncludeTrailingPathDelimiter(text));
}

bool TZOLVRecentPathList::IsValid(const UnicodeString& text) const {
    return WideDirectoryExists(text);
}
