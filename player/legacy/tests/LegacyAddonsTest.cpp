// Add-ons of the 3100 API (tests/plugins/AddonFixture.c) loaded by the plug-in manager, and the
// add-on controller's configuration and language file as add-ons reach them through the old
// core unit.

#include "player/legacy/ZOLV.Plugins.Addons.Records.h"
#include "player/legacy/ZOLV.Plugins.Addons.h"
#include "player/legacy/ZOLV.Plugins.Old.Addons.h"
#include "player/legacy/ZOLV.Plugins.OldCore.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Modules.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The test reads this record through a pointer that the library's exported AddonFixtureState
// returns, so field order and widths have to match the library's own layout. A field moved on one
// side alone would shift what the others read, with no compile error.
struct TAddonFixtureState {
    int32_t initializes, finalizes, settings;
    // The test writes this one while the add-on is loaded and expects the plug-in's answers to
    // follow at once. The other fields are filled on the add-on's side and read here.
    int32_t flags;
    uintptr_t parent;
    IZOLVCoreUnit* core;
    // Expected back at 0 once the manager is gone, so a reference the wrapper forgets to give back
    // shows up here.
    int32_t refs;
};
using TAddonFixtureStateProc = TAddonFixtureState* (*)();

// The name is used twice, for the folder and for the file: "legacy_addon" gives <plug-ins
// dir>/legacy_addon/legacy_addon.so. The same function builds the path for loading and for Find,
// so both use one spelling.
UnicodeString AddonPath(const std::string& name) {
    return rtl::Utf8ToUtf16(std::string(ZOLV_TEST_LEGACY_PLUGINS_DIR) + "/" + name + "/" + name + ".so");
}

// GoogleTest makes a new fixture object for each test, so program folder, core and manager are not
// shared. The configuration, the add-on controller and the old core unit are reached through
// global functions and outlive the object, which is why TearDown has to take them down by hand.
struct LegacyAddons : ::testing::Test {
    fs::path program = zolv::testing::MakeTempDir("program");
    std::unique_ptr<TZOLVCore> core;
    std::unique_ptr<TZOLVPluginManager> manager;

    // Configuration comes first, then the module's units, then the controller, and the core before
    // the manager, which takes the core as a raw pointer. TearDown depends on this order, so a new
    // step needs its counterpart there.
    void SetUp() override {
        ConfigSetProgramPath(rtl::Utf8ToUtf16(program.string()) + u"/");
        ConfigInitialize(rtl::Utf8ToUtf16((program / "profile").string()) + u"/", {});
        rtl::InitializeModule("ZOLV3");
        AddonControllerCreate();
        core = std::make_unique<TZOLVCore>();
        // An empty handler takes the manager's messages, so a library that is meant to be refused
        // does not report anywhere during the run.
        TZOLVPluginManager::SetMessageProc([](const UnicodeString&, const UnicodeString&) {});
        manager = std::make_unique<TZOLVPluginManager>(core.get());
    }
    // The manager goes before the core whose raw pointer it was given. A test may already have
    // reset the manager to watch the add-on finish; resetting an empty unique_ptr again does
    // nothing.
    void TearDown() override {
        manager.reset();
        core.reset();
        TZOLVPluginManager::SetMessageProc(nullptr);
        AddonControllerFree();
        // The unit is one object for the whole process, made on demand by GetInstance. Dropping it
        // here keeps the next test from meeting a unit that still belongs to this one.
        TZOLVOldCoreUnit::Unregister();
        rtl::FinalizeModule("ZOLV3");
        ConfigFinalize();
        ConfigSetProgramPath(UnicodeString());
    }

    // Asks the old core unit for an interface the way an add-on would. It uses EXPECT because
    // GoogleTest's ASSERT macros work only in functions returning void, so callers check the
    // result for null themselves. The pointer comes back raw, and the tests do not release it.
    template <class I> I* FromUnit() {
        void* obj = nullptr;
        EXPECT_EQ(TZOLVOldCoreUnit::GetInstance()->QueryInterface(I::IID, &obj), S_OK);
        return static_cast<I*>(obj);
    }
};

