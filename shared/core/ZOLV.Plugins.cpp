// The plug-in manager: loading, kinds, the disabled list, the texts cache, notifications and the
// quarantine.

#include "shared/core/ZOLV.Plugins.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/FileOps.h"
#include "platform/win/Modules.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Config.h"

#include <algorithm>
#include <cstdio>

// Plug-ins travel from a sub-folder name to a library path, through the kind that accepts the
// library, into an owned list whose load order governs notifications, and backwards out of it at
// shutdown. Loading, brief reading of texts and quarantine share one disabled list and one cache
// of texts, both keyed by bare file name and kept in the configuration. ConfigLoad must fill both
// before it loads libraries. An exception from a plug-in ends in DoPluginCrashes, reached directly
// from Load and SystemNotification, or through PluginReportCrash, which asks each live manager who
// registered the failing object.
ZOLV_CLASS_IMPL(TZOLVPluginManager)

namespace {
constexpr char16_t kSectionDisabled[] = u"Plugins";
constexpr char16_t kSectionCache[] = u"Plugins.CachedInfo";
constexpr char16_t kSectionCacheOld[] = u"Plugins.InfoCache";
constexpr char16_t kLibraryExt[] = u".so";
constexpr char16_t kUnstableSuffix[] = u"_unstable";

// The name of folder's entry called name: exactly, else the first that matches it ignoring case
// (plug-ins come from a system whose file names compare so); empty when there is none.
UnicodeString PluginEntryName(const UnicodeString& folder, const UnicodeString& name,
                              TVUXFindFileObject kind) {
    // The exact name is tried first, so the folder is scanned only when the case differs. The
    // folder must end in a slash because the name is appended directly. For example, asking for
    // "Foo.so" where only "foo.SO" exists returns "foo.SO", the spelling the file system needs.
    if (kind == ffoFile ? WideFileExists(folder + name) : WideDirectoryExists(folder + name)) return name;
    std::unique_ptr<TVUXFindFileInfo> info;
    if (WideFindFileFirst(folder, TVUXFindFileObjects{kind}, info)) {
        do {
            if (info->FileObject == kind && rtl::SameText(info->FileName, name)) return info->FileName;
        } while (WideFindFileNext(info));
    }
    return UnicodeString();
}

// The library of the plug-ins sub-folder folder + name: "<name>.so" in any case.
UnicodeString PluginFolderLibrary(const UnicodeString& folder, const UnicodeString& name) {
    const UnicodeString path = folder + name + u"/";
    const UnicodeString file = PluginEntryName(path, name + kLibraryExt, ffoFile);
    // With no match the path is still built from the expected name, so callers get a full path
    // that then fails to load, and Load can tell a missing library from a refused one.
    return path + (file.empty() ? name + kLibraryExt : file);
}

// Holds the process-wide manager. PluginManager fills the slot on first use and
// TZOLVPluginManager::Finalize empties it; managers made elsewhere never enter it.
std::unique_ptr<TZOLVPluginManager>& PluginManagerSlot() {
    static std::unique_ptr<TZOLVPluginManager> instance;
    return instance;
}

// The managers alive (the process's, and any a companion program or a test made), newest last:
// a crash report goes to the one whose plug-in registered the object. Main thread only.
std::vector<TZOLVPluginManager*>& LiveManagers() {
    // Never destroyed: the process's manager may be let go by exit handlers after this list.
    static auto* managers = new std::vector<TZOLVPluginManager*>;
    return *managers;
}

// One handler serves all managers of the process. It is empty until SetMessageProc is called, and
// ShowMessage then falls back to stderr.
TZOLVPluginManager::TMessageProc& MessageProc() {
    static TZOLVPluginManager::TMessageProc proc;
    return proc;
}

void ShowMessage(const UnicodeString& text, const UnicodeString& caption) {
    if (const auto& proc = MessageProc()) {
        proc(text, caption);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", rtl::Utf16ToUtf8(caption).c_str(), rtl::Utf16ToUtf8(text).c_str());
}

// --- Cache record texts ---

UnicodeString JoinLines(const UnicodeString& text) {
    UnicodeString r;
    r.reserve(text.size());
    // Breaks are removed without a space in their place, so "a", CR LF, "b" becomes "ab". A record
    // has to stay on one line of the configuration.
    for (char16_t c : text)
        if (c != u'\r' && c != u'\n') r += c;
    return r;
}

// Only the separator gets a backslash; SplitRecord relies on that backslash to tell a "|" inside a
// text from one between fields.
UnicodeString EscapeSeparators(const UnicodeString& text) {
    UnicodeString r;
    r.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'|') r += u'\\';
        r += c;
    }
    return r;
}

