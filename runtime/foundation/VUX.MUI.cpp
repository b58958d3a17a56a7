/*
 * Serves translated interface text from one process-wide language file, which is created empty on
 * first use and handed out by LangFile. Loading a language into any TVUXLocalization sets
 * DefaultCodePage from the file and then tells the registered listeners and the open windows to
 * refresh. The free routines look texts up by section and key, push them into components through
 * run-time property information, and fall back to the caller's or the built-in English text. Once
 * the shared state is finalized LangFile gives null, so its callers here test for that before
 * reading.
 */
#include "runtime/foundation/VUX.MUI.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextLocale.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Modules.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.RTTI.h"

#include <algorithm>

namespace {

UnicodeString ProgramLangFolder() {
    WideChar buf[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
    // The null module names the process's executable, so the folder is sought beside the program
    // even when this code is linked into a library.
    return WideIncludeTrailingPathDelimiter(WideExtractFilePath(UnicodeString(buf, n))) + u"Langs/";
}

// The process-wide object and whether the unit has been finalized.
struct LangState {
    std::unique_ptr<TVUXLocalization> file;
    TVUXScreenFormsProc screenForms;
    // While this is false LangFile creates a missing object on demand; once true it does not, and
    // adding or removing listeners does nothing.
    bool finalized = false;
    ~LangState() {
        file.reset();
        finalized = true;
    }
};
LangState& CurrentLangState() {
    // A function-local static is built on the first call, so static initializers of other units
    // can use it whatever their order.
    static LangState state;
    return state;
}

// Whether the class or one of its ancestors has that name.
bool DescendsFrom(const TObject* obj, UnicodeStringView className) {
    for (TClass c = obj->ClassType(); c; c = c->ClassParent())
        if (c->Name() == className) return true;
    return false;
}

// The actions and menu items of the class library, recognised by class name, so the foundation
// needs none of their units.
bool IsAction(const TComponent* c) {
    return DescendsFrom(c, u"TContainedAction") || DescendsFrom(c, u"TBasicAction");
}

PPropInfo StringProp(TComponent* c, UnicodeStringView name) {
    PPropInfo p = GetPropInfo(c, name);
    // Null stands for a missing, non-string or unreadable property alike, so callers need one test
    // before GetStrProp or SetStrProp.
    return p && TRTTIHelper::IsStringKind(p->Kind()) && p->Readable() ? p : nullptr;
}

// Does nothing when the component has no such writable string property, which lets LangApplyTo try
// Caption and Hint on components of any class.
void SetText(TComponent* c, UnicodeStringView name, const UnicodeString& value) {
    if (PPropInfo p = StringProp(c, name); p && p->Writable()) SetStrProp(c, p, value);
}

// A menu item is drawn as a separator because its caption is "-"; writing a translation over it
// would turn it into an ordinary item.
bool IsMenuSeparator(TComponent* c) {
    if (!DescendsFrom(c, u"TMenuItem")) return false;
    PPropInfo caption = StringProp(c, u"Caption");
    return caption && GetStrProp(c, caption) == u"-";
}

bool HasActionAssigned(TComponent* c) {
    PPropInfo action = GetPropInfo(c, u"Action");
    return action && action->Kind() == tkClass && action->Readable() && GetObjectProp(c, action) != nullptr;
}

} // namespace

UnicodeString LangFilePath = ProgramLangFolder();

// ---- TVUXLocalization

ZOLV_CLASS_IMPL(TVUXLocalization)

TVUXLocalization::TVUXLocalization(const UnicodeString& fileName, bool) : TVUXIniFile(NoLoad(), false) {
    // The base is built with NoLoad because a virtual call made in its constructor would not reach
    // this class's LoadFromFile; here it does.
    if (!fileName.empty()) LoadFromFile(fileName);
}

void TVUXLocalization::LoadFromFile(const UnicodeString& fileName) {
    // A name starting with "/" is taken as a full path; any other is looked for under
    // LangFilePath.
    TVUXIniFile::LoadFromFile(!fileName.empty() && fileName[0] == u'/' ? fileName : LangFilePath + fileName);
}

void TVUXLocalization::LoadFromStream(TStream* stream) {
    TVUXIniFile::LoadFromStream(stream);
    // Must come before LangChanged, so that whoever is notified already finds the new code page. A
    // file without the key sets 0.
    DefaultCodePage = Cardinal(ReadInteger(u"File", u"ANSICP", 0));
    LangChanged();
}

bool TVUXLocalization::ReadStringEx(const UnicodeString& section, const UnicodeString& key,
                                    UnicodeString& value) {
    const bool found = TVUXIniFile::ReadStringEx(section, key, value);
    // Each two-character "\n" escape becomes CR LF, also two characters, so the length stays the
    // same and the search resumes right after the replacement.
    for (std::size_t at = value.find(u"\\n"); at != UnicodeString::npos; at = value.find(u"\\n", at + 2))
        value.replace(at, 2, u"\r\n");
    return found;
}

void TVUXLocalization::LangChanged() {
    // ListenerAdd registers on the shared object, so its list is used even when another instance
    // was loaded; this object's own list serves only while the shared one does not exist.
    LangState& state = CurrentLangState();
    // Copies: a listener or form may add or remove listeners while it is told.
    const auto listeners = state.file ? state.file->listeners_ : listeners_;
    // Every listener hears Before, then the windows get their message, then every listener hears
    // After. SendMessageW returns only when the window has handled the message, which keeps these
    // phases apart.
    for (const auto& l : listeners)
        l->BeforeLangChange();
    if (Application)
        if (HWND main = Application->MainFormHandle()) SendMessageW(main, WM_LANGCHANGED, 0, 0);
    const std::vector<HWND> forms = state.screenForms ? state.screenForms() : Screen->FormWindows();
    // The handles were collected beforehand, and a form handling the message may destroy another,
    // hence the test before each send.
    for (HWND form : forms)
        if (IsWindow(form)) SendMessageW(form, WM_LANGCHANGED, 0, 0);
    for (const auto& l : listeners)
        l->AfterLangChange();
}

void TVUXLocalization::ListenerAdd(IVUXLocalizationListener* listener) {
    // Duplicates are not filtered: a listener added twice is told twice and needs two removals.
    if (listener && !CurrentLangState().finalized) LangFile()->listeners_.emplace_back(listener);
}

void TVUXLocalization::ListenerRemove(IVUXLocalizationListener* listener) {
    LangState& state = CurrentLangState();
    // Reads the state directly instead of calling LangFile, so a removal never creates the object.
    if (state.finalized || !state.file) return;
    auto& list = state.file->listeners_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.Get() == listener; });
    if (it != list.end()) list.erase(it);
}

