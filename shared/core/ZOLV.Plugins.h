#pragma once
// The plug-in host: finds the libraries "<plug-ins folder><name>/<name>.so" beside the
// executable, loads each with the plug-in kind of the highest interface version that accepts
// it, gives each plug-in a proxy of the core that records what it registers (and withdraws it
// when the plug-in is finalized), hands the core's system notifications on, keeps the plug-ins'
// descriptive texts in a cache in the configuration, remembers the ones the user switched off
// and quarantines a library that raises.
//
// Threading story: everything here belongs to the main thread (loading, unloading, notifications
// and registrations). The proxy refuses registrations from other threads with E_ACCESSDENIED and
// guards its records with a re-entrant lock of its own; the manager's lists have no lock.
//
// A plug-in "raises" when a call into it lets a C++ exception out. Faults that are signals
// (a crash inside the library) are not caught: Linux offers no safe way to go on after one.

#include "platform/rtl/Sets.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.h"
#include "zolv/apiPlugin.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TVUXIniFile;
class TZOLVPlugin;
class TZOLVPluginManager;

enum TZOLVPluginCategory { apcAddon, apcDecoder, apcVisual, apcDSP };
using TZOLVPluginCategories = TSet<TZOLVPluginCategory, Byte>;

// The category flags of the API (1 add-on, 2 decoder, 4 visualization, 8 sound processing) and
// back; an empty set counts as add-on.
TZOLVPluginCategories PluginCategoriesFromFlags(Integer flags);
Integer PluginCategoriesToFlags(TZOLVPluginCategories categories);

class EZOLVPluginError : public Exception {
public:
    using Exception::Exception;
};

// The core as one plug-in sees it: registrations go to the core and are recorded, so that they
// can be withdrawn when the plug-in goes. Owned by its plug-in; not reference counted.
class TZOLVPluginPresenter : public TVUXUnknownObject, public IZOLVCore, public IVUXLocalizationListener {
    ZOLV_CLASS(TZOLVPluginPresenter, TVUXUnknownObject)
public:
    TZOLVPluginPresenter(TZOLVPlugin* plugin, TZOLVCore* core);
    ~TZOLVPluginPresenter() override;

    // Its own interfaces, then any interface or service of the core.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

    // IZOLVCore
    HRESULT CreateObject(const TGUID& iid, void** obj) noexcept override;
    HRESULT GetPath(Integer pathID, IZOLVString** value) noexcept override;
    HRESULT RegisterExtension(const TGUID& serviceIID, IUnknown* extension) noexcept override;
    HRESULT RegisterService(IUnknown* service) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    // IVUXLocalizationListener: a new language gets the plug-in's own texts again.
    void AfterLangChange() override {}
    void BeforeLangChange() override;

    // Withdraws every recorded extension from its service and unregisters every recorded
    // service; the records are empty afterwards.
    void Finalize();
    // Merges the plug-in's own language file into the program's (only when its work folder has
    // "Langs/"; looked up once).
    void LoadLanguage();
    // Updates the records for a registry change (2: a service went, 3: an extension went).
    void SystemNotification(Integer id, IUnknown* data);

    Integer ServiceCount();
    Integer ExtensionCount();
    // Whether the plug-in registered the object as a service or an extension.
    bool Owns(IUnknown* obj);

    // Called when a plug-in's registrations are withdrawn, before anything else: the file
    // manager empties its cache of virtual files here.
    static void SetWithdrawHook(std::function<void()> hook);

private:
    enum class TLangState { Unknown, No, Yes };

    TVUXCriticalSection lock_;
    TZOLVPlugin* plugin_;
    TZOLVCore* core_;
    // In registration order: the extension and the service it went to.
    std::vector<std::pair<ComPtr<IUnknown>, TGUID>> extensions_;
    std::vector<ComPtr<IUnknown>> services_;
    TLangState langState_ = TLangState::Unknown;
    UnicodeString langPath_;
    bool listening_ = false;
};

