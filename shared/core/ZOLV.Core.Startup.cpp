// The core's start and end of a program: the single-instance atom, the profile mode from the
// INI file beside the executable, the profile and main configuration, the language file, the
// built-in services, and a requested restart.

#include "platform/rtl/Resources.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Process.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Instance.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"
#include "zolv/apiWrappers.h"

#include <array>
#include <memory>

namespace {
bool multiUserMode = true;

// Keys a language file may lack, each linked to a key it has ("$Section->Key", or "$Key" in the
// same section). The language files shipped with the system carry every key, so the table holds
// no links yet; entries are added when keys move between sections.
constexpr char kDefaultLangCrossLinks[] = "[MSG]\r\n";
const rtl::ResourceEntry kResources[] = {
    {u"DEFAULT-LANG-CROSSLINKS", u"DATA", reinterpret_cast<const unsigned char*>(kDefaultLangCrossLinks),
     sizeof kDefaultLangCrossLinks - 1},
};
const rtl::ResourceRegistration kResourceRegistration(kResources, 1);

std::array<TZOLVCoreBuiltInServiceMaker, kZOLVCoreBuiltInServiceCount>& BuiltInMakers() {
    static std::array<TZOLVCoreBuiltInServiceMaker, kZOLVCoreBuiltInServiceCount> makers;
    return makers;
}

// The services Initialize registered, for Finalize to withdraw.
std::vector<ComPtr<IUnknown>>& BuiltInServices() {
    static std::vector<ComPtr<IUnknown>> services;
    return services;
}
} // namespace

// "ZOLV3.ini" beside the executable, whatever the executable is called; saves itself when freed,
// unless the program folder is read-only (an installed package's, which only the package writes).
class TZOLVCoreSystemProfile : public TVUXIniFile {
public:
    TZOLVCoreSystemProfile()
        : TVUXIniFile(ConfigProgramPath() + u"ZOLV3.ini", !ConfigProgramPathIsReadOnly()) {}
};

// Completes a newly loaded language from the package's cross links and remembers the choice.
class TZOLVCoreLanguageListener : public TInterfacedObject, public IVUXLocalizationListener {
    ZOLV_CLASS(TZOLVCoreLanguageListener, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXLocalizationListener)
public:
    void BeforeLangChange() override {
        try {
            LangFile()->ExpandCrossLinks(HInstance(), u"DEFAULT-LANG-CROSSLINKS", u"DATA");
        } catch (const EResNotFound&) {
            // A build without the table: missing keys keep their defaults.
        }
    }
    void AfterLangChange() override {
        const UnicodeString name = LangFile()->GetShortFileName();
        if (ConfigIsInitialized()) GlobalConfig()->WriteString(u"System", u"LangFile", name);
        TZOLVCoreSystemProfile profile;
        profile.WriteString(u"System", u"DefaultLang", name);
    }
};
ZOLV_CLASS_IMPL(TZOLVCoreLanguageListener)

namespace {
// The first candidate that exists in the languages folder, as a short name.
UnicodeString ChooseLanguageFile(const UnicodeString& defaultLang) {
    const UnicodeString candidates[] = {GlobalConfig()->ReadString(u"System", u"LangFile", UnicodeString()),
                                        defaultLang, u"English.lng", u"Russian.lng"};
    for (const UnicodeString& candidate : candidates) {
        const UnicodeString name = WideExtractFileName(candidate);
        if (!name.empty() && WideFileExists(LangFilePath + name)) return name;
    }
    TVUXStringList files;
    LangGetFiles(&files);
    return files.GetCount() > 0 ? WideExtractFileName(files.GetString(0)) : UnicodeString();
}
} // namespace

bool TZOLVCore::IsMultiUser() {
    return multiUserMode;
}

void TZOLVCore::SetBuiltInService(TZOLVCoreBuiltInService slot, TZOLVCoreBuiltInServiceMaker maker) {
    BuiltInMakers()[static_cast<std::size_t>(slot)] = std::move(maker);
}

