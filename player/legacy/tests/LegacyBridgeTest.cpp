// The legacy bridge against foreign plug-ins built in the test tree (tests/plugins): which kind
// takes a library, the old core unit and file-information record, and the three visualization
// kinds driven through the visualizations service as the player's window drives them.

#include "player/legacy/ZOLV.Plugins.Legacy.Kinds.h"
#include "player/legacy/ZOLV.Plugins.Legacy.Visuals.h"
#include "player/legacy/ZOLV.Plugins.OldCore.h"
#include "player/legacy/tests/plugins/LegacyFixture.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Modules.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.Plugins.Visuals.h"
#include "shared/core/ZOLV.Plugins.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

// Folder and file share the fixture's name, so "legacy_visual2" becomes <plug-ins
// dir>/legacy_visual2/legacy_visual2.so.
UnicodeString FixturePath(const std::string& name) {
    return rtl::Utf8ToUtf16(std::string(ZOLV_TEST_LEGACY_PLUGINS_DIR) + "/" + name + "/" + name + ".so");
}

// A program folder, a core with its visualizations service, the bridge's units and a manager.
struct LegacyBridge : ::testing::Test {
    fs::path program = zolv::testing::MakeTempDir("program");
    std::unique_ptr<TZOLVCore> core;
    std::unique_ptr<TZOLVServiceVisual> visuals;
    std::unique_ptr<TZOLVPluginManager> manager;
    // Collects the text of each message the manager shows, which lets a test prove that a failing
    // module stayed silent.
    std::vector<std::string> messages;

    // The visualizations service is made before the manager, because loading a plug-in has to put
    // its visualization there. In TearDown the manager goes first, so the plug-ins can still take
    // their entries out.
    void SetUp() override {
        ConfigSetProgramPath(rtl::Utf8ToUtf16(program.string()) + u"/");
        ConfigInitialize(rtl::Utf8ToUtf16((program / "profile").string()) + u"/", {});
        rtl::InitializeModule("ZOLV3");
        core = std::make_unique<TZOLVCore>();
        visuals = std::make_unique<TZOLVServiceVisual>(core.get());
        // The handler captures this fixture, so TearDown has to clear it again; otherwise the
        // process-wide handler would point to a destroyed object.
        TZOLVPluginManager::SetMessageProc([this](const UnicodeString& text, const UnicodeString&) {
            messages.push_back(rtl::Utf16ToUtf8(text));
        });
        manager = std::make_unique<TZOLVPluginManager>(core.get());
    }
    void TearDown() override {
        manager.reset();
        visuals.reset();
        core.reset();
        TZOLVPluginManager::SetMessageProc(nullptr);
        rtl::FinalizeModule("ZOLV3");
        ConfigFinalize();
        ConfigSetProgramPath(UnicodeString());
    }

    // Loads the fixture through the manager; the test's own reference keeps the library (and
    // the state it records) after the plug-in has gone.
    TZOLVPlugin* Load(const std::string& name, std::unique_ptr<TVUXLibraryScope>& keep,
                      TLegacyFixtureState*& state) {
        // Opened before the manager loads the same file and owned by the caller, so the state
        // pointer remains valid for as long as the caller keeps this scope, even after the manager
        // is reset.
        keep = std::make_unique<TVUXLibraryScope>(FixturePath(name));
        EXPECT_TRUE(*keep) << name;
        auto proc =
            reinterpret_cast<TLegacyFixtureStateProc>(GetProcAddress(keep->Get(), "LegacyFixtureState"));
        // If the export is absent the state stays null and an expectation reports it. Callers
        // assert on both plug-in and state before going on, since this function cannot use ASSERT
        // itself.
        state = proc ? proc() : nullptr;
        EXPECT_NE(state, nullptr);
        EXPECT_TRUE(manager->Load(FixturePath(name)));
        return manager->Find(FixturePath(name));
    }

    // Any count but one gives a failed expectation and a null pointer, so the index 0 is not used
    // on an empty list.
    TZOLVEmbeddedVisualization* OnlyVisual() {
        EXPECT_EQ(visuals->GetEmbeddedVisualCount(), 1);
        return visuals->GetEmbeddedVisualCount() == 1 ? visuals->GetEmbeddedVisual(0) : nullptr;
    }
};