TEST_F(LegacyAddons, AnAddonGetsTheOldCoreUnitAndShowsItsSettingsOnlyWhenItHasThem) {
    // A second hold on the library, beside the manager's own. The state record lives inside the
    // library, and the last checks read it after the manager is destroyed; without this hold they
    // could read unmapped memory.
    TVUXLibraryScope keep(AddonPath("legacy_addon"));
    ASSERT_TRUE(keep);
    auto* state = reinterpret_cast<TAddonFixtureStateProc>(GetProcAddress(keep.Get(), "AddonFixtureState"))();
    ASSERT_TRUE(manager->Load(AddonPath("legacy_addon")));
    TZOLVPlugin* plugin = manager->Find(AddonPath("legacy_addon"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_NAME), u"Fixture add-on");
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_AUTHOR), u"Fixture author");
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_DESCRIPTION), u"An add-on that notes what it gets");
    EXPECT_EQ(plugin->GetCategories(), TZOLVPluginCategories{apcAddon});
    // Its failing Initialize is not looked at.
    EXPECT_TRUE(plugin->GetInitialized());
    EXPECT_EQ(state->initializes, 1);
    // The add-on must be handed the very object the host uses, not another instance, or hooks and
    // services registered on one side would be invisible on the other.
    EXPECT_EQ(state->core, TZOLVOldCoreUnit::GetInstance());

    // Through the unit it reaches the controller's interfaces; its releases free nothing.
    IZOLVAddonsConfigFile* config = nullptr;
    ASSERT_EQ(state->core->QueryInterface(IZOLVAddonsConfigFile::IID, reinterpret_cast<void**>(&config)),
              S_OK);
    // The cast selects the interface part of the object before comparing. In a class with several
    // bases each part can have its own address, so comparing the object's own address could fail
    // for a correct answer.
    EXPECT_EQ(config, static_cast<IZOLVAddonsConfigFile*>(AddonController()->Config()));
    // Five releases against a single query would destroy a normally counted object. Here each
    // answers -1 and the object is used again right after, so an add-on that releases too often
    // does no harm.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(config->Release(), -1);
    void* identity = nullptr;
    // COM demands that a query for IUnknown gives the same pointer from every interface of one
    // object. The configuration answers with the controller, so the two count as one object to an
    // add-on that compares identities.
    ASSERT_EQ(config->QueryInterface(IUnknown::IID, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(AddonController()));
    void* none = nullptr;
    // An id that no registered service knows ends in E_NOINTERFACE.
    EXPECT_EQ(state->core->QueryInterface(ZOLV_ADDONS_IID(0x7F), &none), E_NOINTERFACE);

    // Changed after the load on purpose: the flags are read when the question is asked, not
    // remembered from the start. The host can ask in two ways, through CanShowDialog or by
    // querying for the dialog interface, and both must give the same answer.
    state->flags = 0;
    EXPECT_FALSE(plugin->CanShowDialog());
    void* dialog = nullptr;
    EXPECT_EQ(plugin->PluginObject()->QueryInterface(IZOLVExternalSettingsDialog::IID, &dialog),
              E_NOINTERFACE);
    // The pointer stays null on refusal, so a caller that tests the pointer instead of the result
    // is also told the truth.
    EXPECT_EQ(dialog, nullptr);
    state->flags = ZOLV_ADDON_FLAG_HAS_SETTINGS;
    ASSERT_TRUE(plugin->CanShowDialog());
    // 0x4321 is no real window. It only has to arrive unchanged in the add-on, which notes it as
    // the parent.
    plugin->ShowDialog(0x4321);
    EXPECT_EQ(state->settings, 1);
    EXPECT_EQ(state->parent, 0x4321u);

    // Destroying the manager ends the plug-in while the test's own hold keeps the library mapped,
    // so the counters can still be read. Exactly one finalize must match the one initialize
    // checked above.
    manager.reset();
    EXPECT_EQ(state->finalizes, 1);
    EXPECT_EQ(state->refs, 0);
}

// The refusal is looked at from two sides: first the wrapper is built directly, to see the
// exception and its text, and then the manager loads the same file and has to turn that exception
// into a plain false.
TEST_F(LegacyAddons, AnEntryThatAnswersFalseIsRefusedWithTheHeaderErrorNamingTheFile) {
    HMODULE module = LoadLibraryW(AddonPath("legacy_addon_zero").c_str());
    ASSERT_NE(module, nullptr);
    try {
        TZOLVAddonPlugin3100 plugin(module, AddonPath("legacy_addon_zero"), manager.get());
        // Reached only when the constructor did not throw. Without it, a wrapper that accepted the
        // library would pass the test unnoticed.
        ADD_FAILURE() << "taken";
    } catch (const EZOLVPluginError& e) {
        EXPECT_EQ(e.Message(), u"Cannot get plugin header (" + AddonPath("legacy_addon_zero") + u")");
    }
    EXPECT_FALSE(manager->Load(AddonPath("legacy_addon_zero")));
    EXPECT_EQ(manager->GetCount(), 0);
    // The manager lists the refused library by its bare file name, without the folder, and does
    // not count it among the loaded plug-ins.
    EXPECT_TRUE(manager->IsDisabled(u"legacy_addon_zero.so"));
}