Integer TVUXLocalization::GetLangID() {
    return ReadInteger(u"File", u"LangId", 0);
}

void TVUXLocalization::SetLangID(Integer id) {
    // This overload has no default, so an id of 0 is written out and does not delete the key.
    WriteInteger(u"File", u"LangId", id);
}

UnicodeString TVUXLocalization::GetShortFileName() const {
    return WideExtractFileName(FileName());
}

// Fills keys this file lacks by copying other values of the same file, as directed by a resource
// in INI form. It is a single pass in resource order, so a link can use a key filled by an earlier
// link but not one filled later.
void TVUXLocalization::ExpandCrossLinks(HINSTANCE instance, const UnicodeString& resourceName,
                                        const UnicodeString& resourceType) {
    TVUXIniFile links;
    links.LoadFromResources(instance, resourceName, resourceType);
    TVUXStringList keys;
    for (Integer s = 0; s < links.GetSectionCount(); ++s) {
        const UnicodeString section = links.GetSectionName(s);
        // ReadKeys appends, so keys of the previous section would otherwise be handled again under
        // this one.
        keys.Clear();
        links.ReadKeys(section, &keys);
        for (Integer k = 0; k < keys.GetCount(); ++k) {
            const UnicodeString key = keys.GetString(k);
            // A text the file has itself takes precedence over its link.
            if (ExistsKey(section, key)) continue;
            const UnicodeString link = links.ReadString(section, key, UnicodeString());
            if (link.size() < 2) continue;
            // The first character is a marker and is not examined.
            UnicodeString fromSection = section, fromKey = link.substr(1);
            // With "@Main->Open" the arrow is at 5, giving section "Main" and key "Open"; "@Open"
            // has no arrow and names a key in the current section.
            if (const std::size_t arrow = link.find(u"->", 1); arrow != UnicodeString::npos) {
                fromSection = link.substr(1, arrow - 1);
                fromKey = link.substr(arrow + 2);
            }
            // The stored text (not ReadStringEx's line breaks), and only a value that exists: an
            // empty copy would hide the caller's default.
            UnicodeString value;
            if (TVUXIniFile::ReadStringEx(fromSection, fromKey, value)) WriteString(section, key, value);
        }
    }
}