// Left and right differ on purpose: the right waveform is the left one negated, and the right
// spectrum is shifted by one band. A bridge that swapped the channels would fail the byte checks.
TZOLVVisualData FixtureData() {
    TZOLVVisualData data{};
    data.Peaks[0] = 0.5f;
    data.Peaks[1] = 0.25f;
    // Scaled by 127 and truncated, 0.5 gives 63.5 and so 63, and 0.999 gives 126.87 and so 126.
    // The values 2.0 and -3.0 lie outside the range and stop at 127 and -128.
    const float waves[] = {0.5f, -0.5f, 1.0f, -1.0f, 0.999f, 2.0f, -3.0f, 0.0f};
    for (int i = 0; i < 512; ++i) {
        data.Waveform[0][i] = waves[i % 8];
        data.Waveform[1][i] = -waves[i % 8];
    }
    const float bands[] = {12.7f, 0.0f, 255.0f, 300.0f, -4.0f, 1.99f};
    for (int i = 0; i < 256; ++i) {
        data.Spectrum[0][i] = bands[i % 6];
        data.Spectrum[1][i] = bands[(i + 1) % 6];
    }
    return data;
}

// Truncated to bytes, kept inside their range.
constexpr int8_t kWaveBytes[] = {63, -63, 127, -127, 126, 127, -128, 0};
// The counterpart of the six bands in FixtureData: 12.7 and 1.99 lose their fraction, 300 stops at
// 255 and -4 at 0.
constexpr uint8_t kSpectrumBytes[] = {12, 0, 255, 255, 0, 1};

// Stores the x87 control word, which holds the rounding, the precision and the exception masks.
// The tests take it before and after a module has drawn, to see that the host's setting comes
// back. The instruction exists on x86 processors only.
uint16_t ControlWord() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

TEST_F(LegacyBridge, EachLibraryIsTakenByTheKindOfTheHighestVersionThatAcceptsIt) {
    // A null kind means that no kind may claim the library. The names are compared as text, so the
    // order in which kinds were registered does not matter to the table.
    const struct {
        const char* fixture;
        const char16_t* kind;
    } cases[] = {
        {"legacy_kinds_addon3100", u"TZOLVAddonPlugin3100"},
        {"legacy_kinds_addon2600", u"TZOLVOldAddonPlugin2600"},
        {"legacy_kinds_visual3", u"TZOLVVisualPlugin3"},
        {"legacy_kinds_sonique_winamp", u"TZOLVPluginWinampGeneral"},
        // The tie at 3600 goes to the native kind.
        {"legacy_kinds_native_winamp", u"TZOLVPlugin"},
        {"legacy_kinds_dsp21", u"TWinampDSPPlugin"},
        // A DSP header of another version is not a Winamp library.
        {"legacy_kinds_dsp22", nullptr},
        {"legacy_kinds_sonique_cxx", u"TZOLVSoniqueVisualPlugin"},
        {"legacy_kinds_none", nullptr},
        {"legacy_visual2", u"TZOLVVisualPlugin2"},
        {"legacy_sonique0", u"TZOLVSoniqueVisualPlugin"},
    };
    for (const auto& c : cases) {
        TVUXLibraryScope library(FixturePath(c.fixture));
        ASSERT_TRUE(library) << c.fixture;
        const TZOLVPluginKind* kind = manager->FindKind(library.Get());
        // Both sides replace a missing kind with "(none)", so a mismatch prints readable names and
        // a null kind is not dereferenced.
        EXPECT_EQ(kind ? kind->name : UnicodeString(u"(none)"), c.kind ? c.kind : u"(none)") << c.fixture;
    }
    // A kind whose wrapper is not here refuses: the library is listed as not loaded.
    EXPECT_FALSE(manager->Load(FixturePath("legacy_kinds_addon2600")));
    EXPECT_TRUE(manager->IsDisabled(u"legacy_kinds_addon2600.so"));

    // The units' ends take their kinds away again.
    rtl::FinalizeModule("ZOLV3");
    // A new manager sees only the kinds that are still registered. The library asked about had a
    // kind in the table above, so the null answer comes from the finalizing and not from the file.
    TZOLVPluginManager bare(core.get());
    TVUXLibraryScope library(FixturePath("legacy_visual2"));
    EXPECT_EQ(bare.FindKind(library.Get()), nullptr);
}

// --- Old core unit ----------------------------------------------------------------------------

