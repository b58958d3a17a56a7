#pragma once
// The user-interface language. The current language file is one process-wide TVUXLocalization,
// an INI file loaded from the program's "Langs" folder. Forms, frames, menus, actions and
// services read their texts from it by section and key; numbered messages live in section
// "MSG"; a language switch notifies the listeners and every form.
//
// Language files (*.lng) are INI files: section "File" holds "Name", "Author", "LangId",
// "VersionId", "Icon" (hexadecimal bytes), "ANSICP" (the code page of ANSI text while the
// language is active; 0 or absent: the system's) and "Help"; section "MSG" the numbered
// messages (parts separated by "|"); one section per form or component root, keyed by component
// name (caption), name + ".h" (hint) and "i[0]", "i[1]"… (item lines). In every value read
// through the localization object "\n" (backslash, n) becomes CR LF.
//
// Threading: main thread only. Loading a file sends messages to forms; lookups do not lock.

#include "platform/rtl/Component.h"
#include "platform/win/WinTypes.h"
#include "runtime/foundation/VUX.INI.h"

#include <functional>
#include <vector>

class TIcon;
class TMemoryStream;
class TStrings;

// Sent to forms after a language change (WM_USER + 101).
constexpr UINT WM_LANGCHANGED = 1125;

struct IVUXLocalizationListener : IUnknown {
    ZOLV_INTERFACE(IVUXLocalizationListener, "{5B0F7B52-3C1B-4C8D-9D0E-6A1E2F3B4C71}")
    virtual void AfterLangChange() = 0;
    virtual void BeforeLangChange() = 0;
};

// A component that decides the section its children are found under (forms).
struct IVUXLocalizableComponentRoot : IUnknown {
    ZOLV_INTERFACE(IVUXLocalizableComponentRoot, "{9250A6D0-932D-4996-811F-4F8B0CC72DFE}")
    virtual UnicodeString GetLangSection() = 0;
};

// A component that localizes its own parts given its key path (section "." name); the
// components it owns are then not visited.
struct IVUXLocalizableComponent : IUnknown {
    ZOLV_INTERFACE(IVUXLocalizableComponent, "{5B0F7B52-3C1B-4C8D-9D0E-6A1E2F3B4C72}")
    virtual void Localize(const UnicodeString& path) = 0;
};

struct TVUXLocalizationInfo {
    UnicodeString Author;
    Integer LangID = 0;
    UnicodeString Name;
    Integer VersionID = 0;
};

class TVUXLocalization : public TVUXIniFile {
    ZOLV_CLASS(TVUXLocalization, TVUXIniFile)
public:
    // Never saves itself (autoSave is ignored); the name is relative to LangFilePath.
    explicit TVUXLocalization(const UnicodeString& fileName = UnicodeString(), bool autoSave = false);

    // LangFilePath + name (an absolute name is taken as it is).
    void LoadFromFile(const UnicodeString& fileName) override;
    // Then sets DefaultCodePage from "File"/"ANSICP" and announces the change.
    void LoadFromStream(TStream* stream) override;
    // "\n" in the value becomes CR LF.
    bool ReadStringEx(const UnicodeString& section, const UnicodeString& key, UnicodeString& value) override;

    // Listeners before the change, WM_LANGCHANGED to the main form and then to every form of the
    // screen (the main form thus twice), listeners after the change.
    void LangChanged();
    // On the process-wide object's list, whichever object they are called on; removal is
    // ignored once the process-wide object is gone.
    void ListenerAdd(IVUXLocalizationListener* listener);
    void ListenerRemove(IVUXLocalizationListener* listener);

    Integer GetLangID();
    void SetLangID(Integer id);
    UnicodeString GetShortFileName() const;

    // For every key of the resource's INI text that the language file lacks: its value V names
    // the key to copy ("<marker>section->key", or "<marker>key" in the same section).
    void ExpandCrossLinks(HINSTANCE instance, const UnicodeString& resourceName,
                          const UnicodeString& resourceType);

private:
    std::vector<ComPtr<IVUXLocalizationListener>> listeners_;
};

// The language folder: the program's folder followed by "Langs/".
extern UnicodeString LangFilePath;

// The forms told of WM_LANGCHANGED after the main form. Without one installed (null): the
// class library's Screen.Forms, topmost first; a program or test may name another list.
using TVUXScreenFormsProc = std::function<std::vector<HWND>()>;
void LangSetScreenForms(TVUXScreenFormsProc forms);

// The process-wide language file, created empty on first use.
TVUXLocalization* LangFile();
UnicodeString LangGet(const UnicodeString& section, const UnicodeString& key,
                      const UnicodeString& defaultValue = UnicodeString());
// The language file's message; where it has none, the built-in English text (empty when
// there is none either).
UnicodeString LangGetMsg(Integer number);
UnicodeString LangDefaultMsg(Integer number);
UnicodeString LangGetMsgPart(Integer number, Integer part);
// The part-th (from 0) piece between "|"; empty beyond the last.
UnicodeString LangExtractPart(const UnicodeString& text, Integer part);
// Captions and hints of a component tree from one section (nothing when the file is empty).
void LangApplyTo(const UnicodeString& section, TComponent* component);
// Line i becomes the value of "i[i]"; lines without a key stay.
void LangApplyToItems(const UnicodeString& section, TStrings* strings);
UnicodeString LangGetComponentPath(TComponent* component);
// Full names of the *.lng files of LangFilePath, sorted logically.
void LangGetFiles(TVUXStringList* list);
// Always true; an icon, when given, takes the file's "Icon" (cleared when there is none or it
// is not a valid icon, so one bad file does not stop a list of languages).
bool LangGetInfo(const UnicodeString& fileName, TVUXLocalizationInfo& info, TIcon* icon = nullptr);
bool LangGetInfo(TVUXIniFile* file, TVUXLocalizationInfo& info, TIcon* icon);
// The primary language of the user's interface language (low 10 bits); 0 when none.
Word GetUserLangID();