// One loaded library and its plug-in object. A plug-in kind derives from it, overrides
// LoadPluginHeader and offers the static members InterfaceVersion and IsSupported.
class TZOLVPlugin : public TVUXUnknownObject {
    ZOLV_CLASS(TZOLVPlugin, TVUXUnknownObject)
public:
    // Takes the library over (freed at destruction). Call Create next.
    TZOLVPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager);
    // Finalizes, releases the plug-in object and frees the library.
    ~TZOLVPlugin() override;
    // The second step of construction: fills the plug-in object; raises EZOLVPluginError
    // "Cannot load plugin \"%s\"" when it cannot.
    void Create();

    static Integer InterfaceVersion() { return ZOLV_API_VERSION; }
    // The library exports "ZOLVPluginGetHeader".
    static bool IsSupported(HMODULE module);

    // Calls the plug-in's Initialize with its proxy (nothing when initialized already). A failing
    // Initialize withdraws what the plug-in registered meanwhile; one that raises withdraws
    // everything and raises the silent EAbort in its place.
    void Initialize();
    // Withdraws the plug-in's registrations and calls its Finalize (when initialized).
    void Finalize();
    void SystemNotification(Integer id, IUnknown* data);

    // Text index of the plug-in (0 name, 1 author, 2 short and 3 full description); empty when
    // it gives nil or raises.
    UnicodeString GetInfo(Integer index);
    // Add-on when the plug-in raises or reports none.
    TZOLVPluginCategories GetCategories();
    const UnicodeString& GetFileName() const { return fileName_; }
    // The library's file name without folder.
    UnicodeString GetID() const;
    UnicodeString GetWorkPath() const;
    bool GetEnabled();
    // True takes the identifier off the disabled list; false caches the plug-in's texts and puts
    // it on the list (the plug-in stays loaded until the program ends).
    void SetEnabled(bool value);
    bool GetInitialized() const { return initialized_; }
    bool GetBusy() const { return busy_ > 0; }
    // Initialized and the plug-in object offers IZOLVExternalSettingsDialog.
    bool CanShowDialog();
    // A plug-in that raises is quarantined.
    void ShowDialog(uintptr_t parentWindow);

    IZOLVPlugin* PluginObject() const { return plugin_.Get(); }
    TZOLVPluginPresenter* Presenter();
    HMODULE Module() const { return module_; }
    TZOLVPluginManager* Manager() const { return manager_; }

protected:
    // Fills plugin_ from the library; false when that is not possible.
    virtual bool LoadPluginHeader();
    void SetPluginObject(IZOLVPlugin* plugin) { plugin_ = plugin; }

private:
    ComPtr<IZOLVPlugin> plugin_;
    bool initialized_ = false;
    HMODULE module_;
    Integer busy_ = 0;
    std::unique_ptr<TZOLVPluginPresenter> presenter_;
    UnicodeString fileName_;
    TZOLVPluginManager* manager_;
};

// A plug-in kind: its interface version, whether it accepts a loaded library, and how it makes
// the plug-in (the library then belongs to the plug-in).
struct TZOLVPluginKind {
    UnicodeString name;
    Integer interfaceVersion = 0;
    std::function<bool(HMODULE module)> isSupported;
    std::function<std::unique_ptr<TZOLVPlugin>(HMODULE, const UnicodeString&, TZOLVPluginManager*)> create;
};

// The kind of a class T derived from TZOLVPlugin with T::InterfaceVersion() and
// T::IsSupported(module).
template <class T> TZOLVPluginKind PluginKindOf(const UnicodeString& name) {
    TZOLVPluginKind kind;
    kind.name = name;
    kind.interfaceVersion = T::InterfaceVersion();
    kind.isSupported = [](HMODULE module) { return T::IsSupported(module); };
    kind.create = [](HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager) {
        return std::unique_ptr<TZOLVPlugin>(std::make_unique<T>(module, fileName, manager));
    };
    return kind;
}

// Kinds every manager offers after TZOLVPlugin, in the order added: the units of the wrapped
// kinds add theirs while the library loads.
void PluginRegisterDefaultKind(const TZOLVPluginKind& kind);
// Takes the kinds of that name off the list (a unit's finalization); managers made before keep
// them.
void PluginUnregisterDefaultKind(const UnicodeString& name);

// The plug-ins' texts, one line per library: "<identifier>=<categories>|<author>|<name>|
// <short description>|<full description>|<file age>". Line breaks are dropped from the first
// three texts and written as "\n" in the full description; a "|" inside a text is written "\|".
class TZOLVPluginManagerInfoCache {
public:
    struct TInfo {
        Integer categories = 0;
        UnicodeString name, author, description, fullDescription;
    };

    // Writes the library's line (replacing an older one); without a plug-in all texts are
    // empty and the categories 0.
    void Add(const UnicodeString& fileName, TZOLVPlugin* plugin);
    // The record, when it has at least four fields and its file age is the library's current one.
    bool Get(const UnicodeString& fileName, TInfo& info);
    void Flush(const UnicodeString& fileName);

    void Load(TVUXIniFile* ini, const UnicodeString& section);
    void Save(TVUXIniFile* ini, const UnicodeString& section);
    TVUXStringList& Lines() { return lines_; }

private:
    TVUXStringList lines_;
};