// Stands in for the main window: holds property 4121 and answers a message of its own.
class FakeWindow : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    // Two separate checks and no default: a message that matches neither leaves the result as the
    // sender set it.
    void CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) override {
        if (message == kOldCorePropertyMainWindowShown)
            shown = cmruProcessPropertyQuery(param1, param2, result, shown);
        if (message == custom) {
            ++heard;
            // S_FALSE is neither the S_OK of a plain success nor the E_NOTIMPL of a message nobody
            // took, so seeing it proves that this window answered.
            result = S_FALSE;
        }
    }
    // Starts as true in the -1 form, so the first toggle must give 0 and the second -1 again.
    Integer shown = -1;
    Cardinal custom = 0;
    int heard = 0;
};

// A service the bridge registers with the unit.
struct IProbeService : IUnknown {
    // The interface has no methods of its own; its id is all that a lookup through the unit needs.
    ZOLV_INTERFACE(IProbeService, "{5A4F4C56-5465-7374-5072-6F6265000000}")
};
class ProbeService : public TInterfacedObject, public IProbeService {
    ZOLV_INTERFACES(TInterfacedObject, IProbeService)
};

// Needs no core, configuration or manager, because the unit is reached through static methods. It
// is dropped after each test so that hooks and services do not carry over.
struct OldCoreUnit : ::testing::Test {
    void TearDown() override { TZOLVOldCoreUnit::Unregister(); }
};

