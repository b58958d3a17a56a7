// The plug-in manager over a temporary Plugins/ folder of real libraries built apart: a good
// plug-in, a second good one, one without the header export, one whose Initialize fails, one
// that raises in Initialize and one that raises in a notification.
#include "shared/core/ZOLV.Plugins.Wrapped.h"
#include "shared/core/ZOLV.Plugins.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/tests/PluginFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utime.h>

using namespace plugintest;
using PluginManagerTest = PluginFixture;

namespace {
std::vector<std::string> Reversed(std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    return v;
}
} // namespace

// Follows one mixed folder through a whole run: loading, the state each library ends in, what is
// saved, and the unloading when the manager is destroyed.
TEST_F(PluginManagerTest, LoadsFinalizesInReverseAndWithdrawsWhatEachRegistered) {
    Install("good");
    Install("second");
    Install("initfails");
    Install("noexport");
    const fs::path throws = Install("throws");

    TVUXIniFile ini;
    // A leftover section under another name than the "Plugins.CachedInfo" read below; saving must
    // remove it.
    ini.WriteString(u"Plugins.InfoCache", u"old", u"1");
    manager->ConfigLoad(&ini);

    // Load order is the folder listing's; the raising plug-in is gone again.
    std::vector<std::string> loaded = Loaded();
    // The names are compared sorted because the folder's listing order is not fixed; loaded itself
    // keeps the real order for the checks that follow.
    std::vector<std::string> sorted = loaded;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"zolv_core_good.so", "zolv_core_initfails.so",
                                                "zolv_core_second.so"}));
    std::vector<std::string> initialized;
    // "throws" is left out because it is no longer among the loaded. The rest is compared
    // unsorted, which proves that plug-ins are initialized in the order the manager lists them.
    for (const auto& name : journal->With(":initialize"))
        if (name != "throws") initialized.push_back("zolv_core_" + name + ".so");
    EXPECT_EQ(initialized, loaded);

    // A failing Initialize keeps the plug-in loaded but withdraws its registrations.
    TZOLVPlugin* initfails = manager->Find(U(program / "Plugins/zolv_core_initfails/zolv_core_initfails.so"));
    ASSERT_NE(initfails, nullptr);
    EXPECT_FALSE(initfails->GetInitialized());
    EXPECT_TRUE(initfails->GetEnabled());
    // Enabled, initialized and registered are separate states: this plug-in stays in the manager's
    // list and enabled, yet holds no service in the core.
    EXPECT_EQ(initfails->Presenter()->ServiceCount(), 0);
    std::vector<std::string> extensions = extHost->Names();
    std::sort(extensions.begin(), extensions.end());
    EXPECT_EQ(extensions, (std::vector<std::string>{"good", "second"}));

    // Quarantine: renamed, on the disabled list, reported; nothing of it left in the core.
    EXPECT_FALSE(fs::exists(throws));
    EXPECT_TRUE(fs::exists(throws.string() + "_unstable"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Plugins Manager: Plugin \"zolv_core_throws.so\" raise exception"),
              std::string::npos);
    // Two ways onto the disabled list: no kind accepted the library, or it raised. A plug-in whose
    // Initialize merely fails is not put there.
    EXPECT_EQ(Disabled(), (std::vector<std::string>{"zolv_core_noexport.so", "zolv_core_throws.so"}));

    manager->ConfigSave(&ini);
    EXPECT_FALSE(ini.ExistsSection(u"Plugins.InfoCache"));
    EXPECT_EQ(ini.ReadString(u"Plugins", u"zolv_core_noexport.so", u""), u"0");
    EXPECT_EQ(ini.ReadString(u"Plugins", u"zolv_core_throws.so", u""), u"0");
    // The library no kind accepts keeps an entry without texts.
    const UnicodeString record = ini.ReadString(u"Plugins.CachedInfo", u"zolv_core_noexport.so", u"");
    // The record starts with the categories as a number, then four texts: 0 and four empty ones
    // give "0|||||". What follows the fifth bar depends on the file and is not compared.
    EXPECT_EQ(record.substr(0, 6), u"0|||||");

    journal->lines.clear();
    manager.reset();
    std::vector<std::string> finalized;
    for (const auto& name : journal->With(":finalize"))
        finalized.push_back("zolv_core_" + name + ".so");
    std::vector<std::string> expected;
    // Without a successful Initialize there is no Finalize, so initfails is not expected. If the
    // load order was good, initfails, second, the journal must read second, good.
    for (const auto& id : loaded)
        if (id != "zolv_core_initfails.so") expected.push_back(id);
    EXPECT_EQ(finalized, Reversed(expected));
    EXPECT_TRUE(extHost->extensions.empty());
    EXPECT_FALSE(CoreHasProbeService());
}