// S_OK here means that the key exists, whatever its value, and E_FAIL that it does not. An add-on
// relies on this to choose its default for a missing key while respecting a value the user left
// empty.
TEST_F(LegacyAddons, ConfigurationTellsAMissingKeyFromAnEmptyOne) {
    auto* config = FromUnit<IZOLVAddonsConfigFile>();
    ASSERT_NE(config, nullptr);
    // The text runs on past the stated length, so a callee that looked for the terminator instead
    // of counting 12 characters would use another section name, and the read through GlobalConfig
    // below would fail.
    const char16_t section[] = u"AddonSection-and-more";
    const int32_t sectionLength = 12; // "AddonSection"
    EXPECT_EQ(config->SectionExists(section, sectionLength), E_FAIL);
    EXPECT_EQ(config->WriteString(section, u"Empty", u"", sectionLength, 5, 0), S_OK);
    // The length of 12 covers the whole literal: five letters, the null and six more letters. What
    // is stored ends at the first null all the same, as the "Value" read back below shows.
    EXPECT_EQ(config->WriteString(section, u"Name", u"Value\0hidden", sectionLength, 4, 12), S_OK);
    EXPECT_EQ(config->WriteInteger(section, u"Count", sectionLength, 5, -42), S_OK);
    // Read through the host's own configuration, which proves that the add-on's writes land in the
    // shared store and under the section name cut to 12 characters.
    EXPECT_EQ(GlobalConfig()->ReadString(u"AddonSection", u"Name", u"?"), u"Value");
    EXPECT_EQ(config->SectionExists(section, sectionLength), S_OK);

    char16_t buffer[8];
    // Filled with 'x' before each read so that a null in front can only come from the call. An
    // untouched buffer would otherwise look like an empty answer.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    // Even on failure the buffer is terminated, so an add-on that ignores the result reads an
    // empty text and not leftovers.
    EXPECT_EQ(config->ReadString(section, u"Missing", buffer, sectionLength, 7, 8), E_FAIL);
    EXPECT_EQ(buffer[0], u'\0');
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_EQ(config->ReadString(section, u"Empty", buffer, sectionLength, 5, 8), S_OK);
    EXPECT_EQ(buffer[0], u'\0');
    // The buffer size counts the terminator: 4 leaves room for three characters, so "Value"
    // becomes "Val". The cut is not reported, and the result is still S_OK.
    EXPECT_EQ(config->ReadString(section, u"Name", buffer, sectionLength, 4, 4), S_OK);
    EXPECT_EQ(UnicodeString(buffer), u"Val");

    // Starts at 7 so that the call has to overwrite it; the same is done before the missing key
    // below, where 0 must be written although the call fails.
    int32_t value = 7;
    EXPECT_EQ(config->ReadInteger(section, u"Count", sectionLength, 5, &value), S_OK);
    EXPECT_EQ(value, -42);
    // "Value" is not a number and reads as 0, yet the result is S_OK because the key exists.
    // Success therefore does not tell an add-on that the text was numeric.
    EXPECT_EQ(config->ReadInteger(section, u"Name", sectionLength, 4, &value), S_OK);
    EXPECT_EQ(value, 0);
    value = 7;
    EXPECT_EQ(config->ReadInteger(section, u"Missing", sectionLength, 7, &value), E_FAIL);
    EXPECT_EQ(value, 0);

    // Removing the section takes its three keys along; a section that was merely emptied would
    // still be reported as existing.
    EXPECT_EQ(config->SectionRemove(section, sectionLength), S_OK);
    EXPECT_EQ(config->SectionExists(section, sectionLength), E_FAIL);
}