TEST_F(OldCoreUnit, VersionHooksMessagesAndTheMainWindowCommand) {
    IZOLVCoreUnit* unit = TZOLVOldCoreUnit::GetInstance();
    ASSERT_NE(unit, nullptr);
    // Asking again must give the same object, since plug-ins and host meet in this one instance.
    EXPECT_EQ(TZOLVOldCoreUnit::GetInstance(), unit);

    TZOLVCoreUnitVersion version{};
    ASSERT_EQ(unit->GetVersion(&version), S_OK);
    EXPECT_EQ(version.ID, 3601u);
    EXPECT_EQ(version.Build, 1000u);
    EXPECT_EQ(version.BuildDate, ZOLVVersionBuildDate);
    // The additional text is empty but not null, so a plug-in may read it without a check.
    ASSERT_NE(version.Additional, nullptr);
    EXPECT_EQ(version.Additional[0], u'\0');
    EXPECT_EQ(unit->GetVersion(nullptr), E_POINTER);

    ComPtr<FakeWindow> window = rtl::New<FakeWindow>();
    window->custom = unit->RegisterMessage(u"LegacyBridge.Test");
    // Numbers given to named messages begin at 65536, well above fixed ones such as command 10 and
    // property 4121, so they cannot collide. The same name gives the same number, which lets two
    // plug-ins agree on a message by name.
    EXPECT_GE(window->custom, 65536u);
    EXPECT_EQ(unit->RegisterMessage(u"LegacyBridge.Test"), window->custom);
    ASSERT_EQ(unit->Hook(window.Get()), S_OK);
    EXPECT_EQ(unit->SendMessage(window->custom, 0, nullptr), S_FALSE);
    EXPECT_EQ(window->heard, 1);

    // Command 10 is enabled and toggles the main window's property, there and back.
    EXPECT_TRUE(CoreCommandGetState(kOldCoreCommandToggleMainWindow));
    // Sent once through the unit and once through CoreSend: both must reach the same hooks, so the
    // value goes from -1 to 0 and back to -1.
    EXPECT_EQ(unit->SendMessage(kOldCoreCommandToggleMainWindow, 0, nullptr), S_OK);
    EXPECT_EQ(window->shown, 0);
    EXPECT_EQ(CoreSend(kOldCoreCommandToggleMainWindow), S_OK);
    EXPECT_EQ(window->shown, -1);

    ASSERT_EQ(unit->Unhook(window.Get()), S_OK);
    // With the hook gone nobody answers, and the sender gets E_NOTIMPL. The unchanged count shows
    // that the window was really left out.
    EXPECT_EQ(unit->SendMessage(window->custom, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(window->heard, 1);
    // Nobody holds the property: the toggle fails.
    EXPECT_EQ(CoreSend(kOldCoreCommandToggleMainWindow), E_NOTIMPL);
}

TEST_F(OldCoreUnit, QueryInterfaceReachesTheRegisteredServices) {
    ComPtr<ProbeService> probe = rtl::New<ProbeService>();
    // Registered through a static call before this test asks for the unit, so a service does not
    // need to hold the unit first. The same interface pointer is used again to unregister it.
    TZOLVOldCoreUnit::ServiceRegister(static_cast<IProbeService*>(probe.Get()));
    IZOLVCoreUnit* unit = TZOLVOldCoreUnit::GetInstance();

    ComPtr<IProbeService> found;
    EXPECT_EQ(unit->QueryInterface(IProbeService::IID, reinterpret_cast<void**>(found.Out())), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IProbeService*>(probe.Get()));
    // Gives back the reference from the query. The count of 1 expected at the end depends on this.
    found.Reset();
    ComPtr<IZOLVMessageHook> hook;
    // The unit answers for this interface although the test registered no service for it.
    EXPECT_EQ(unit->QueryInterface(IZOLVMessageHook::IID, reinterpret_cast<void**>(hook.Out())), S_OK);
    hook.Reset();
    // Starts as a non-null value so that the null found afterwards can only have been written by
    // the failing call.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(unit->QueryInterface(IZOLVServiceVisualizations::IID, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    TZOLVOldCoreUnit::ServiceUnregister(static_cast<IProbeService*>(probe.Get()));
    EXPECT_EQ(unit->QueryInterface(IProbeService::IID, reinterpret_cast<void**>(found.Out())), E_NOINTERFACE);

    // The process's reference goes at the end; with no other, the unit goes too.
    TZOLVOldCoreUnit::Unregister();
    // Instance() only looks, while GetInstance() would create a new unit and hide whether the old
    // one went.
    EXPECT_EQ(TZOLVOldCoreUnit::Instance(), nullptr);
    // The one reference left is the test's own, so neither the registration nor the lookups kept
    // the service.
    EXPECT_EQ(probe->RefCount(), 1);
}

TEST(OldFileInfo, AdapterBuffersAreCutAndTerminatedAndRecordsOfAnotherSizeAreRefused) {
    TZOLVFileInfoAdapterOld adapter;
    PZOLVFileInfo record = adapter.Handle();
    EXPECT_TRUE(ZOLVFileInfoCheck(record));
    EXPECT_EQ(record->StructSize, 120u);
    // The capacities count characters with the terminator, so the default of 260 for a file name
    // holds 259.
    EXPECT_EQ(record->AlbumBufferSizeInChars, 128);
    EXPECT_EQ(record->DateBufferSizeInChars, 16);
    EXPECT_EQ(record->FileNameBufferSizeInChars, 260);
    EXPECT_EQ(record->GenreBufferSizeInChars, 32);
    EXPECT_EQ(record->TitleBufferSizeInChars, 260);

    // Longer than the buffer by 40 characters: 259 are kept and index 259 holds the terminator.
    const UnicodeString longName(300, u'n');
    adapter.SetFileName(longName);
    EXPECT_EQ(adapter.GetFileName(), longName.substr(0, 259));
    EXPECT_EQ(record->FileNameBuffer[259], u'\0');
    adapter.SetFileName(u"/music/a.flac");
    EXPECT_EQ(adapter.GetFileName(), u"/music/a.flac");
    // The rest of the buffer was cleared: no tail of the longer name follows the terminator.
    EXPECT_EQ(record->FileNameBuffer[20], u'\0');

    // A plug-in that wrote the buffer without a terminator is read up to the capacity.
    std::fill_n(record->DateBuffer, 16, u'9');
    EXPECT_EQ(adapter.GetDate(), UnicodeString(16, u'9'));
    // And one that lies about the capacity does not make the adapter write further.
    record->GenreBufferSizeInChars = 100000;
    // The adapter goes by the 32 characters it allocated and not by the 100000 in the record, so
    // 31 of the 40 letters remain.
    adapter.SetGenre(UnicodeString(40, u'g'));
    EXPECT_EQ(adapter.GetGenre(), UnicodeString(31, u'g'));

    adapter.SetActive(true);
    adapter.SetFileSize(123456789012LL);
    adapter.SetTrackNumber(7);
    // True is stored as -1, with all bits set. Code that reads the field should test for non-zero
    // and not compare with 1.
    EXPECT_EQ(record->Active, -1);
    adapter.Reset();
    EXPECT_EQ(record->Active, 0);
    EXPECT_EQ(record->FileSize, 0);
    EXPECT_EQ(adapter.GetTrackNumber(), 0);
    EXPECT_EQ(adapter.GetFileName(), u"");
    // Reset empties the fields but keeps the record's size, so it still passes ZOLVFileInfoCheck
    // and can be used again.
    EXPECT_EQ(record->StructSize, 120u);

    record->StructSize = 84;
    EXPECT_FALSE(ZOLVFileInfoCheck(record));
    record->StructSize = 88;
    EXPECT_FALSE(ZOLVFileInfoCheck(record));
    EXPECT_FALSE(ZOLVFileInfoCheck(nullptr));

    // A capacity of 0 means that no buffer is allocated at all. Reading and writing then both have
    // to throw instead of following the null pointer.
    TZOLVFileInfoAdapterOld noTitle(8, 8, 8, 8, 8, 0);
    EXPECT_EQ(noTitle.Handle()->TitleBuffer, nullptr);
    for (bool write : {false, true}) {
        try {
            if (write)
                noTitle.SetTitle(u"x");
            else
                (void)noTitle.GetTitle();
            ADD_FAILURE() << "no exception";
        } catch (const EZOLVFileInfoAdapterError& e) {
            EXPECT_EQ(e.Message(), u"TZOLVFileInfoAdapterOld: Buffer is not allocated");
        }
    }
}

// --- Visualizations ---------------------------------------------------------------------------

TEST(LegacyVisualRecords, FadeAndTheDataRecordsParts) {
    // Over 80 loses 78, then over 2 loses 2.
    const struct {
        Byte in, out;
    } fade[] = {{0, 0},  {1, 1},  {2, 2},  {3, 1},  {4, 2},    {80, 78},
                {81, 1}, {82, 2}, {83, 3}, {84, 4}, {255, 175}};
    for (const auto& c : fade) {
        Byte b = c.in;
        SoniqueFade(&b, 1);
        EXPECT_EQ(b, c.out) << int(c.in);
    }

    const TZOLVVisualData data = FixtureData();
    TZOLVLegacyVisualData record;
    // The pattern 0x55 marks each byte that the fill does not touch, which is how the flags are
    // checked further down.
    std::memset(&record, 0x55, sizeof record);
    LegacyVisualFillData(record, data, ZOLV_LEGACY_VISUAL_WAVEFORM);
    // Peaks are turned into whole percent: index 0 with 0.5 is the left level 50, and index 1 with
    // 0.25 is the right level 25.
    EXPECT_EQ(record.LevelRight, 25);
    EXPECT_EQ(record.LevelLeft, 50);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(record.WaveformLeft[i], kWaveBytes[i % 8]) << i;
        // Negating the left byte is right except at the limits. Sample 5 is -2.0 on the right and
        // stops at -128, not -127; sample 6 is 3.0 and stops at 127, because 128 does not fit a
        // signed byte.
        ASSERT_EQ(record.WaveformRight[i], i % 8 == 6 ? 127 : i % 8 == 5 ? -128 : -kWaveBytes[i % 8]) << i;
    }
    // The parts the flags do not ask for keep what they held.
    EXPECT_EQ(record.SpectrumLeft[0], 0x55);
    // Fills the same record a second time with the other flag, so only now do the spectrum bytes
    // replace the pattern.
    LegacyVisualFillData(record, data, ZOLV_LEGACY_VISUAL_SPECTRUM);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(record.SpectrumLeft[i], kSpectrumBytes[i % 6]) << i;
        ASSERT_EQ(record.SpectrumRight[i], kSpectrumBytes[(i + 1) % 6]) << i;
    }

    TSoniqueVisData sonique;
    std::memset(&sonique, 0x55, sizeof sonique);
    SoniqueFillData(sonique, data, SONIQUE_VIS_SPECTRUM);
    // The interval is a fixed 33 ms; nothing in the data passed in carries a time.
    EXPECT_EQ(sonique.MillisecondsSinceLastFrame, 33u);
    EXPECT_EQ(sonique.Spectrum[1][0], kSpectrumBytes[1]);
    EXPECT_EQ(static_cast<uint8_t>(sonique.Waveform[0][0]), 0x55);
}