// Line breaks (CR LF, CR or LF) as the two characters "\n".
UnicodeString EscapeLines(const UnicodeString& text) {
    UnicodeString r;
    r.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            r += u"\\n";
            // CR LF is one break, so its LF is skipped here; otherwise it would be written as two
            // breaks and come back as an extra blank line.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            r += c;
        }
    }
    return r;
}

// The reverse of EscapeLines, except that every break comes back as CR LF, whichever form the text
// had before.
UnicodeString UnescapeLines(const UnicodeString& text) {
    UnicodeString r;
    r.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
            r += u"\r\n";
            ++i;
        } else {
            r += text[i];
        }
    }
    return r;
}

// The record's fields: split at "|", a field ending in "\" joined with the next (the "|" was
// part of a text).
std::vector<UnicodeString> SplitRecord(const UnicodeString& record) {
    // Starting with one empty field keeps back() valid from the first character, and an empty
    // record yields one empty field.
    std::vector<UnicodeString> fields(1);
    for (char16_t c : record) {
        if (c == u'|') {
            if (!fields.back().empty() && fields.back().back() == u'\\') {
                // The backslash is overwritten by the separator it protected and the field goes
                // on. In "2|A\|B|N" the second field is "A\" when the inner "|" arrives, turns
                // into "A|", then grows to "A|B"; the result is "2", "A|B", "N".
                fields.back().back() = u'|';
            } else {
                fields.emplace_back();
            }
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The stamp that ties a cache record to one state of the library. A file without a usable time
// gives 0, which Add and Get both see, so they still agree.
Integer FileAge(const UnicodeString& fileName) {
    const TDateTime time = TVUXFileDateTimeHelper::GetLastEditingTime(fileName);
    return time > 0 ? static_cast<Integer>(DateTimeToFileDate(time)) : 0;
}
} // namespace

TZOLVPluginCategories PluginCategoriesFromFlags(Integer flags) {
    TZOLVPluginCategories result;
    if (flags & ZOLV_PLUGIN_CATEGORY_ADDON) result.Include(apcAddon);
    if (flags & ZOLV_PLUGIN_CATEGORY_DECODER) result.Include(apcDecoder);
    if (flags & ZOLV_PLUGIN_CATEGORY_VISUALIZATION) result.Include(apcVisual);
    if (flags & ZOLV_PLUGIN_CATEGORY_DSP) result.Include(apcDSP);
    // Zero or only unknown bits still give a category. The round trip therefore isn't exact: 6
    // gives decoder and visualization and returns as 6, but 0 gives add-on and returns as 1.
    if (result.Empty()) result.Include(apcAddon);
    return result;
}

Integer PluginCategoriesToFlags(TZOLVPluginCategories categories) {
    Integer flags = 0;
    if (categories.Contains(apcAddon)) flags |= ZOLV_PLUGIN_CATEGORY_ADDON;
    if (categories.Contains(apcDecoder)) flags |= ZOLV_PLUGIN_CATEGORY_DECODER;
    if (categories.Contains(apcVisual)) flags |= ZOLV_PLUGIN_CATEGORY_VISUALIZATION;
    if (categories.Contains(apcDSP)) flags |= ZOLV_PLUGIN_CATEGORY_DSP;
    return flags;
}

// --- Info cache -------------------------------------------------------------------------------

void TZOLVPluginManagerInfoCache::Add(const UnicodeString& fileName, TZOLVPlugin* plugin) {
    // These defaults are what a library without a plug-in object is recorded with. Categories 0
    // marks it as refused, because a real plug-in reports at least add-on.
    Integer categories = 0;
    UnicodeString name, author, description, fullDescription;
    if (plugin) {
        categories = PluginCategoriesToFlags(plugin->GetCategories());
        name = plugin->GetInfo(ZOLV_PLUGIN_INFO_NAME);
        author = plugin->GetInfo(ZOLV_PLUGIN_INFO_AUTHOR);
        description = plugin->GetInfo(ZOLV_PLUGIN_INFO_DESCRIPTION);
        fullDescription = plugin->GetInfo(ZOLV_PLUGIN_INFO_FULL_DESCRIPTION);
    }
    // The author comes before the name, and Get reads them back in that order. Breaks are handled
    // before separators, and the file age goes last, where Get looks for it however many fields
    // there are.
    const UnicodeString record = Format(
        u"%d|%s|%s|%s|%s|%d", {categories, EscapeSeparators(JoinLines(author)),
                               EscapeSeparators(JoinLines(name)), EscapeSeparators(JoinLines(description)),
                               EscapeSeparators(EscapeLines(fullDescription)), FileAge(fileName)});
    lines_.SetValueFromName(WideExtractFileName(fileName), record);
}

// A record counts only while its stamp equals the library's current one, so replacing the file
// makes the old texts stale without an explicit Flush. On false the info is left at its defaults.
bool TZOLVPluginManagerInfoCache::Get(const UnicodeString& fileName, TInfo& info) {
    info = TInfo();
    const Integer index = lines_.IndexOfName(WideExtractFileName(fileName));
    if (index < 0) return false;
    const std::vector<UnicodeString> fields = SplitRecord(lines_.GetValue(index));
    if (fields.size() < 4) return false;
    Integer age = 0;
    if (!TryStrToInt(fields.back(), age) || age != FileAge(fileName)) return false;
    if (!TryStrToInt(fields[0], info.categories)) info.categories = 0;
    // The last field is the age, so it must not pass for a text. With four fields, "2|A|N|" and an
    // age, index 3 fails the test 3 + 1 < 4 and the description stays empty.
    const auto field = [&](std::size_t i) { return i + 1 < fields.size() ? fields[i] : UnicodeString(); };
    info.author = field(1);
    info.name = field(2);
    info.description = UnescapeLines(field(3));
    info.fullDescription = UnescapeLines(field(4));
    return true;
}

void TZOLVPluginManagerInfoCache::Flush(const UnicodeString& fileName) {
    const Integer index = lines_.IndexOfName(WideExtractFileName(fileName));
    if (index >= 0) lines_.Delete(index);
}

void TZOLVPluginManagerInfoCache::Load(TVUXIniFile* ini, const UnicodeString& section) {
    lines_.Clear();
    TVUXStringList keys;
    ini->ReadKeys(section, &keys);
    for (Integer i = 0; i < keys.GetCount(); ++i)
        lines_.SetValueFromName(keys.GetString(i),
                                ini->ReadString(section, keys.GetString(i), UnicodeString()));
}

void TZOLVPluginManagerInfoCache::Save(TVUXIniFile* ini, const UnicodeString& section) {
    // Cleared first, so that lines flushed since the last save don't survive in the configuration.
    ini->ClearSection(section);
    for (Integer i = 0; i < lines_.GetCount(); ++i)
        ini->WriteString(section, lines_.GetName(i), lines_.GetValue(i));
}

// --- Manager ----------------------------------------------------------------------------------

namespace {
// A function-local list exists as soon as another unit registers a kind during start-up, whatever
// the order in which units are initialized.
std::vector<TZOLVPluginKind>& DefaultKinds() {
    static std::vector<TZOLVPluginKind> kinds;
    return kinds;
}
} // namespace

void PluginRegisterDefaultKind(const TZOLVPluginKind& kind) {
    DefaultKinds().push_back(kind);
}

void PluginUnregisterDefaultKind(const UnicodeString& name) {
    std::erase_if(DefaultKinds(), [&](const TZOLVPluginKind& kind) { return kind.name == name; });
}

// The native kind is registered before the default ones because FindKind settles equal versions by
// order. The defaults are copied, so kinds added to or removed from the shared list later don't
// change this manager.
TZOLVPluginManager::TZOLVPluginManager(TZOLVCore* core) : core_(core) {
    // Identifiers are file names, and "Foo.so" and "foo.SO" have to hit the same entry, as they do
    // in the folder lookup.
    disabled_.IgnoreCase = true;
    core_->RegisterService(static_cast<IZOLVCoreSystemNotification*>(this));
    Register(PluginKindOf<TZOLVPlugin>(u"TZOLVPlugin"));
    for (const TZOLVPluginKind& kind : DefaultKinds())
        Register(kind);
    LiveManagers().push_back(this);
}

TZOLVPluginManager::~TZOLVPluginManager() {
    // The plug-ins stay in the list while they are finalized, so that the others hear what goes;
    // a quarantine meanwhile leaves them there.
    unloading_ = true;
    // Off the list before anything is finalized, so PluginReportCrash no longer hands crashes to a
    // manager that is going away.
    std::erase(LiveManagers(), this);
    for (std::size_t i = plugins_.size(); i-- > 0;) {
        TZOLVPlugin* plugin = plugins_[i].get();
        bool raised = false;
        try {
            plugin->Finalize();
        } catch (...) {
            raised = true;
        }
        // The others still have to be finalized; this one is only reported.
        if (raised)
            std::fprintf(stderr, "Plugins Manager: %s raised while finalizing\n",
                         rtl::Utf16ToUtf8(plugin->GetID()).c_str());
    }
    core_->UnregisterService(static_cast<IZOLVCoreSystemNotification*>(this));
    while (!plugins_.empty()) {
        // Taken out of the list before it is destroyed, so whatever its destructor triggers finds
        // a list without it. The order is again last loaded first.
        std::unique_ptr<TZOLVPlugin> last = std::move(plugins_.back());
        plugins_.pop_back();
        last.reset();
    }
}

void TZOLVPluginManager::Finalize() {
    PluginManagerSlot().reset();
}

void TZOLVPluginManager::SetMessageProc(TMessageProc proc) {
    MessageProc() = std::move(proc);
}

void TZOLVPluginManager::Register(const TZOLVPluginKind& kind) {
    kinds_.push_back(kind);
}

// The result points into kinds_, so it holds only until the next Register, which may move the
// elements. Kinds without an isSupported function are passed over.
const TZOLVPluginKind* TZOLVPluginManager::FindKind(HMODULE module) const {
    // Strictly greater: of kinds with the same version the first registered wins, so the
    // native kind (always first) keeps a library that a wrapped kind of its version takes too.
    const TZOLVPluginKind* best = nullptr;
    for (const TZOLVPluginKind& kind : kinds_)
        if (kind.isSupported && kind.isSupported(module) &&
            (!best || kind.interfaceVersion > best->interfaceVersion))
            best = &kind;
    return best;
}

bool TZOLVPluginManager::IsDisabled(const UnicodeString& id) const {
    return disabled_.IndexOf(id) >= 0;
}

// Repeating a call changes nothing: an identifier is added only when absent and removed only when
// present, so the list holds no duplicates from here.
void TZOLVPluginManager::SetDisabled(const UnicodeString& id, bool disabled) {
    const Integer index = disabled_.IndexOf(id);
    if (disabled && index < 0) disabled_.Add(id);
    if (!disabled && index >= 0) disabled_.Delete(index);
}

// The order matters. Load flushes or adds cache records and may extend the disabled list, so both
// have to be read first, or reading them would discard those changes.
void TZOLVPluginManager::ConfigLoad(TVUXIniFile* ini) {
    cache_.Load(ini, kSectionCache);
    disabled_.Clear();
    ini->ReadKeys(kSectionDisabled, &disabled_);
    EnumPlugins([this](const UnicodeString& fileName) {
        if (!IsDisabled(WideExtractFileName(fileName))) Load(fileName);
    });
}

void TZOLVPluginManager::ConfigSave(TVUXIniFile* ini) {
    ini->DeleteSection(kSectionCacheOld);
    ini->ClearSection(kSectionDisabled);
    // Only the keys carry meaning, as ConfigLoad reads no values here; the "0" merely gives each
    // key something to be written with.
    for (Integer i = 0; i < disabled_.GetCount(); ++i)
        ini->WriteString(kSectionDisabled, disabled_.GetString(i), u"0");
    cache_.Save(ini, kSectionCache);
}

void TZOLVPluginManager::EnumPlugins(const std::function<void(const UnicodeString& fileName)>& proc) {
    const UnicodeString folder = ConfigGetPath(ZOLV_PATH_PLUGINS);
    std::vector<UnicodeString> names;
    std::unique_ptr<TVUXFindFileInfo> info;
    if (WideFindFileFirst(folder, TVUXFindFileObjects{ffoFolder}, info)) {
        do {
            if (info->FileObject == ffoFolder) names.push_back(info->FileName);
        } while (WideFindFileNext(info));
    }
    // Collected first: loading may add and rename files below the folder.
    for (const UnicodeString& name : names)
        proc(PluginFolderLibrary(folder, name));
}

// Null covers a library that can't be opened, one no kind accepts and one whose plug-in object
// can't be made. Nothing is initialized or listed here, so InfoGet can use the result briefly and
// drop it.
std::unique_ptr<TZOLVPlugin> TZOLVPluginManager::CreatePlugin(const UnicodeString& fileName) {
    TVUXLibraryScope module(fileName);
    if (!module) return nullptr;
    const TZOLVPluginKind* kind = FindKind(module.Get());
    if (!kind) return nullptr;
    std::unique_ptr<TZOLVPlugin> plugin;
    try {
        plugin = kind->create(module.Get(), fileName, this);
    } catch (...) {
        // A kind that cannot take the library answers as one that does not accept it.
        plugin = nullptr;
    }
    if (!plugin) return nullptr;
    // Until this point the scope frees the library on each early return. It has to let go before
    // the plug-in can be destroyed, or both would free the same module.
    module.Release();
    // From here the plug-in owns the library and frees it when it goes.
    try {
        plugin->Create();
    } catch (...) {
        plugin.reset();
    }
    return plugin;
}

bool TZOLVPluginManager::Load(const UnicodeString& fileName) {
    if (Find(fileName)) return true;
    TZOLVPlugin* plugin = nullptr;
    bool raised = false;
    bool result = false;
    try {
        std::unique_ptr<TZOLVPlugin> created = CreatePlugin(fileName);
        if (created) {
            // A loaded plug-in answers InfoGet itself, so its stored record is dropped here and
            // not kept to go stale.
            cache_.Flush(fileName);
            plugin = created.get();
            // Listed before Initialize, so a crash reported or a notification sent while it starts
            // can already find it. The raw pointer taken above stays valid because only the
            // ownership moves.
            plugins_.push_back(std::move(created));
            result = true;
            plugin->Initialize();
        } else if (WideFileExists(fileName)) {
            // Not tried again at the next start (a missing library has nothing to try).
            cache_.Add(fileName, nullptr);
            SetDisabled(WideExtractFileName(fileName), true);
        }
    } catch (...) {
        raised = true;
    }
    // Outside the handler: an exception object of the library must be gone before it unloads.
    if (raised) DoPluginCrashes(fileName, plugin);
    return result;
}

// Compares the whole path with case, so callers must pass the spelling found on disk, as
// EnumPlugins and PluginGetFileName produce it.
TZOLVPlugin* TZOLVPluginManager::Find(const UnicodeString& fileName) {
    for (const auto& plugin : plugins_)
        if (plugin->GetFileName() == fileName) return plugin.get();
    return nullptr;
}

bool TZOLVPluginManager::IsCandidate(const UnicodeString& fileName) {
    const UnicodeString folder = ConfigGetPath(ZOLV_PATH_PLUGINS);
    if (fileName.size() <= folder.size() || fileName.compare(0, folder.size(), folder) != 0) return false;
    const UnicodeString rest = fileName.substr(folder.size());
    const std::size_t slash = rest.find(u'/');
    // Requires a non-empty folder name directly below the plug-ins folder. "Foo/foo.SO" passes,
    // since the file matches "Foo.so" without regard to case; "a/b/b.so" fails, because "b/b.so"
    // is compared with "a.so".
    if (slash == UnicodeString::npos || slash == 0) return false;
    const UnicodeString dir = rest.substr(0, slash);
    if (dir == u"." || dir == u"..") return false;
    if (!rtl::SameText(rest.substr(slash + 1), dir + kLibraryExt)) return false;
    return WideFileExists(fileName);
}

bool TZOLVPluginManager::InfoGet(const UnicodeString& fileName, TZOLVPluginCategories& categories,
                                 UnicodeString& name, UnicodeString& author, UnicodeString& description,
                                 UnicodeString& fullDescription) {
    categories = TZOLVPluginCategories();
    name.clear();
    author.clear();
    description.clear();
    fullDescription.clear();
    if (TZOLVPlugin* plugin = Find(fileName)) {
        categories = plugin->GetCategories();
        name = plugin->GetInfo(ZOLV_PLUGIN_INFO_NAME);
        author = plugin->GetInfo(ZOLV_PLUGIN_INFO_AUTHOR);
        description = plugin->GetInfo(ZOLV_PLUGIN_INFO_DESCRIPTION);
        fullDescription = plugin->GetInfo(ZOLV_PLUGIN_INFO_FULL_DESCRIPTION);
        return true;
    }
    TZOLVPluginManagerInfoCache::TInfo info;
    if (!cache_.Get(fileName, info)) {
        // Loading runs the library's code: only files where plug-ins live.
        if (!IsCandidate(fileName)) return false;
        bool read = false;
        try {
            std::unique_ptr<TZOLVPlugin> plugin = CreatePlugin(fileName);
            // A refused library is recorded too, with categories 0, so the next query is answered
            // from the cache and doesn't load the file again while its age is unchanged.
            cache_.Add(fileName, plugin.get());
            read = true;
        } catch (...) {
            read = false;
        }
        if (!read || !cache_.Get(fileName, info)) return false;
    }
    // Zero must not reach PluginCategoriesFromFlags, which would turn it into add-on and make a
    // refused library look like a plug-in. Left empty, it makes the method return false.
    if (info.categories != 0) categories = PluginCategoriesFromFlags(info.categories);
    name = info.name;
    author = info.author;
    description = info.description;
    fullDescription = info.fullDescription;
    return !categories.Empty();
}

std::unique_ptr<TZOLVPlugin> TZOLVPluginManager::Extract(TZOLVPlugin* plugin) {
    auto it =
        std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p.get() == plugin; });
    if (it == plugins_.end()) return nullptr;
    std::unique_ptr<TZOLVPlugin> owned = std::move(*it);
    plugins_.erase(it);
    return owned;
}