TEST_F(LegacyAddons, LanguageFileNamesItsFileAndTellsEachWindowOnceOfAChange) {
    const fs::path langs = program / "Langs";
    fs::create_directories(langs);
    // VersionId in the [File] section is what GetVersion returns below, and [Texts] supplies the
    // string an add-on looks up.
    zolv::testing::WriteFileBytes(langs / "Fixture.lng", "[File]\nVersionId=3500\n[Texts]\nHello=Ahoj\n");
    LangFile()->LoadFromFile(rtl::Utf8ToUtf16((langs / "Fixture.lng").string()));
    auto* lang = FromUnit<IZOLVAddonsLanguageFile>();
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(lang->GetVersion(), 3500);
    char16_t one[1] = {u'x'};
    // Returns the full length of "Fixture.lng", 11 characters, although the one-character buffer
    // has room for the terminator alone. A caller can therefore ask for the length first and
    // allocate 12.
    EXPECT_EQ(lang->GetFileName(one, 1), 11);
    EXPECT_EQ(one[0], u'\0');
    char16_t name[32];
    EXPECT_EQ(lang->GetFileName(name, 32), 11);
    EXPECT_EQ(UnicodeString(name), u"Fixture.lng");
    EXPECT_EQ(lang->SectionExists(u"Texts", 5), S_OK);
    char16_t text[16];
    EXPECT_EQ(lang->ReadString(u"Texts", u"Hello", text, 5, 5, 16), S_OK);
    EXPECT_EQ(UnicodeString(text), u"Ahoj");

    int received = 0;
    // The handler captures the counter by reference, so the window has to be freed before this
    // function returns, as WndFree does near the end.
    HWND window = WndCreate(
        [&](TMessage& message) {
            if (message.Msg == ZOLV_ADDONS_LANGUAGE_CHANGED) ++received;
        },
        u"TLegacyAddonsLangTest", UnicodeString());
    ASSERT_NE(window, nullptr);
    const auto handle = reinterpret_cast<uintptr_t>(window);
    EXPECT_EQ(lang->RegisterWindow(handle, ZOLV_TRUE), S_OK);
    // Registering the same window again succeeds but adds no second entry. Were it listed twice,
    // the window would hear of each change twice and the count below would be 2.
    EXPECT_EQ(lang->RegisterWindow(handle, ZOLV_TRUE), S_OK);
    EXPECT_EQ(AddonController()->Lang()->Windows().size(), 1u);
    LangFile()->LangChanged();
    MSG m;
    // A posted message reaches the window procedure only when the thread dispatches it, so the
    // queue is drained before the count is checked.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
    EXPECT_EQ(received, 1);
    // Taken off the list before the window is freed, so no later language change is sent to a
    // handle that no longer exists.
    EXPECT_EQ(lang->RegisterWindow(handle, ZOLV_FALSE), S_OK);
    EXPECT_TRUE(AddonController()->Lang()->Windows().empty());
    WndFree(window);
    // The language file is reached through a global function and is not rebuilt by the fixture.
    // Texts and file name are cleared here so that later tests do not find this one's.
    LangFile()->Clear();
    LangFile()->SetFileName(UnicodeString());
}