TEST_F(LegacyBridge, VersionTwoModuleIsStartedOnceFedAndStoppedWhenThePluginGoes) {
    std::unique_ptr<TVUXLibraryScope> keep;
    TLegacyFixtureState* state = nullptr;
    TZOLVPlugin* plugin = Load("legacy_visual2", keep, state);
    ASSERT_TRUE(plugin && state);
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_NAME), u"Legacy V2");
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_AUTHOR), u"Fixture author");
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_DESCRIPTION), u"Records what it receives");
    EXPECT_EQ(plugin->GetCategories(), TZOLVPluginCategories{apcVisual});
    TZOLVEmbeddedVisualization* visual = OnlyVisual();
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->GetName(), u"Legacy V2");
    TSize max{};
    ASSERT_TRUE(visual->GetMaxSize(max));
    EXPECT_EQ(max.cx, 800);
    EXPECT_EQ(max.cy, 600);

    // Flags 0 read as waveform and spectrum.
    state->flags = 0;
    // 3 is the waveform and the spectrum flag together.
    EXPECT_EQ(visual->GetFlags(), 3);
    visual->Start(40, 30);
    EXPECT_EQ(state->starts, 1);
    EXPECT_EQ(state->width, 40);
    EXPECT_EQ(state->height, 30);

    const TZOLVVisualData data = FixtureData();
    TVUXAlphaLayer canvas(40, 30);
    visual->Draw(canvas.Handle(), &data);
    ASSERT_EQ(state->renders, 1);
    EXPECT_EQ(state->dc, static_cast<void*>(canvas.Handle()));
    // The module painted the context it was handed.
    const TRGBQuad painted = canvas.Colors()[15 * 40 + 20];
    // The pixel at row 15, column 20 is the middle of the 40 by 30 canvas. Red, green and blue are
    // put together by name, so the order of the bytes in memory does not matter, and alpha is left
    // out.
    EXPECT_EQ((int(painted.rgbRed) << 16) | (int(painted.rgbGreen) << 8) | painted.rgbBlue, 0x20C040);
    EXPECT_EQ(state->data.LevelRight, 25);
    EXPECT_EQ(state->data.LevelLeft, 50);
    EXPECT_EQ(state->data.WaveformLeft[0], 63);
    EXPECT_EQ(state->data.WaveformRight[2], -127);
    EXPECT_EQ(state->data.SpectrumLeft[0], 12);
    // Band 2 on the right is band 3 of the pattern, 300, which stops at 255.
    EXPECT_EQ(state->data.SpectrumRight[2], 255);

    // Only the left button reaches the module.
    visual->Click(0.5, 0.5, TZOLVVisualButton::Left);
    visual->Click(0.25, 0.25, TZOLVVisualButton::Middle);
    EXPECT_EQ(state->clicks, 1);
    // Clicks arrive as fractions of the size: 0.5 of 40 is 20 and 0.5 of 30 is 15. The middle
    // click would have left 10 in clickX and a count of 2.
    EXPECT_EQ(state->clickX, 20);
    EXPECT_EQ(state->clickY, 15);

    // Stop and a second Start do not restart the module; it merely gets the new size. Modules of
    // this kind are started once and stopped when the plug-in is destroyed.
    visual->Stop();
    visual->Start(20, 20);
    EXPECT_EQ(state->starts, 1);
    EXPECT_EQ(state->stops, 0);
    EXPECT_EQ(state->width, 20);

    manager.reset();
    EXPECT_EQ(state->stops, 1);
    // The visualization leaves the service together with its plug-in, so the service keeps no
    // pointer to a destroyed object.
    EXPECT_EQ(visuals->GetEmbeddedVisualCount(), 0);
}