class TZOLVPluginManager : public TVUXUnknownObject, public IZOLVCoreSystemNotification {
    ZOLV_CLASS(TZOLVPluginManager, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVCoreSystemNotification)
public:
    // Registers itself with the core as a service (for the notifications) and TZOLVPlugin as the
    // first kind.
    explicit TZOLVPluginManager(TZOLVCore* core);
    // Finalizes the plug-ins from the last loaded to the first, leaves the core, then frees them.
    ~TZOLVPluginManager() override;

    // Frees the process-wide manager.
    static void Finalize();

    void Register(const TZOLVPluginKind& kind);
    // The kind that takes the library: of those that accept it, the one of the highest interface
    // version, the first registered among equals; null when none accepts it.
    const TZOLVPluginKind* FindKind(HMODULE module) const;

    // The cache from [Plugins.CachedInfo], the disabled list from the keys of [Plugins], then
    // every plug-in library whose identifier is not disabled.
    void ConfigLoad(TVUXIniFile* ini);
    // Drops [Plugins.InfoCache], rewrites [Plugins] ("<identifier>=0" per disabled plug-in) and
    // [Plugins.CachedInfo].
    void ConfigSave(TVUXIniFile* ini);

    // "<plug-ins folder><name>/<name>.so" for every sub-folder, in the order the file system
    // lists them; whether the file exists is not checked.
    void EnumPlugins(const std::function<void(const UnicodeString& fileName)>& proc);
    // True when the library is loaded now or was already.
    bool Load(const UnicodeString& fileName);
    TZOLVPlugin* Find(const UnicodeString& fileName);
    // The texts from the cache, or from the library loaded briefly (without initialization)
    // when the cache has no current entry; only libraries at "<plug-ins folder><name>/<name>.so"
    // are loaded for this. True when found with categories.
    bool InfoGet(const UnicodeString& fileName, TZOLVPluginCategories& categories, UnicodeString& name,
                 UnicodeString& author, UnicodeString& description, UnicodeString& fullDescription);
    // Unloads the plug-in, renames its library "<file>_unstable", puts it on the disabled list
    // and tells the user.
    void DoPluginCrashes(const UnicodeString& fileName, TZOLVPlugin* plugin);
    // The same for the plug-in that registered obj (the first in load order); false when none.
    bool DoPluginCrashes(IUnknown* obj);

    Integer GetCount() const { return static_cast<Integer>(plugins_.size()); }
    TZOLVPlugin* GetItem(Integer index) const { return plugins_.at(static_cast<std::size_t>(index)).get(); }

    bool IsDisabled(const UnicodeString& id) const;
    void SetDisabled(const UnicodeString& id, bool disabled);
    TVUXStringList& Disabled() { return disabled_; }
    TZOLVPluginManagerInfoCache& Cache() { return cache_; }
    TZOLVCore* Core() const { return core_; }

    // IZOLVCoreSystemNotification: every ID above 0 goes to each loaded plug-in in load order.
    void SystemNotification(Integer id, IUnknown* data) override;

    // How the quarantine tells the user (text, caption); the default writes to stderr until the
    // class library's message box exists.
    using TMessageProc = std::function<void(const UnicodeString& text, const UnicodeString& caption)>;
    static void SetMessageProc(TMessageProc proc);

private:
    std::unique_ptr<TZOLVPlugin> CreatePlugin(const UnicodeString& fileName);
    // The plug-in taken out of the list, or null.
    std::unique_ptr<TZOLVPlugin> Extract(TZOLVPlugin* plugin);
    bool IsCandidate(const UnicodeString& fileName);

    TVUXStringList disabled_;
    bool crashing_ = false;
    bool unloading_ = false;
    TZOLVPluginManagerInfoCache cache_;
    std::vector<std::unique_ptr<TZOLVPlugin>> plugins_;
    std::vector<TZOLVPluginKind> kinds_;
    TZOLVCore* core_;
};

// The process-wide manager on the process-wide core, created on first use.
TZOLVPluginManager* PluginManager();
// For a component that caught an exception from a plug-in's object: the plug-in that registered
// it is quarantined (DoPluginCrashes of the manager that loaded it). False when no loaded plug-in
// of a live manager registered the object. The object may be gone afterwards, with its library.
bool PluginReportCrash(IUnknown* obj);

// "<plug-ins folder><name without extension>/<name>"; its folder.
UnicodeString PluginGetFileName(const UnicodeString& name);
UnicodeString PluginGetWorkPath(const UnicodeString& name);
// The library's company and description from its optional "ZOLVPluginGetFileDetails" export
// (ELF files carry no version information); false and empty texts without it. A library that is
// not loaded yet is loaded for the call and freed again.
bool PluginGetFileDetails(const UnicodeString& fileName, UnicodeString& company, UnicodeString& description);
bool PluginGetFileDetails(HMODULE module, UnicodeString& company, UnicodeString& description);