// An add-on's options page that counts what reaches it.
class FakePage : public IZOLVAddonsOptionsDialogFrame {
public:
    // Refuses each interface and clears the pointer, so the host has to manage with the pointer
    // that FrameAdd was given.
    HRESULT QueryInterface(const TGUID&, void** obj) noexcept override {
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    int32_t AddRef() noexcept override { return ++refs; }
    // Only counts and does not delete at zero, because the pages are local variables of the test.
    // The count lets the test see whether the host gives back what it took.
    int32_t Release() noexcept override { return --refs; }
    // A made-up handle with no window behind it. The test follows this number through Handle() and
    // back into DestroyFrame.
    uintptr_t CreateFrame(uintptr_t) override { return 0x77; }
    // The host must not depend on the reserved methods, so both answer that they are not
    // implemented.
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    const char16_t* GetName() override { return u"Fixture page"; }
    HRESULT DestroyFrame(uintptr_t window) override {
        destroyed = window;
        return S_OK;
    }
    HRESULT LoadSettings() override {
        ++loads;
        return S_OK;
    }
    HRESULT SaveSettings() override {
        ++saves;
        return S_OK;
    }
    int refs = 0, loads = 0, saves = 0;
    uintptr_t destroyed = 0;
};

TEST_F(LegacyAddons, AnAddonPageBecomesAnOptionsFrameThatHearsLoadAndSaveOnly) {
    // Paired with OptionsDialogFinalize at the end of the test, while the core passed in still
    // exists.
    OptionsDialogInitialize(core.get());
    TZOLVOptionsDialogFrames* frames = OptionsFrames();
    // Other frames may be registered already, so the test counts from here. The new frame is
    // appended, which makes the old count its index: with 3 frames before, the page is at index 3.
    const Integer before = frames->GetCount();
    auto* options = FromUnit<IZOLVAddonsOptionsDialog>();
    ASSERT_NE(options, nullptr);
    FakePage page, other;
    // A page is known by its pointer and only after FrameAdd; removing or showing it earlier is
    // refused without touching the list.
    EXPECT_EQ(options->FrameRemove(&page), E_FAIL);
    EXPECT_EQ(options->FrameShow(&page, ZOLV_FALSE), E_FAIL);
    ASSERT_EQ(options->FrameAdd(&page), S_OK);
    ASSERT_EQ(frames->GetCount(), before + 1);
    // The wrapper frame holds one reference for as long as it is in the list, which is what keeps
    // an add-on's page alive for the dialog.
    EXPECT_EQ(page.refs, 1);
    ComPtr<IZOLVString> name;
    ASSERT_EQ(frames->GetFrame(before)->Frame()->GetName(name.Out()), S_OK);
    EXPECT_EQ(UnicodeString(name->GetData()), u"Fixture page");

    // The dialog makes the page (localize, then load), and tells it of a language change, a
    // save and the load after it: only load and save reach the add-on.
    TZOLVOptionsDialogFrameInfo* info = frames->GetFrame(before);
    info->CreateHandle(nullptr);
    EXPECT_EQ(info->Handle(), reinterpret_cast<HWND>(0x77));
    EXPECT_EQ(page.loads, 1);
    for (int32_t id : {2, 3, 1})
        frames->SendNotify(id);
    // One load came from making the page and one from the last notification, which gives 2. The
    // language change raised neither counter.
    EXPECT_EQ(page.loads, 2);
    EXPECT_EQ(page.saves, 1);
    info->FreeHandle();
    EXPECT_EQ(page.destroyed, 0x77u);
    // Still accepted after the window is gone, because the page remains registered until
    // FrameRemove.
    EXPECT_EQ(options->FrameModified(&page), S_OK);

    // A page that was not added must fail without disturbing the one that was; the successful
    // removal that follows proves it.
    EXPECT_EQ(options->FrameRemove(&other), E_FAIL);
    EXPECT_EQ(options->FrameRemove(&page), S_OK);
    EXPECT_EQ(frames->GetCount(), before);
    // The wrapper went with its frame and let the page go.
    EXPECT_EQ(page.refs, 0);
    OptionsDialogFinalize();
}

// Uses no fixture, so no controller is created for it. The first check guards the assumption that
// earlier tests have freed theirs.
TEST(LegacyAddonController, AbsentItSaysSo) {
    ASSERT_FALSE(AddonControllerExists());
    try {
        AddonController();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"TZOLVAddonController not initialized!");
    }
}

} // namespace

namespace {

TEST(LegacyAddonRecords, FileListsTakeRecordsAndNamesAndCutWhatTheyGiveBack) {
    // Create hands out the list with a count of zero, so this AddRef returns 1 and makes the test
    // its owner. The Release at the end has to match it.
    TZOLVAddonHelperPlaylistStrings* list = TZOLVAddonHelperPlaylistStrings::Create();
    ASSERT_EQ(list->AddRef(), 1);

    TZOLVFileInfoAdapterOld record;
    record.SetFileName(u"/music/from-record.flac");
    record.SetArtist(u"Artist");
    record.SetTitle(u"Title");
    record.SetTrackNumber(7);
    record.SetDuration(5000);
    record.SetFileSize(123456);
    record.SetActive(false);

    // Three ways to add: without a name the record's own name is used, a given name wins over the
    // record's, and a name alone is enough without a record.
    const struct {
        const char16_t* name;
        bool withRecord;
        const char16_t* expected;
    } adds[] = {
        {nullptr, true, u"/music/from-record.flac"},
        {u"/music/given.mp3", true, u"/music/given.mp3"},
        {u"/music/plain.ogg", false, u"/music/plain.ogg"},
    };
    for (const auto& add : adds)
        ASSERT_EQ(list->Add(add.name, add.withRecord ? record.Handle() : nullptr), S_OK);
    ASSERT_EQ(list->GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->Item(i)->GetFileName(), adds[i].expected) << i;
        // Switched on whatever the record's Active says.
        EXPECT_TRUE(list->Item(i)->GetFlag(pifSwitchedOn)) << i;
    }
    EXPECT_EQ(list->Item(1)->GetString(fisArtist), u"Artist");
    // The list keeps the track as text, padded to two digits, so the record's number 7 comes back
    // as "07".
    EXPECT_EQ(list->Item(1)->GetString(fisTrack), u"07");
    EXPECT_EQ(list->Item(1)->StreamInfo().Duration, 5000u);
    EXPECT_EQ(list->Item(1)->GetFileSize(), 123456);

    // A record of another size adds nothing.
    record.Handle()->StructSize = 88;
    EXPECT_EQ(list->Add(u"/music/x.mp3", record.Handle()), E_INVALIDARG);
    EXPECT_EQ(list->GetCount(), 3);
    // Restored because the record is used again in the call with index 5, where the index alone
    // may be the reason for the refusal.
    record.Handle()->StructSize = sizeof(TZOLVFileInfo);