TEST_F(LegacyBridge, VersionThreeModuleGetsTheOldCoreUnitAndKeepsItsFlags) {
    std::unique_ptr<TVUXLibraryScope> keep;
    TLegacyFixtureState* state = nullptr;
    TZOLVPlugin* plugin = Load("legacy_visual3", keep, state);
    ASSERT_TRUE(plugin && state);
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_NAME), u"Legacy V3");
    TZOLVEmbeddedVisualization* visual = OnlyVisual();
    ASSERT_NE(visual, nullptr);

    // Waveform only: the spectrum parts keep their earlier contents (zeros).
    state->flags = ZOLV_LEGACY_VISUAL_WAVEFORM;
    visual->Start(10, 10);
    ASSERT_EQ(state->starts, 1);
    // The module is handed the same process-wide unit that the add-ons get, and the version call
    // shows that it is usable from the module's side.
    ASSERT_EQ(state->core, TZOLVOldCoreUnit::GetInstance());
    TZOLVCoreUnitVersion version{};
    EXPECT_EQ(state->core->GetVersion(&version), S_OK);
    EXPECT_EQ(version.ID, 3601u);

    // Read once at the start: a change later does not count.
    state->flags = ZOLV_LEGACY_VISUAL_SPECTRUM;
    const TZOLVVisualData data = FixtureData();
    visual->Draw(nullptr, &data);
    // Sample 2 is 1.0 and arrives as 127, although the flags now ask for the spectrum alone. The
    // value read at the start decides.
    EXPECT_EQ(state->data.WaveformLeft[2], 127);
    EXPECT_EQ(state->data.SpectrumLeft[0], 0);
    EXPECT_EQ(state->data.LevelRight, 25);
    visual->Click(0.0, 0.0, TZOLVVisualButton::Middle);
    EXPECT_EQ(state->clicks, 0);

    manager.reset();
    EXPECT_EQ(state->stops, 1);
    // The shared TearDown of this fixture does not drop the unit that the module caused to be
    // made, so the test does it here.
    TZOLVOldCoreUnit::Unregister();
}