TEST_F(PluginManagerTest, TheDisabledListKeepsAQuarantinedLibraryOffWhenItCannotBeRenamed) {
    // A folder in the way makes the rename fail whoever runs the test (as a read-only program
    // folder does for a user).
    const fs::path throws = Install("throws");
    fs::create_directories(throws.string() + "_unstable/keep");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    EXPECT_TRUE(fs::exists(throws));
    manager->ConfigSave(&ini);
    EXPECT_EQ(messages.size(), 1u);

    // The next start reads the list and does not touch the library.
    manager.reset();
    journal->lines.clear();
    manager = std::make_unique<TZOLVPluginManager>(core.get());
    // The same ini plays the configuration file kept between two starts. The journal was emptied
    // first, so a single line in it would show that the library had been run again.
    manager->ConfigLoad(&ini);
    EXPECT_TRUE(journal->lines.empty());
    EXPECT_EQ(manager->GetCount(), 0);
}

// A true answer from Load does not mean that a plug-in is now in the list: here the count stays 0.
// The library without the header export answers false.
TEST_F(PluginManagerTest, LoadOfAPlugInThatRaisesInInitializeQuarantinesItAndAnswersTrue) {
    // Installed under another name to show that the disabled list takes the name of the file,
    // "again.so", and not the name the library was built with.
    const fs::path throws = Install("throws", "again");
    EXPECT_TRUE(manager->Load(U(throws)));
    EXPECT_EQ(manager->GetCount(), 0);
    EXPECT_TRUE(fs::exists(throws.string() + "_unstable"));
    EXPECT_EQ(Disabled(), std::vector<std::string>{"again.so"});
    EXPECT_FALSE(manager->Load(U(Install("noexport"))));
}

// A folder's library is "<folder>/<folder>.so" with the names compared without case, as the
// plug-ins' own system does; a library of another name is not a plug-in, and since there is no
// library to try, nothing goes on the disabled list (a right library put there later loads).
TEST_F(PluginManagerTest, AFolderTakesItsLibraryWhateverTheCaseAndNothingMissingIsDisabled) {
    // Folder "Foo" and file "foo.so" differ only in case, so they match; "Other" and "Bar.so" do
    // not.
    Install("good", "Foo", "foo.so");
    Install("second", "Other", "Bar.so");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    EXPECT_EQ(Loaded(), std::vector<std::string>{"foo.so"});
    EXPECT_TRUE(Disabled().empty());
    // The answer carries the folder's name as it is on disk, "Foo", although the question was
    // asked in lower case.
    EXPECT_EQ(PluginGetFileName(u"foo.so"), U(program / "Plugins" / "Foo" / "foo.so"));
    TZOLVPluginCategories categories;
    UnicodeString texts[4];
    // The failed question must leave no trace either: the save below writes no cached record for
    // Other.so and no "Plugins" section at all.
    EXPECT_FALSE(
        manager->InfoGet(PluginGetFileName(u"Other.so"), categories, texts[0], texts[1], texts[2], texts[3]));
    manager->ConfigSave(&ini);
    EXPECT_FALSE(ini.ExistsKey(u"Plugins.CachedInfo", u"Other.so"));
    EXPECT_FALSE(ini.ExistsSection(u"Plugins"));
    EXPECT_TRUE(messages.empty());

    // Now the file is named after its folder. The new manager reads the same ini, where nothing
    // holds the library back, and loads both.
    fs::rename(program / "Plugins" / "Other" / "Bar.so", program / "Plugins" / "Other" / "Other.so");
    manager.reset();
    manager = std::make_unique<TZOLVPluginManager>(core.get());
    manager->ConfigLoad(&ini);
    EXPECT_EQ(Loaded().size(), 2u);
}