    char16_t four[4] = {u'x', u'x', u'x', u'x'};
    // Four characters hold three and the terminator, so "/music/plain.ogg" is cut to "/mu" and the
    // call still reports success.
    EXPECT_EQ(list->GetFileName(2, four, 4), S_OK);
    EXPECT_EQ(UnicodeString(four), u"/mu");
    // With three entries the valid indexes are 0 to 2; both 3, just past the end, and -1 have to
    // be refused.
    EXPECT_EQ(list->GetFileName(3, four, 4), E_INVALIDARG);
    EXPECT_EQ(list->GetFileName(-1, four, 4), E_INVALIDARG);

    // Back into a record: the entry's texts cut to the record's buffers, switched on.
    TZOLVFileInfoAdapterOld out(4, 16, 16, 260, 16, 16);
    ASSERT_EQ(list->GetFileInfo(1, out.Handle()), S_OK);
    EXPECT_EQ(out.GetFileName(), u"/music/given.mp3");
    EXPECT_EQ(out.GetAlbum(), u"");
    EXPECT_EQ(out.GetArtist(), u"Artist");
    EXPECT_EQ(out.GetTrackNumber(), 7);
    EXPECT_TRUE(out.GetActive());
    EXPECT_EQ(out.Handle()->Mark, 0);
    out.Handle()->StructSize = 84;
    EXPECT_EQ(list->GetFileInfo(1, out.Handle()), E_INVALIDARG);
    EXPECT_EQ(list->GetFileInfo(5, record.Handle()), E_INVALIDARG);

    // The last release frees the list and its entries (the sanitizer sees a leak otherwise).
    EXPECT_EQ(list->Release(), 0);
}

TEST(LegacyAddonRecords, RecordFromInformationCutsTextsAndRoundsTheMark) {
    TNUQFileInfo info;
    info.SetFileName(u"/music/a-rather-long-file-name.flac");
    info.SetAlbum(u"Album");
    info.SetTitle(u"A title longer than its buffer");
    info.SetString(fisTrack, u"x3");
    info.StreamInfo().Bitrate = 320;
    info.StreamInfo().Channels = 2;
    info.StreamInfo().SampleRate = 44100;
    // The fourth number is the file name's capacity and the sixth the title's, each with its
    // terminator: 10 leaves nine characters, "/music/a-", and 8 leaves seven, "A title".
    TZOLVFileInfoAdapterOld record(128, 128, 16, 10, 32, 8);
    // The mark is rounded to the nearest whole number and kept between 0 and 5: 3.6 becomes 4, 9
    // becomes 5 and -1 becomes 0. Halves are not in the table, so their direction is not fixed
    // here.
    const struct {
        double mark;
        int32_t expected;
    } marks[] = {{0, 0}, {2.4, 2}, {3.6, 4}, {9, 5}, {-1, 0}};
    for (const auto& m : marks) {
        ASSERT_TRUE(AddonRecordFromFileInfo(record.Handle(), info, false, m.mark));
        EXPECT_EQ(record.Handle()->Mark, m.expected) << m.mark;
    }
    EXPECT_FALSE(record.GetActive());
    EXPECT_EQ(record.GetFileName(), u"/music/a-");
    EXPECT_EQ(record.GetTitle(), u"A title");
    EXPECT_EQ(record.GetAlbum(), u"Album");
    // The track text "x3" does not begin with a number, so the record gets 0 and not 3.
    EXPECT_EQ(record.GetTrackNumber(), 0);
    EXPECT_EQ(record.GetBitRate(), 320);
    EXPECT_EQ(record.GetSampleRate(), 44100);
    record.Handle()->StructSize = 84;
    EXPECT_FALSE(AddonRecordFromFileInfo(record.Handle(), info, true, 0));
}

// The engine's statistics of one file.
class FakeStatistics : public TInterfacedObject, public IZOLVFileStatisticsLibrary {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileStatisticsLibrary)
public:
    // There is no mark to give, so the rating in the filled bytes has to come from the statistics
    // record.
    bool GetMark(const UnicodeString&, TZOLVFileMark&) override { return false; }
    bool GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) override {
        if (fileName != u"/music/known.flac") return false;
        // Filled by position, so the order must follow the structure's declaration. The five
        // values differ from one another, which makes two swapped fields visible in the byte
        // checks.
        statistics = {45000.25, 46000.5, 4, 17, 0.75};
        return true;
    }
    void SetMark(const UnicodeString&, TZOLVFileMark) override {}
    void Update(TNUQFileInfo*) override {}
};