// ---- Free routines

void LangSetScreenForms(TVUXScreenFormsProc forms) {
    // Replaces Screen->FormWindows as the source of windows told by LangChanged; an empty function
    // restores it.
    CurrentLangState().screenForms = std::move(forms);
}

TVUXLocalization* LangFile() {
    LangState& state = CurrentLangState();
    if (!state.file && !state.finalized) state.file = std::make_unique<TVUXLocalization>();
    return state.file.get();
}

UnicodeString LangGet(const UnicodeString& section, const UnicodeString& key,
                      const UnicodeString& defaultValue) {
    TVUXLocalization* file = LangFile();
    return file ? file->ReadString(section, key, defaultValue) : defaultValue;
}

UnicodeString LangDefaultMsg(Integer number) {
    // The system's English texts of the messages that stand alone as a menu item, caption or
    // state (their readers have no text of their own): without them these showed empty.
    struct Message {
        Integer Number;
        const char16_t* Text;
    };
    static constexpr Message kMessages[] = {
        {5, u"None"},
        {10, u"Volume"},
        {17, u"Off|On"},
        {27, u"Composer"},
        {63, u"Scanning folders"},
        {67, u"Updating tags"},
        {74, u"Profile folder:"},
        {78, u"Files found:"},
        {81, u"Lyrics"},
        {83, u"Copyright"},
        {100, u"Album"},
        {101, u"Link"},
        {102, u"Artist"},
        {103, u"Title"},
        {104, u"Comment"},
        {105, u"Genre"},
        {107, u"Year"},
        {108, u"Track"},
        {109, u"Disc"},
        {115, u"Time"},
        {130, u"Album Artist"},
        {134, u"Paused"},
        {140, u"Publisher"},
    };
    for (const Message& m : kMessages)
        if (m.Number == number) return m.Text;
    return {};
}

UnicodeString LangGetMsg(Integer number) {
    TVUXLocalization* file = LangFile();
    UnicodeString value;
    // Whether the key was found decides, not whether its text is empty, so the built-in English is
    // used only for a missing key.
    if (file && file->ReadStringEx(u"MSG", IntToStr(number), value)) return value;
    return LangDefaultMsg(number);
}

UnicodeString LangGetMsgPart(Integer number, Integer part) {
    return LangExtractPart(LangGetMsg(number), part);
}

// Parts count from 0. For "Off|On" part 1, the bar at 3 moves start to 4 and the rest, "On", is
// returned; part 2 finds no further bar and gives an empty text.
UnicodeString LangExtractPart(const UnicodeString& text, Integer part) {
    if (part < 0) return {};
    std::size_t start = 0;
    for (Integer i = 0; i < part; ++i) {
        const std::size_t bar = text.find(u'|', start);
        if (bar == UnicodeString::npos) return {};
        start = bar + 1;
    }
    const std::size_t bar = text.find(u'|', start);
    return text.substr(start, bar == UnicodeString::npos ? UnicodeString::npos : bar - start);
}