TEST_F(PluginManagerTest, TheProxyRefusesForeignExtensionsAndWorkerThreads) {
    Install("good");
    Install("second");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    ASSERT_EQ(manager->GetCount(), 2);
    // Which of the two plug-ins comes first depends on the folder's listing, so the checks below
    // hold for either order.
    TZOLVPluginPresenter* first = manager->GetItem(0)->Presenter();
    TZOLVPluginPresenter* other = manager->GetItem(1)->Presenter();
    // This reference to a plug-in's object ends with the test body, before TearDown unloads the
    // library that holds the object's code.
    ComPtr<IUnknown> othersExtension;
    for (const auto& e : extHost->extensions)
        if (other->Owns(e.Get())) othersExtension = e;
    ASSERT_TRUE(othersExtension);
    // A presenter withdraws only what was registered through it: another plug-in's extension gives
    // E_HANDLE and stays with the host.
    EXPECT_EQ(first->UnregisterExtension(othersExtension.Get()), E_HANDLE);
    EXPECT_EQ(extHost->extensions.size(), 2u);

    ComPtr<IZOLVString> service = MakeStringAdapter(u"x");
    // Both start as S_OK, so E_ACCESSDENIED can only come from the calls. The join lets the main
    // thread read them without a race.
    HRESULT fromWorker = S_OK, extFromWorker = S_OK;
    std::thread([&] {
        fromWorker = first->RegisterService(service.Get());
        extFromWorker = first->RegisterExtension(IID_IZOLVTestExtHost, service.Get());
    }).join();
    EXPECT_EQ(fromWorker, E_ACCESSDENIED);
    EXPECT_EQ(extFromWorker, E_ACCESSDENIED);
    // The refused calls left no record: the counts are still those of the plug-in's own
    // registrations at load.
    EXPECT_EQ(first->ServiceCount(), 1);
    EXPECT_EQ(first->ExtensionCount(), 1);
    EXPECT_EQ(extHost->extensions.size(), 2u);

    // The proxy answers the core's services; registrations made through it are recorded.
    ComPtr<IZOLVTestJournal> viaProxy;
    EXPECT_EQ(first->QueryInterface(IZOLVTestJournal::IID, viaProxy.ReleaseAndGetAddressOf()), S_OK);
    // The same object that was refused from the worker is accepted on this thread. The count goes
    // from 1 to 2, and the withdrawal brings the host back to its two probes.
    ASSERT_EQ(first->RegisterExtension(IID_IZOLVTestExtHost, service.Get()), S_OK);
    EXPECT_EQ(first->ExtensionCount(), 2);
    EXPECT_EQ(first->UnregisterExtension(service.Get()), S_OK);
    EXPECT_EQ(extHost->extensions.size(), 2u);
}