// Copies the bytes out because the records are packed: a double at offset 4 or 28 is not aligned,
// and reading it through a cast pointer would be undefined behaviour.
template <class T> T At(const std::vector<Byte>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST(LegacyAddonRecords, StatisticsInBothSizesAndTheirRefusals) {
    ComPtr<FakeStatistics> library = rtl::New<FakeStatistics>();
    // Forty bytes for a record of 36. The spare ones keep 0xAA unless the fill writes past the
    // size it was told.
    std::vector<Byte> bytes(40, 0xAA);
    // The long form is three doubles, an integer and a double without padding: 8+8+8+4+8 = 36, so
    // the fields start at 0, 8, 16, 24 and 28.
    ASSERT_EQ(AddonStatisticsFill(library.Get(), u"/music/known.flac", bytes.data(), 36), S_OK);
    EXPECT_EQ(At<double>(bytes, 0), 45000.25);
    EXPECT_EQ(At<double>(bytes, 8), 46000.5);
    EXPECT_EQ(At<double>(bytes, 16), 4.0);
    EXPECT_EQ(At<int32_t>(bytes, 24), 17);
    EXPECT_EQ(At<double>(bytes, 28), 0.75);
    EXPECT_EQ(bytes[36], 0xAA);

    // Refilled so that values left by the first call cannot satisfy the checks of the second.
    std::fill(bytes.begin(), bytes.end(), 0xAA);
    ASSERT_EQ(AddonStatisticsFill(library.Get(), u"/music/known.flac", bytes.data(), 24), S_OK);
    // The short form has its own order and types: integer, double, integer, double, 4+8+4+8 = 24.
    // The 4 stored as a double at offset 16 before is now an integer at offset 0.
    EXPECT_EQ(At<int32_t>(bytes, 0), 4);
    EXPECT_EQ(At<double>(bytes, 4), 45000.25);
    EXPECT_EQ(At<int32_t>(bytes, 12), 17);
    EXPECT_EQ(At<double>(bytes, 16), 46000.5);
    // No room for the rating.
    EXPECT_EQ(bytes[24], 0xAA);

    // Each row breaks one condition and leaves the rest valid: a size between the two forms, no
    // buffer, an unknown file, no library. The result code therefore points to that one cause.
    const struct {
        IZOLVFileStatisticsLibrary* library;
        const char16_t* file;
        bool buffer;
        int32_t size;
        HRESULT expected;
    } refusals[] = {
        {library.Get(), u"/music/known.flac", true, 28, E_INVALIDARG},
        {library.Get(), u"/music/known.flac", false, 36, E_INVALIDARG},
        {library.Get(), u"/music/unknown.flac", true, 36, E_FAIL},
        {nullptr, u"/music/known.flac", true, 36, E_NOTIMPL},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(AddonStatisticsFill(r.library, r.file, r.buffer ? bytes.data() : nullptr, r.size),
                  r.expected)
            << r.size;
    // Without a file manager there is no library either.
    EXPECT_EQ(AddonStatisticsFill(u"/music/known.flac", bytes.data(), 36), E_NOTIMPL);
}

// Tags written by mutagen and what mutagen and ffprobe read back, one "key<TAB>value" a line.
constexpr const char* kMutagenTagAndRead = R"(import sys, mutagen
f = mutagen.File(sys.argv[1], easy=True)
if f.tags is None: f.add_tags()
f.update({'title': sys.argv[2], 'artist': sys.argv[3], 'album': sys.argv[4], 'tracknumber': sys.argv[5]})
f.save()
f = mutagen.File(sys.argv[1], easy=True)
for k in ('title', 'artist', 'album', 'tracknumber'): print(k + '\t' + f[k][0])
i = f.info
print('length\t%.6f\nsample_rate\t%d\nchannels\t%d\nbitrate\t%d' % (i.length, i.sample_rate, i.channels, i.bitrate))
)";

// Splits each line at the first separator, so a value may contain further ones, and skips lines
// without any. "sample_rate=48000" read with '=' gives the key sample_rate and the value 48000; a
// repeated key keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& text, char separator) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (auto at = line.find(separator); at != std::string::npos)
            out[line.substr(0, at)] = line.substr(at + 1);
    return out;
}