void TZOLVPluginManager::DoPluginCrashes(const UnicodeString& fileName, TZOLVPlugin* plugin) {
    // Finalizing the failed plug-in can raise further reports, and those are ignored while the
    // flag is set. The second test keeps the program's own file from being renamed.
    if (crashing_ || fileName == WideSelfExeName()) return;
    crashing_ = true;
    // During the manager's destruction the list is being walked, so the plug-in stays in it and
    // only the renaming and disabling happen. Extract merely compares the pointer, so one that is
    // null or no longer listed is never followed.
    if (std::unique_ptr<TZOLVPlugin> owned = unloading_ ? nullptr : Extract(plugin)) {
        try {
            owned->Finalize();
        } catch (...) {
            // The plug-in goes into quarantine anyway; it already failed once.
        }
        try {
            owned.reset();
        } catch (...) {
            // Its library is freed with it whatever its destructor did.
        }
    }
    // A renamed library no longer matches "<name>.so"; the disabled list keeps it off when the
    // program folder is read-only.
    MoveFileExW(fileName.c_str(), (fileName + kUnstableSuffix).c_str(), MOVEFILE_REPLACE_EXISTING);
    SetDisabled(WideExtractFileName(fileName), true);
    // Reset before the message, since a handler may run other code, and a crash during it should
    // be dealt with again.
    crashing_ = false;
    ShowMessage(
        Format(
            u"Plugin \"%s\" raise exception and will be automatically unload! We do not recommend you using "
            u"this version of the plugin for stability reasons!",
            {WideExtractFileName(fileName)}),
        u"Plugins Manager");
}