TEST_F(LegacyBridge, VersionThreeModuleWhoseQueryAnswersFalseStaysLoadedAndRendersNothing) {
    std::unique_ptr<TVUXLibraryScope> keep;
    TLegacyFixtureState* state = nullptr;
    TZOLVPlugin* plugin = Load("legacy_visual3_false", keep, state);
    ASSERT_TRUE(plugin && state);
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_NAME), u"");
    TZOLVEmbeddedVisualization* visual = OnlyVisual();
    ASSERT_NE(visual, nullptr);
    // The module would offer both parts, but after its query has failed the wrapper reports 0 and
    // does not pass this on.
    state->flags = 3;
    EXPECT_EQ(visual->GetFlags(), 0);
    visual->Start(10, 10);
    const TZOLVVisualData data = FixtureData();
    visual->Draw(nullptr, &data);
    // The counters only grow, so a sum of 0 proves that each of the three is 0.
    EXPECT_EQ(state->starts + state->renders + state->resizes, 0);
}

TEST_F(LegacyBridge, SoniqueModuleDrawsInItsOwnFloatingPointStateAndFadesItsPicture) {
    std::unique_ptr<TVUXLibraryScope> keep;
    TLegacyFixtureState* state = nullptr;
    TZOLVPlugin* plugin = Load("legacy_sonique1", keep, state);
    ASSERT_TRUE(plugin && state);
    // The plug-in's name is the library's file name and its author a dash, while the module's own
    // text serves as the description and as the name of the visualization.
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_NAME), u"legacy_sonique1");
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_AUTHOR), u"-");
    EXPECT_EQ(plugin->GetInfo(ZOLV_PLUGIN_INFO_DESCRIPTION), u"Fixture Sonique");
    TZOLVEmbeddedVisualization* visual = OnlyVisual();
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->GetName(), u"Fixture Sonique");
    TSize max{};
    ASSERT_TRUE(visual->GetMaxSize(max));
    EXPECT_EQ(max.cx, 512);

    visual->Start(16, 16);
    EXPECT_EQ(state->starts, 1);
    const TZOLVVisualData data = FixtureData();
    // Taken before the drawing, so it can be compared with the word found after the module has run
    // under its own setting.
    const uint16_t hostControlWord = ControlWord();
    std::fenv_t hostEnv;
    std::fegetenv(&hostEnv);
    TVUXAlphaLayer canvas(16, 16);
    visual->Draw(canvas.Handle(), &data);
    ASSERT_EQ(state->renders, 1);
    // 0x133F, read back with the reserved bit 6, which the processor always reports set.
    EXPECT_EQ(state->controlWord & ~0x40, 0x133F);
    // Every SSE exception masked inside.
    EXPECT_EQ(state->mxcsr & 0x1F80u, 0x1F80u);
    EXPECT_EQ(ControlWord(), hostControlWord);
    // A divide-by-zero flag raised during the drawing must not remain set in the host, where later
    // code could take it for its own.
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO), 0);
    EXPECT_EQ(state->width, 16);
    EXPECT_EQ(state->height, 16);
    EXPECT_EQ(state->resizes, 16); // the pitch, in pixels
    EXPECT_EQ(state->sonique.MillisecondsSinceLastFrame, 33u);
    EXPECT_EQ(state->sonique.Waveform[0][0], 63);
    // Sample 3 is -1.0 on the left, so it is 1.0 on the right and arrives as 127.
    EXPECT_EQ(state->sonique.Waveform[1][3], 127);
    EXPECT_EQ(state->sonique.Spectrum[0][0], 12);
    EXPECT_EQ(state->sonique.Spectrum[1][1], 255);

    // The module's picture reaches the context.
    const TRGBQuad painted = canvas.Colors()[8 * 16 + 8];
    EXPECT_EQ((int(painted.rgbRed) << 16) | (int(painted.rgbGreen) << 8) | painted.rgbBlue, 0xE03020);

    // The module wrote 0..255; the next frame finds them faded.
    visual->Draw(nullptr, &data);
    // The expected value comes from SoniqueFade itself, whose numbers LegacyVisualRecords checks.
    // What is tested here is that the wrapper fades the kept picture once between two frames: a
    // pixel of 81 is found as 1, and 255 as 175.
    for (int i = 0; i < 256; ++i) {
        Byte expected = static_cast<Byte>(i);
        SoniqueFade(&expected, 1);
        ASSERT_EQ(state->pixels[i], expected) << i;
    }

    visual->Click(0.5, 0.25, TZOLVVisualButton::Middle);
    // Unlike the version 2 and 3 modules, this one does receive the middle button. The position is
    // again a fraction of the size: 0.5 of 16 is 8 and 0.25 of 16 is 4.
    EXPECT_EQ(state->clicks, 1);
    EXPECT_EQ(state->clickX, 8);
    EXPECT_EQ(state->clickY, 4);
    EXPECT_EQ(state->clickButtons, 1);

    visual->Stop();
    visual->Start(8, 8);
    // As with version 2, a second Start does not initialize the module again; the single stop
    // comes when the manager is destroyed.
    EXPECT_EQ(state->starts, 1);
    manager.reset();
    EXPECT_EQ(state->stops, 1);
}