TEST_F(PluginManagerTest, APlugInThatRaisesInANotificationIsQuarantinedAndTheOthersStillHearIt) {
    Install("good");
    Install("notifythrows");
    Install("second");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    ASSERT_EQ(manager->GetCount(), 3);
    // Drops the lines written during loading, so that what follows comes from the notification.
    journal->lines.clear();

    ComPtr<TJournal> another = rtl::New<TJournal>();
    // Registering a service is what sends the notification. The plug-ins go on writing to the
    // first journal, so their lines are looked for there and not in the new one.
    core->RegisterService(static_cast<IZOLVTestJournal*>(another.Get()));
    std::vector<std::string> heard = journal->With(":notify:1");
    std::sort(heard.begin(), heard.end());
    // "notifythrows" writes its line before it raises and so is still heard; sorting makes the
    // check independent of the order in which the plug-ins are told.
    EXPECT_EQ(heard, (std::vector<std::string>{"good", "notifythrows", "second"}));
    EXPECT_EQ(manager->GetCount(), 2);
    EXPECT_EQ(manager->Find(U(program / "Plugins/zolv_core_notifythrows/zolv_core_notifythrows.so")),
              nullptr);
    EXPECT_TRUE(fs::exists(program / "Plugins/zolv_core_notifythrows/zolv_core_notifythrows.so_unstable"));
    EXPECT_EQ(messages.size(), 1u);
    std::vector<std::string> extensions = extHost->Names();
    std::sort(extensions.begin(), extensions.end());
    EXPECT_EQ(extensions, (std::vector<std::string>{"good", "second"}));

    // A component that caught a raise from an object finds the plug-in behind it.
    // (No reference is kept: the object's code goes with its library.)
    IUnknown* goodsExtension = nullptr;
    // The name is read without a null check because the extensions left here are all probes, as
    // the comparison of the names just above has shown.
    for (const auto& e : extHost->extensions)
        if (rtl::Utf16ToUtf8(e.As<IZOLVTestProbe>()->Name()) == "good") goodsExtension = e.Get();
    // Finding the owner also quarantines it: the count drops from 2 to 1 and good's probe leaves
    // the host. From here on goodsExtension must not be used.
    EXPECT_TRUE(manager->DoPluginCrashes(goodsExtension));
    EXPECT_EQ(manager->GetCount(), 1);
    EXPECT_EQ(extHost->Names(), std::vector<std::string>{"second"});
    // The second journal belongs to the test and not to a plug-in, so no owner is found and the
    // answer is false.
    EXPECT_FALSE(manager->DoPluginCrashes(static_cast<IZOLVTestJournal*>(another.Get())));
}

TEST_F(PluginManagerTest, TextsComeFromTheCacheUntilTheLibraryChanges) {
    const fs::path good = Install("good");
    TZOLVPluginCategories categories;
    UnicodeString name, author, description, full;
    ASSERT_TRUE(manager->InfoGet(U(good), categories, name, author, description, full));
    EXPECT_EQ(categories, (TZOLVPluginCategories{apcAddon, apcDSP}));
    EXPECT_EQ(name, u"good");
    EXPECT_EQ(author, u"TestAuthor");
    EXPECT_EQ(description, u"Short | piped");
    EXPECT_EQ(full, u"Line one\r\nLine two");
    // Read without initializing, and not kept loaded.
    EXPECT_TRUE(journal->lines.empty());
    EXPECT_EQ(manager->GetCount(), 0);
    const UnicodeString line = manager->Cache().Lines().GetString(0);
    // Cutting at the last bar drops the field that depends on the file. In the texts a bar is
    // written as \| and a line break as \n, so that a record stays on one line and can be split
    // again.
    EXPECT_EQ(line.substr(0, line.rfind(u'|')),
              u"zolv_core_good.so=9|TestAuthor|good|Short \\| piped|Line one\\nLine two");

    // A record whose file age still matches is believed.
    manager->Cache().Lines().SetString(0, line.substr(0, 19) + u"|Edited|Edited name" +
                                              line.substr(line.find(u"|Short")));
    ASSERT_TRUE(manager->InfoGet(U(good), categories, name, author, description, full));
    EXPECT_EQ(name, u"Edited name");
    // A changed library is read again.
    struct utimbuf times {
        1000000000, 1000000000
    };
    // Sets the file's times to a fixed past moment. The age kept in the record no longer matches,
    // so the edited name gives way to the library's own.
    ASSERT_EQ(::utime(good.c_str(), &times), 0);
    ASSERT_TRUE(manager->InfoGet(U(good), categories, name, author, description, full));
    EXPECT_EQ(name, u"good");

    // Libraries outside the plug-ins' places are never loaded for their texts.
    const fs::path elsewhere = program / "elsewhere.so";
    // A copy of the good library, so its place is the one reason for the refusal. The library in
    // the next check is in the right place but has no header export.
    fs::copy_file(good, elsewhere);
    EXPECT_FALSE(manager->InfoGet(U(elsewhere), categories, name, author, description, full));
    EXPECT_FALSE(manager->InfoGet(U(Install("noexport")), categories, name, author, description, full));
}