bool TZOLVPluginManager::DoPluginCrashes(IUnknown* obj) {
    for (const auto& plugin : plugins_) {
        if (TZOLVPluginPresenter* presenter = plugin->Presenter(); presenter->Owns(obj)) {
            // The name is copied because GetFileName refers to a string inside the plug-in, which
            // the call destroys. The loop must end right after, as the list may have changed under
            // its iterator.
            DoPluginCrashes(UnicodeString(plugin->GetFileName()), plugin.get());
            return true;
        }
    }
    return false;
}

void TZOLVPluginManager::SystemNotification(Integer id, IUnknown* data) {
    if (id <= 0) return;
    // A plug-in may be unloaded while the others are told: each is looked up again.
    std::vector<TZOLVPlugin*> snapshot;
    // The saved pointers are only compared until one is found in the list again. Plug-ins loaded
    // during the round aren't in the snapshot and don't hear this notification.
    snapshot.reserve(plugins_.size());
    for (const auto& plugin : plugins_)
        snapshot.push_back(plugin.get());
    for (TZOLVPlugin* plugin : snapshot) {
        if (std::none_of(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p.get() == plugin; }))
            continue;
        // Copied before the call, because the plug-in may be gone by the time the name is needed
        // for the quarantine.
        const UnicodeString fileName = plugin->GetFileName();
        bool raised = false;
        try {
            plugin->SystemNotification(id, data);
        } catch (...) {
            raised = true;
        }
        if (raised) DoPluginCrashes(fileName, plugin);
    }
}