TEST_F(LegacyBridge, SoniqueVersionZeroGetsNoClicksNorDeinitializeAndAFailedRenderIsNotRepeated) {
    {
        // A block of its own, so that the first library's hold and its state pointer end before
        // the second module is loaded.
        std::unique_ptr<TVUXLibraryScope> keep;
        TLegacyFixtureState* state = nullptr;
        ASSERT_TRUE(Load("legacy_sonique0", keep, state) && state);
        TZOLVEmbeddedVisualization* visual = OnlyVisual();
        ASSERT_NE(visual, nullptr);
        visual->Start(4, 4);
        visual->Click(0.5, 0.5, TZOLVVisualButton::Left);
        EXPECT_EQ(state->clicks, 0);
        manager.reset();
        EXPECT_EQ(state->starts, 1);
        // The module was started, but this version gets no call at the end, so the count stays 0
        // even after the plug-in is gone.
        EXPECT_EQ(state->stops, 0);
    }
    // The first half destroyed the fixture's manager. A new one on the same core leaves a single
    // visualization in the service, as OnlyVisual expects.
    manager = std::make_unique<TZOLVPluginManager>(core.get());
    std::unique_ptr<TVUXLibraryScope> keep;
    TLegacyFixtureState* state = nullptr;
    TZOLVPlugin* plugin = Load("legacy_sonique_throws", keep, state);
    ASSERT_TRUE(plugin && state);
    TZOLVEmbeddedVisualization* visual = OnlyVisual();
    ASSERT_NE(visual, nullptr);
    visual->Start(4, 4);
    const TZOLVVisualData data = FixtureData();
    const uint16_t hostControlWord = ControlWord();
    visual->Draw(nullptr, &data);
    visual->Draw(nullptr, &data);
    // Two draws but one render: after the first failure the wrapper remembers it and does not call
    // the module again.
    EXPECT_EQ(state->renders, 1);
    EXPECT_TRUE(static_cast<TZOLVSoniqueVisualPlugin*>(plugin)->RenderFailed());
    // The host's control word has to be put back on the failing path as well, where the code after
    // the module's call is skipped by the exception.
    EXPECT_EQ(ControlWord(), hostControlWord);
    // The plug-in stays; its failure is its own.
    EXPECT_EQ(manager->GetCount(), 1);
    // The failure is not shown through the manager's message handler, so a broken picture does not
    // interrupt the user.
    EXPECT_TRUE(messages.empty());
}

} // namespace