TEST_F(PluginManagerTest, DisablingKeepsThePlugInLoadedAndCachesItsTexts) {
    Install("good");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    ASSERT_EQ(manager->GetCount(), 1);
    TZOLVPlugin* plugin = manager->GetItem(0);
    // Disabling changes the list and the flag but does not finalize: the plug-in stays
    // initialized. Enabling it again takes the name off the list.
    plugin->SetEnabled(false);
    EXPECT_FALSE(plugin->GetEnabled());
    EXPECT_TRUE(plugin->GetInitialized());
    EXPECT_EQ(Disabled(), std::vector<std::string>{"zolv_core_good.so"});
    EXPECT_EQ(manager->Cache().Lines().IndexOfName(u"zolv_core_good.so"), 0);
    plugin->SetEnabled(true);
    EXPECT_TRUE(Disabled().empty());
}

TEST_F(PluginManagerTest, PlugInsBringTheirOwnTextsToEveryLanguage) {
    const fs::path good = Install("good");
    // The plug-in's texts lie in a Langs folder beside its library and must be there before
    // ConfigLoad, which brings them in.
    fs::create_directories(good.parent_path() / "Langs");
    zolv::testing::WriteFileBytes(good.parent_path() / "Langs/English.lng", "[GoodPlugin]\r\nHello=Hi\r\n");
    const fs::path czech = program / "Czech.lng";
    zolv::testing::WriteFileBytes(czech, "[MSG]\r\n1=Ahoj\r\n");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    EXPECT_EQ(LangFile()->ReadString(u"GoodPlugin", u"Hello", u""), u"Hi");
    // Czech.lng has no GoodPlugin section, so "Hi" can only come from the plug-in's English.lng,
    // still in effect after the program's language was changed.
    LangFile()->LoadFromFile(U(czech));
    EXPECT_EQ(LangFile()->ReadString(u"MSG", u"1", u""), u"Ahoj");
    EXPECT_EQ(LangFile()->ReadString(u"GoodPlugin", u"Hello", u""), u"Hi");
    // The manager goes first, while its texts are still in place. LangFile() does not belong to
    // the fixture, so it is emptied by hand; otherwise "Ahoj" would still be there for later
    // tests.
    manager.reset();
    LangFile()->Clear();
    LangFile()->SetFileName(UnicodeString());
}

TEST_F(PluginManagerTest, FileDetailsComeFromTheOptionalExport) {
    UnicodeString company, description;
    EXPECT_TRUE(PluginGetFileDetails(U(Install("good")), company, description));
    EXPECT_EQ(company, u"Test Company");
    EXPECT_EQ(description, u"A plug-in that behaves");
    // The second library lacks the export. The call fails and also empties company, which still
    // held "Test Company" from the call before.
    EXPECT_FALSE(PluginGetFileDetails(U(Install("second")), company, description));
    EXPECT_EQ(company, u"");
    // No such folder exists, so the path is built from the name alone: "foo.so" gives foo/foo.so
    // under Plugins.
    EXPECT_EQ(PluginGetFileName(u"foo.so"), U(program) + u"/Plugins/foo/foo.so");
}