TZOLVPluginManager* PluginManager() {
    if (!PluginManagerSlot()) PluginManagerSlot() = std::make_unique<TZOLVPluginManager>(Core());
    return PluginManagerSlot().get();
}

bool PluginReportCrash(IUnknown* obj) {
    if (!obj) return false;
    const std::vector<TZOLVPluginManager*> managers = LiveManagers(); // a quarantine may free one
    // Newest manager first, and each is looked up in the live list again before use, since the
    // copy may name one destroyed in the meantime.
    for (auto it = managers.rbegin(); it != managers.rend(); ++it)
        if (std::find(LiveManagers().begin(), LiveManagers().end(), *it) != LiveManagers().end() &&
            (*it)->DoPluginCrashes(obj))
            return true;
    return false;
}

// Folder and file are matched separately: "Foo.so" with a folder "foo" holding "FOO.so" gives
// "foo/FOO.so" below the plug-ins folder. A part that isn't found keeps the spelling asked for.
UnicodeString PluginGetFileName(const UnicodeString& name) {
    const UnicodeString folder = ConfigGetPath(ZOLV_PATH_PLUGINS);
    UnicodeString sub = PluginEntryName(folder, WideExtractFileNameWithoutExt(name), ffoFolder);
    if (sub.empty()) sub = WideExtractFileNameWithoutExt(name);
    const UnicodeString file = PluginEntryName(folder + sub + u"/", name, ffoFile);
    return folder + sub + u"/" + (file.empty() ? name : file);
}

