/*
 * Keeps one registry of display texts that starts with built-in English texts and can be reloaded
 * from a language file. Load replaces the texts and then tells the listeners, which fetch what
 * they need through GetText and GetDateText. The registry holds plain pointers to listeners, so
 * each must be removed before it is destroyed.
 */
#include "tools/library/mediagrid/ZOLVMediaGridLocalization.h"

#include "platform/rtl/ModuleInit.h"
#include "runtime/foundation/VUX.INI.h"

#include <algorithm>
#include <memory>

namespace {

// Where one text is found: its section (the caller's grid section or MSG), its key, and the text
// used when the key is missing.
struct TMediaGridTextPlace {
    bool gridSection;
    const char16_t* key;
    const char16_t* fallback;
};

// The position is the TZOLVMediaGridText value, so entry 2 is mgtValues. A new text must take the
// same place in both.
constexpr TMediaGridTextPlace kMediaGridTexts[TZOLVMediaGridLocalizations::TextCount] = {
    {false, u"69", u"Apply"},        {false, u"70", u"Cancel"},        {true, u"L4", u"Values"},
    {false, u"112", u"< none >"},    {false, u"35", u"(Show All)"},    {true, u"L1", u"Remove All Filters"},
    {true, u"L2", u"Add to \"%s\""}, {true, u"L3", u"Move to \"%s\""},
};

std::unique_ptr<TZOLVMediaGridLocalizations> gMediaGridLocalizations;
const UnicodeString gMediaGridNoText;

} // namespace

TZOLVMediaGridLocalizations::TZOLVMediaGridLocalizations() {
    for (Integer i = 0; i < TextCount; ++i)
        texts_[i] = kMediaGridTexts[i].fallback;
}

void TZOLVMediaGridLocalizations::Load(TVUXIniFile* ini, const UnicodeString& gridSection) {
    for (Integer i = 0; i < TextCount; ++i) {
        const TMediaGridTextPlace& place = kMediaGridTexts[i];
        texts_[i] = ini ? ini->ReadString(place.gridSection ? gridSection : UnicodeString(u"MSG"), place.key,
                                          place.fallback)
                        : UnicodeString(place.fallback);
    }
    // With no file the date texts become empty, while the common texts above fall back to English.
    for (Integer i = 0; i < DateTextCount; ++i)
        dateTexts_[i] = ini ? ini->ReadString(gridSection, IntToStr(i), UnicodeString()) : UnicodeString();
    // A listener may remove itself (or add another) while it is told.
    const std::vector<IZOLVMediaGridLocalization*> listeners = listeners_;
    // Looping over the copy keeps the iteration valid. The search in the live list skips a
    // listener removed by an earlier one, and one added meanwhile waits for the next Load.
    for (IZOLVMediaGridLocalization* listener : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
            listener->Localize();
}

// Null and repeated listeners are ignored, so one Load tells each listener once.
void TZOLVMediaGridLocalizations::AddListener(IZOLVMediaGridLocalization* listener) {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void TZOLVMediaGridLocalizations::RemoveListener(IZOLVMediaGridLocalization* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

const UnicodeString& TZOLVMediaGridLocalizations::GetText(Integer index) const {
    return index >= 0 && index < TextCount ? texts_[index] : gMediaGridNoText;
}

const UnicodeString& TZOLVMediaGridLocalizations::GetDateText(Integer index) const {
    return index >= 0 && index < DateTextCount ? dateTexts_[index] : gMediaGridNoText;
}

TZOLVMediaGridLocalizations* Localizations() {
    if (!gMediaGridLocalizations) gMediaGridLocalizations = std::make_unique<TZOLVMediaGridLocalizations>();
    return gMediaGridLocalizations.get();
}

// A call to Localizations after this would make a new registry with the built-in texts and no
// listeners.
RTL_REGISTER_UNIT("ZOLV3lib.MediaGrid", 100, "ZOLVMediaGridLocalization", nullptr,
                  [] { gMediaGridLocalizations.reset(); });