// Files made by sox and ffmpeg, tagged by mutagen, read by the file manager as the player does,
// and turned into the add-ons' old record: every field as mutagen and ffprobe see the file.
TEST_F(LegacyAddons, RecordFromRealFilesHoldsWhatMutagenAndFfprobeRead) {
    using zolv::testing::RunTool;
    for (const char* tool : {"ffmpeg", "ffprobe", "sox"})
        ZOLV_REQUIRE_TOOL(tool);
    // Importing the module in a separate process is the check itself: exit code 0 means that
    // python3 can find mutagen.
    ZOLV_REQUIRE(RunTool({"/usr/bin/python3", "-c", "import mutagen"}) == 0, "python3-mutagen");
    TZOLVFileManager* files = TZOLVFileManager::CreateInstance(core.get());
    // A failed ASSERT returns from the middle of the test, so freeing is left to a destructor. It
    // runs before TearDown, while the core that the file manager was created with still exists.
    struct FreeFiles {
        ~FreeFiles() { TZOLVFileManager::FreeInstance(); }
    } freeFiles;
    files->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;", ffcAudio);

    const fs::path dir = zolv::testing::MakeTempDir("records");
    const struct {
        const char* name;
        std::vector<std::string> make;
        const char* track;
        int32_t durationSlackMs; // MP3's length is an estimate from its frames
    } cases[] = {
        {"sox.flac",
         {"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "", "synth", "2.5", "sine", "440", "vol", "0.5"},
         "7",
         1},
        {"ffmpeg.mp3",
         {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=3.2:sample_rate=44100", "-ac", "2",
          "-b:a", "160k", ""},
         "3/12",
         30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        // The table is constant, so the command is copied before the output path is put into its
        // reserved place.
        std::vector<std::string> make = c.make;
        *std::find(make.begin(), make.end(), "") = file.string();
        ASSERT_EQ(RunTool(make), 0);
        std::string text;
        // The script saves the tags, opens the file again and prints what it finds, so the
        // expected values come from the disk and not from the arguments.
        ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", kMutagenTagAndRead, file.string(), "Ünïcode Title",
                           "An Artist", "The Album", c.track},
                          &text),
                  0);
        const auto tags = KeyValues(text, '\t');
        text.clear();
        ASSERT_EQ(
            RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=sample_rate,channels:format=duration", "-of", "default=nw=1", file.string()},
                    &text),
            0);
        const auto probe = KeyValues(text, '=');

        TNUQFileInfo info;
        ASSERT_TRUE(files->FileGetInfo(rtl::Utf8ToUtf16(file.string()), &info, AllFileGetInfoOptions()));
        // The file name gets 1024 characters because the path of a temporary folder can be long
        // and has to come back uncut for the comparison.
        TZOLVFileInfoAdapterOld record(64, 64, 16, 1024, 32, 64);
        ASSERT_TRUE(AddonRecordFromFileInfo(record.Handle(), info, true, 0));

        EXPECT_EQ(rtl::Utf16ToUtf8(record.GetTitle()), tags.at("title"));
        EXPECT_EQ(rtl::Utf16ToUtf8(record.GetArtist()), tags.at("artist"));
        EXPECT_EQ(rtl::Utf16ToUtf8(record.GetAlbum()), tags.at("album"));
        EXPECT_EQ(rtl::Utf16ToUtf8(record.GetFileName()), file.string());
        // The record holds the track's number without the count.
        EXPECT_EQ(record.GetTrackNumber(), std::stoi(tags.at("tracknumber")));
        EXPECT_EQ(record.GetSampleRate(), std::stoi(tags.at("sample_rate")));
        EXPECT_EQ(record.GetSampleRate(), std::stoi(probe.at("sample_rate")));
        EXPECT_EQ(record.Handle()->Channels, std::stoi(tags.at("channels")));
        EXPECT_EQ(record.Handle()->Channels, std::stoi(probe.at("channels")));
        // Milliseconds and kbit/s.
        EXPECT_NEAR(record.Handle()->Duration, std::lround(std::stod(tags.at("length")) * 1000),
                    c.durationSlackMs);
        // ffprobe gives seconds, the record milliseconds: 2.5 becomes 2500, to be met within 1 ms
        // for FLAC, and 3.2 becomes about 3200 within 30 ms for MP3.
        EXPECT_NEAR(record.Handle()->Duration, std::lround(std::stod(probe.at("duration")) * 1000),
                    c.durationSlackMs);
        // Mutagen counts bits per second and the record thousands of them: 160000 / 1000 = 160,
        // with one unit allowed for rounding.
        EXPECT_NEAR(record.GetBitRate(), std::stoi(tags.at("bitrate")) / 1000.0, 1.0);
        // Measured after tagging, since writing the tags can change the length of the file.
        EXPECT_EQ(record.Handle()->FileSize, static_cast<int64_t>(fs::file_size(file)));
    }
}

} // namespace