void LangApplyTo(const UnicodeString& section, TComponent* component) {
    TVUXLocalization* file = LangFile();
    // A file without sections must stop here: the action branch writes the caption it reads even
    // when that is empty, which would blank the existing one.
    if (!component || !file || file->GetSectionCount() == 0) return;
    const UnicodeString& name = component->Name();
    UnicodeString value;
    if (IsAction(component)) {
        SetText(component, u"Caption", file->ReadString(section, name, UnicodeString()));
        if (file->ReadStringEx(section, name + u".h", value) && !value.empty())
            SetText(component, u"Hint", value);
    } else if (!HasActionAssigned(component) && !IsMenuSeparator(component)) {
        // Components with an action assigned are left out, since they take their texts from the
        // action, which is translated itself. Here a missing key keeps the present text.
        if (file->ReadStringEx(section, name, value)) SetText(component, u"Caption", value);
        if (file->ReadStringEx(section, name + u".h", value)) SetText(component, u"Hint", value);
    }
    ComPtr<IVUXLocalizableComponent> localizable;
    if (Supports(component, localizable)) {
        // Such a component translates its own contents under "section.name", so its children are
        // not visited.
        localizable->Localize(section + u"." + name);
        return;
    }
    // Owned components at every depth share the one section, so their names alone form the keys.
    for (Integer i = 0; i < component->ComponentCount(); ++i)
        LangApplyTo(section, component->Components(i));
}

void LangApplyToItems(const UnicodeString& section, TStrings* strings) {
    TVUXLocalization* file = LangFile();
    if (!strings || !file) return;
    const rtl::UpdateScope update(*strings);
    UnicodeString value;
    // Keys are "i[0]", "i[1]" and so on. The list's own length sets the range, and an item without
    // a key keeps its text.
    for (Integer i = 0; i < strings->Count(); ++i)
        if (file->ReadStringEx(section, u"i[" + IntToStr(i) + u"]", value)) strings->Put(i, value);
}

UnicodeString LangGetComponentPath(TComponent* component) {
    if (!component) return {};
    ComPtr<IVUXLocalizableComponentRoot> root;
    if (Supports(component, root)) return root->GetLangSection();
    // The owner's path comes first, up to a root that supplies its section: root "Main", panel "P"
    // and button "B" give "Main.P.B". Unnamed components add nothing.
    UnicodeString path = LangGetComponentPath(component->Owner());
    if (!component->Name().empty()) path += (path.empty() ? u"" : u".") + component->Name();
    return path;
}

void LangGetFiles(TVUXStringList* list) {
    if (!list) return;
    WideFindFileEnumerate(LangFilePath, u"*.lng;", TVUXFindFileObjects{ffoFile}, list);
    list->SortLogical();
}

bool LangGetInfo(TVUXIniFile* file, TVUXLocalizationInfo& info, TIcon* icon) {
    // Reset first, so a null file yields empty information and not the caller's old values.
    info = {};
    if (file) {
        info.Author = file->ReadString(u"File", u"Author", UnicodeString());
        info.LangID = file->ReadInteger(u"File", u"LangId", 0);
        info.Name = file->ReadString(u"File", u"Name", UnicodeString());
        info.VersionID = file->ReadInteger(u"File", u"VersionId", 0);
    }
    if (icon) {
        icon->SetHandle(nullptr);
        TMemoryStream bytes;
        if (file && file->ReadStream(u"File", u"Icon", &bytes) && bytes.Size() > 0) {
            // Decoding leaves the position behind the written bytes, so the icon would otherwise
            // be read from the end.
            bytes.SetPosition(0);
            try {
                icon->LoadFromStream(&bytes);
            } catch (const EInvalidGraphic&) {
                // An undecodable picture counts as no icon; other exceptions pass on to the
                // caller.
                icon->SetHandle(nullptr);
            }
        }
    }
    return true;
}

bool LangGetInfo(const UnicodeString& fileName, TVUXLocalizationInfo& info, TIcon* icon) {
    // A plain TVUXIniFile, because loading a TVUXLocalization would change DefaultCodePage and
    // notify the whole interface. The name is therefore not completed with LangFilePath.
    TVUXIniFile file(fileName);
    return LangGetInfo(&file, info, icon);
}

Word GetUserLangID() {
    // Keeps only the low ten bits, dropping the regional variant: 0x0409 and 0x0809 both give
    // 0x09.
    return PRIMARYLANGID(GetUserDefaultUILanguage());
}
