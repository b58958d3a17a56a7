#pragma once
// The media grid's shared texts: one process-wide registry that the group tree, the track table,
// its footer and the data controller read their captions from, reloaded from the language file
// and announced to its listeners.
//
// Threading story: main thread only.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Types.h"

#include <vector>

class TVUXIniFile;

// Told after every reload of the texts.
struct IZOLVMediaGridLocalization : IUnknown {
    ZOLV_INTERFACE(IZOLVMediaGridLocalization, "{4E0B7C12-9A3D-4F58-B1E6-2C7D8A90F341}")
    virtual void Localize() = 0;

protected:
    ~IZOLVMediaGridLocalization() = default;
};

// The common texts by index.
enum TZOLVMediaGridText : Integer {
    mgtApply = 0,            // "Apply" (filter popup button)
    mgtCancel = 1,           // "Cancel" (filter popup button)
    mgtValues = 2,           // "Values" (filter popup column caption)
    mgtNone = 3,             // "< none >" (text of an empty group)
    mgtShowAll = 4,          // "(Show All)" (first node of the group tree)
    mgtRemoveAllFilters = 5, // "Remove All Filters" (footer button of the track table)
    mgtDropAdd = 6,          // "Add to \"%s\"" (drop hint)
    mgtDropMove = 7,         // "Move to \"%s\"" (drop hint)
};

class TZOLVMediaGridLocalizations {
public:
    static constexpr Integer TextCount = 8;
    static constexpr Integer DateTextCount = 8;

    TZOLVMediaGridLocalizations();

    // Reads the eight common texts (sections "MSG" and the grid section, keys as documented at
    // TZOLVMediaGridText) and the eight date texts (keys "0" to "7" of the grid section, empty by
    // default), then tells every listener in the order they were added.
    void Load(TVUXIniFile* ini, const UnicodeString& gridSection);
    // Listeners are not owned: each removes itself before it goes.
    void AddListener(IZOLVMediaGridLocalization* listener);
    void RemoveListener(IZOLVMediaGridLocalization* listener);
    // Empty outside the range.
    const UnicodeString& GetText(Integer index) const;
    const UnicodeString& GetDateText(Integer index) const;

private:
    UnicodeString texts_[TextCount];
    UnicodeString dateTexts_[DateTextCount];
    std::vector<IZOLVMediaGridLocalization*> listeners_;
};

// The registry, made on first use and freed with its unit.
TZOLVMediaGridLocalizations* Localizations();