namespace {
// A kind of a higher interface version that wraps any library with the header export.
class TWrappedKind : public TZOLVCustomWrappedPlugin {
    ZOLV_CLASS(TWrappedKind, TZOLVCustomWrappedPlugin)
public:
    TWrappedKind(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager)
        : TZOLVCustomWrappedPlugin(module, fileName, manager) {
        // The texts are filled in once, from the file's name and the optional details export.
        // Without that export the author becomes "Unknown" and the description stays empty.
        FName = u"Wrapped " + WideExtractFileName(fileName);
        UnicodeString company, description;
        if (!PluginGetFileDetails(module, company, description)) company = u"Unknown";
        FAuthor = company;
        FDescription = description;
    }
    // The number that decides between kinds accepting the same library: the highest one wins.
    static Integer InterfaceVersion() { return 3700; }
    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_DECODER; }
};
} // namespace
ZOLV_CLASS_IMPL(TWrappedKind)

TEST_F(PluginManagerTest, TheAcceptingKindOfTheHighestVersionWrapsTheLibrary) {
    // Registered before the first Load, since the kind is chosen while a library is being loaded.
    // "good" would also be accepted as an ordinary plug-in, but this kind's version is higher.
    manager->Register(PluginKindOf<TWrappedKind>(u"TWrappedKind"));
    ASSERT_TRUE(manager->Load(U(Install("good"))));
    ASSERT_TRUE(manager->Load(U(Install("second"))));
    ASSERT_EQ(manager->GetCount(), 2);
    TZOLVPlugin* good = manager->GetItem(0);
    EXPECT_TRUE(good->GetInitialized());
    EXPECT_EQ(good->GetInfo(ZOLV_PLUGIN_INFO_NAME), u"Wrapped zolv_core_good.so");
    EXPECT_EQ(good->GetInfo(ZOLV_PLUGIN_INFO_AUTHOR), u"Test Company");
    // There is no text under this index, and the answer is an empty string, not a failure.
    EXPECT_EQ(good->GetInfo(9), u"");
    EXPECT_EQ(good->GetCategories(), TZOLVPluginCategories{apcDecoder});
    // "second" has no details export, so the fallback author shows.
    EXPECT_EQ(manager->GetItem(1)->GetInfo(ZOLV_PLUGIN_INFO_AUTHOR), u"Unknown");
    // The wrapped library's own plug-in object was never asked for.
    EXPECT_TRUE(journal->lines.empty());
}

TEST_F(PluginManagerTest, ASettingsDialogThatRaisesQuarantinesItsPlugIn) {
    Install("good");
    Install("notifythrows");
    TVUXIniFile ini;
    manager->ConfigLoad(&ini);
    ASSERT_EQ(manager->GetCount(), 2);
    TZOLVPlugin* good = manager->Find(U(program / "Plugins/zolv_core_good/zolv_core_good.so"));
    TZOLVPlugin* dialog =
        manager->Find(U(program / "Plugins/zolv_core_notifythrows/zolv_core_notifythrows.so"));
    ASSERT_TRUE(good && dialog);
    EXPECT_FALSE(good->CanShowDialog());
    ASSERT_TRUE(dialog->CanShowDialog());
    // The raise does not reach the test: the plug-in is quarantined within this call. It is then
    // gone from the manager, so the dialog pointer must not be used afterwards.
    dialog->ShowDialog(0);
    EXPECT_EQ(Loaded(), std::vector<std::string>{"zolv_core_good.so"});
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(PluginManagerTest, APlugInThatRaisesWhileTheOthersUnloadIsQuarantinedAndStillFinalized) {
    const fs::path raising = Install("notifythrows");
    // Loaded one by one to fix the order, which a folder listing would not: unloading runs
    // backwards, so "good" goes while "notifythrows" is still there to hear of it.
    ASSERT_TRUE(manager->Load(U(raising)));
    ASSERT_TRUE(manager->Load(U(Install("good"))));
    journal->lines.clear();
    // "good" goes first; its probe's withdrawal makes the other raise.
    manager.reset();
    // Both finalize lines must be there: quarantine during the unloading renames the library and
    // reports it once, but does not skip the plug-in's Finalize.
    EXPECT_EQ(journal->With(":finalize"), (std::vector<std::string>{"good", "notifythrows"}));
    EXPECT_TRUE(fs::exists(raising.string() + "_unstable"));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(extHost->extensions.empty());
}