void TZOLVCore::Initialize() {
    if (initialized_) return;

    // A running copy of this program holds the atom named after the executable (a copy started
    // with "DEBUG" beside it runs without).
    TZOLVCoreAtom::Claim();

    UnicodeString defaultLang;
    {
        TZOLVCoreSystemProfile profile;
        // A profile beside a read-only program could be neither written nor the user's own.
        multiUserMode = ConfigProgramPathIsReadOnly() || profile.ReadBool(u"System", u"UserMode", true);
        if (profile.ReadInteger(u"System", u"Version", 0) != ZOLVVersionID)
            profile.WriteInteger(u"System", u"Version", ZOLVVersionID);
        defaultLang = profile.ReadString(u"System", u"DefaultLang", u"English.lng");
    }
    ConfigInitialize(multiUserMode ? ConfigUserAppDataPath() + u"ZOLV3/" : ConfigProgramPath() + u"Profile/");

    LangFilePath = ConfigGetPath(ZOLV_PATH_LANGS);
    languageListener_ = static_cast<IVUXLocalizationListener*>(rtl::New<TZOLVCoreLanguageListener>());
    LangFile()->ListenerAdd(languageListener_.As<IVUXLocalizationListener>().Get());
    if (const UnicodeString lang = ChooseLanguageFile(defaultLang); !lang.empty()) {
        LangFile()->LoadFromFile(lang);
    } else {
        // No language file at all: start with none, not with one left from an earlier start.
        LangFile()->Clear();
        LangFile()->SetFileName(UnicodeString());
    }

    for (const TZOLVCoreBuiltInServiceMaker& maker : BuiltInMakers()) {
        if (!maker) continue;
        if (ComPtr<IUnknown> service = maker(this)) {
            RegisterService(service.Get());
            BuiltInServices().push_back(service);
        }
    }
    RegisterService(dispatcher_.Get());

    TZOLVAPIWrappers::Initialize(this);
    // Procedures may queue more while they run.
    for (std::size_t i = 0; i < initializeProcs_.size(); ++i) {
        TZOLVCoreSimpleProc proc = initializeProcs_[i];
        proc();
    }
    initializeProcs_.clear();
    initialized_ = true;
}

void TZOLVCore::Loaded() {
    if (!initialized_) throw Exception(u"Not initialized");
    if (loaded_) return;
    loaded_ = true;
    Integer value = -1;
    dispatcher_->Send(evt::PropertyChanged, static_cast<Integer>(prop::Loaded), &value);
    dispatcher_->Send(evt::Loaded, 0, nullptr);
}

void TZOLVCore::Finalize() {
    if (!initialized_) return;
    initialized_ = false;
    TZOLVAPIWrappers::Finalize();
    while (!finalizeProcs_.empty()) {
        TZOLVCoreSimpleProc proc = finalizeProcs_.back();
        finalizeProcs_.pop_back();
        proc();
    }
    ConfigFinalize();
    if (languageListener_) {
        LangFile()->ListenerRemove(languageListener_.As<IVUXLocalizationListener>().Get());
        languageListener_ = nullptr;
    }
    TZOLVCoreAtom::Release();
    UnregisterService(dispatcher_.Get());
    for (const ComPtr<IUnknown>& service : BuiltInServices())
        UnregisterService(service.Get());
    BuiltInServices().clear();
    // Last of all, once the configuration is saved.
    if (restartRequested_) {
        restartRequested_ = false;
        if (restartLauncher_)
            restartLauncher_(restartParams_);
        else
            CoreStartProgram(WideSelfExeName(), restartParams_);
    }
}

void TZOLVCore::RestartApplication(const UnicodeString& params) {
    restartParams_ = params;
    restartRequested_ = true;
    TVUXAppUtils::PostTerminate();
}

UnicodeString TZOLVCore::GetLanguageFile() {
    return LangFile()->GetShortFileName();
}

UnicodeString TZOLVCore::GetLocalProfilePath() {
    return ConfigGetPath(ZOLV_PATH_PROFILE);
}

UnicodeString LangGetHelpFileName() {
    return ConfigGetPath(ZOLV_PATH_HELP) + LangFile()->ReadString(u"File", u"Help", u"ZOLV3-en.chm");
}

bool CoreStartProgram(const UnicodeString& executable, const UnicodeString& params, DWORD waitMs) {
    win::ProcessStartInfo info;
    info.applicationName = executable;
    // The parameters are split into arguments by the platform's command-line rules.
    info.commandLine = u"\"" + executable + u"\"" + (params.empty() ? UnicodeString() : u" " + params);
    const std::shared_ptr<win::Process> process = win::Process::Start(info);
    if (process && waitMs) process->Wait(waitMs);
    return process != nullptr;
}