UnicodeString PluginGetWorkPath(const UnicodeString& name) {
    return WideExtractFilePath(PluginGetFileName(name));
}

bool PluginGetFileDetails(HMODULE module, UnicodeString& company, UnicodeString& description) {
    company.clear();
    description.clear();
    if (!module) return false;
    auto details = reinterpret_cast<ZOLVPluginGetFileDetailsProc>(
        GetProcAddress(module, ZOLV_PLUGIN_FILE_DETAILS_EXPORT));
    if (!details) return false;
    const char16_t* c = nullptr;
    const char16_t* d = nullptr;
    try {
        if (FAILED(details(&c, &d))) return false;
    } catch (...) {
        return false;
    }
    // Copied while the library is still loaded; the file name overload may free it on return, and
    // the pointers into it would dangle.
    company = c ? UnicodeString(c) : UnicodeString();
    description = d ? UnicodeString(d) : UnicodeString();
    return true;
}

bool PluginGetFileDetails(const UnicodeString& fileName, UnicodeString& company, UnicodeString& description) {
    // A library already in the process is asked directly. Otherwise the scope below loads it for
    // this one call, and a failed load passes a null module, which the other overload answers with
    // false.
    if (HMODULE loaded = GetModuleHandleW(fileName.c_str()))
        return PluginGetFileDetails(loaded, company, description);
    const TVUXLibraryScope module(fileName);
    return PluginGetFileDetails(module.Get(), company, description);
}

// Only a finalizer is given, because the manager is created on first use and needs nothing at
// start.
RTL_REGISTER_UNIT("ZOLV.Shared", 200, "ZOLV.Plugins", nullptr, &TZOLVPluginManager::Finalize);
