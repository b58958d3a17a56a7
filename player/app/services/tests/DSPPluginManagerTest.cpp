// The DSP plug-in manager over a real module library built apart (tests/plugins/DSPModules.cpp),
// loaded by the plug-in manager from a program folder through a small plug-in kind of this test
// that stands where the legacy bridge's DSP kind will: one item per module, all of them taken out
// when the plug-in goes. The active module's work is checked on what the null device pulls.

#include "player/app/services/ZOLV.DSPPluginManager.h"
#include "player/app/services/tests/ProbeTestSupport.h"
#include "plugins/DSPModules.h"

#include "platform/win/Modules.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Plugins.Wrapped.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/sound/JEB.Devices.NULL.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace dsptest {

using namespace playertest;

// What the items saw as they went: their name and whether they were still in the player's chain.
struct Gone {
    std::string name;
    bool inChain;
};
std::vector<Gone>& GoneItems() {
    static std::vector<Gone> gone;
    return gone;
}

// One module of the library as a stage of the chain.
class TTestDSPItem : public TZOLVDSPPluginItem {
public:
    TTestDSPItem(TZOLVPlugin* owner, ZolvTestDSPModule* module) : TZOLVDSPPluginItem(owner), module_(module) {
        displayName_ = module->description ? U(module->description) : owner->GetInfo(0);
    }
    ~TTestDSPItem() override {
        TZOLVPlaybackController* c = PlaybackControllerIfExists();
        GoneItems().push_back({S(displayName_), c && c->Player().DataSourceFilter() == this});
    }
    ZolvTestDSPModule* Module() const { return module_; }

    void ShowSettings() override { module_->configure(module_); }
    void Activate() override {
        TVUXLockGuard guard(lock_);
        if (!active_) active_ = module_->initialize(module_) == 0;
    }
    void Deactivate() override {
        {
            TVUXLockGuard guard(lock_);
            if (!active_) return;
            active_ = false;
        }
        module_->quit(module_);
        SetSource(nullptr);
    }
    void GetData(TJEBSamples& samples) override {
        TVUXLockGuard guard(lock_);
        if (!source_) return;
        const Integer before = samples.Count();
        source_->GetData(samples);
        if (active_ && samples.Count() > before)
            module_->modify(module_, samples.Items() + before * samples.Channels(), samples.Count() - before,
                            samples.Channels(), format_.SampleRate);
    }

private:
    ZolvTestDSPModule* module_;
    bool active_ = false; // under lock_
};

// The kind: a library that exports the module table.
class TTestDSPPlugin : public TZOLVCustomWrappedPlugin {
public:
    TTestDSPPlugin(HMODULE module, const UnicodeString& fileName, TZOLVPluginManager* manager)
        : TZOLVCustomWrappedPlugin(module, fileName, manager) {
        FName = u"zolv_test_dsp";
    }
    ~TTestDSPPlugin() override { TZOLVPlugin::Finalize(); }
    static Integer InterfaceVersion() { return 1; }
    static bool IsSupported(HMODULE module) { return GetProcAddress(module, kZolvTestDSPExport) != nullptr; }

    int32_t GetCategories() noexcept override { return ZOLV_PLUGIN_CATEGORY_DSP; }
    HRESULT Initialize(IZOLVCore*) noexcept override {
        auto get = reinterpret_cast<ZolvTestDSPGetModule>(GetProcAddress(Module(), kZolvTestDSPExport));
        for (int32_t i = 0; ZolvTestDSPModule* m = get(i); ++i)
            DSPPluginManager()->Add(std::make_unique<TTestDSPItem>(this, m));
        return S_OK;
    }
    void Finalize() noexcept override { DSPPluginManager()->RemovePlugin(this); }
};

class Listener : public TVUXUnknownObject, public IZOLVDSPPluginManagerListener {
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVDSPPluginManagerListener)
public:
    explicit Listener(std::vector<std::string>& heard, const char* name) : heard_(heard), name_(name) {}
    void ActiveItemChanged() override { heard_.push_back(name_ + " active"); }
    void ItemsChanged() override { heard_.push_back(name_ + " items"); }

private:
    std::vector<std::string>& heard_;
    std::string name_;
};

// Each stereo block the null device pulled, as what it shows of its two channels.
class ChannelsTap : public TJEBNullDeviceMonitor {
public:
    enum Kind { Silent, Equal, LeftInverted, Other };
    void DataPlayed(const TJEBStreamFormat& format, const void* data, Integer bytes) override {
        if (format.SampleFormat != sf32Float || format.Channels != 2) return;
        const auto* s = static_cast<const float*>(data);
        float peak = 0, diff = 0, sum = 0;
        for (Integer i = 0; i + 1 < bytes / Integer(sizeof(float)); i += 2) {
            peak = std::max({peak, std::fabs(s[i]), std::fabs(s[i + 1])});
            diff = std::max(diff, std::fabs(s[i] - s[i + 1]));
            sum = std::max(sum, std::fabs(s[i] + s[i + 1]));
        }
        // sox dithers each channel of its 16-bit sine apart: a few steps of 2^-15 between them.
        const float near = peak * 0.01f;
        const Kind kind = peak < 0.05f ? Silent : diff < near ? Equal : sum < near ? LeftInverted : Other;
        std::lock_guard<std::mutex> hold(lock_);
        kinds_.push_back(kind);
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> hold(lock_);
        return kinds_.size();
    }
    // Whether a block of the kind came after the first `from` blocks.
    bool Seen(Kind kind, std::size_t from) {
        std::lock_guard<std::mutex> hold(lock_);
        return std::find(kinds_.begin() + std::ptrdiff_t(std::min(from, kinds_.size())), kinds_.end(),
                         kind) != kinds_.end();
    }

private:
    std::mutex lock_;
    std::vector<Kind> kinds_;
};

class DSPPluginManagerTest : public ProgramFolderFixture {
protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        InstallPlugin("zolv_test_dsp");
        GoneItems().clear();
        plugins = std::make_unique<TZOLVPluginManager>(Core());
        plugins->Register(PluginKindOf<TTestDSPPlugin>(u"Test DSP modules"));
        TVUXIniFile ini;
        plugins->ConfigLoad(&ini);
        ASSERT_EQ(plugins->GetCount(), 1);
        ASSERT_EQ(DSPPluginManager()->GetCount(), 3);
    }
    void TearDown() override {
        TJEBNullDevice::SetMonitor(nullptr);
        plugins.reset();
        DSPPluginManagerFree();
        ProgramFolderFixture::TearDown();
    }
    TTestDSPItem* Item(Integer index) {
        return static_cast<TTestDSPItem*>(DSPPluginManager()->GetItem(index));
    }

    std::unique_ptr<TZOLVPluginManager> plugins;
};

TEST_F(DSPPluginManagerTest, TheActiveModuleChangesWhatTheDeviceGetsUntilItsPluginGoes) {
    TZOLVDSPPluginManager* dsp = DSPPluginManager();
    TTestDSPItem* invert = Item(0);
    ASSERT_EQ(S(invert->DisplayName()), "Invert Left");
    EXPECT_EQ(S(Item(2)->DisplayName()), "zolv_test_dsp") << "a module without a description";

    ChannelsTap tap;
    TJEBNullDevice::SetMonitor(&tap);
    TJEBDeviceParams params;
    params.DeviceName = TJEBNullDevice::DeviceName;
    Player().SetDeviceParams(params);
    TZOLVPlaylistStorage* playlist = AddPlaylist("DSP", {MakeTone(dir, "tone.wav", 60)});
    ASSERT_TRUE(controller->PlayItem(playlist->GetItem(0), opsPlay, false, 0, true));
    // A sine on both channels reaches the device as it is.
    ASSERT_TRUE(PumpUntil([&] { return tap.Seen(ChannelsTap::Equal, 0); }, 30000));

    dsp->SetActive(invert);
    EXPECT_EQ(invert->Module()->initialized, 1);
    EXPECT_EQ(Player().DataSourceFilter(), invert);
    std::size_t mark = tap.Count();
    ASSERT_TRUE(PumpUntil([&] { return tap.Seen(ChannelsTap::LeftInverted, mark); }, 30000))
        << "the module's work reaches the device";

    TVUXIniFile ini;
    dsp->ConfigSave(&ini, u"Player");
    EXPECT_EQ(S(ini.ReadString(u"Player", u"ActiveDSP", u"")), "Invert Left");

    // The plug-in goes: its three items leave, the last first, the active one out of the chain
    // before it is freed.
    plugins.reset();
    EXPECT_EQ(dsp->GetCount(), 0);
    EXPECT_EQ(dsp->Active(), nullptr);
    EXPECT_EQ(Player().DataSourceFilter(), nullptr);
    ASSERT_EQ(GoneItems().size(), 3u);
    EXPECT_EQ(GoneItems()[0].name, "zolv_test_dsp");
    EXPECT_EQ(GoneItems()[1].name, "Swap Channels");
    EXPECT_EQ(GoneItems()[2].name, "Invert Left");
    for (const Gone& g : GoneItems())
        EXPECT_FALSE(g.inChain) << g.name;
    mark = tap.Count();
    EXPECT_TRUE(PumpUntil([&] { return tap.Seen(ChannelsTap::Equal, mark); }, 30000))
        << "the chain passes the samples unchanged again";
    dsp->ConfigSave(&ini, u"Player");
    EXPECT_FALSE(ini.ExistsKey(u"Player", u"ActiveDSP")) << "no active item: no key";
    Player().Stop();
}

TEST_F(DSPPluginManagerTest, ChoosingLoadingAndListeners) {
    TZOLVDSPPluginManager* dsp = DSPPluginManager();
    std::vector<std::string> heard;
    Listener first(heard, "first"), second(heard, "second");
    dsp->ListenerAdd(&first);
    dsp->ListenerAdd(&second);

    TVUXIniFile ini;
    ini.WriteString(u"Player", u"ActiveDSP", u"swap CHANNELS");
    dsp->ConfigLoad(&ini, u"Player");
    ASSERT_EQ(dsp->Active(), Item(1)) << "names compare without case";
    EXPECT_EQ(Item(1)->Module()->initialized, 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"first active", "second active"}));

    // A name no item has leaves none active, and the listeners hear of it.
    heard.clear();
    ini.WriteString(u"Player", u"ActiveDSP", u"Echo 3000");
    dsp->ConfigLoad(&ini, u"Player");
    EXPECT_EQ(dsp->Active(), nullptr);
    EXPECT_EQ(Item(1)->Module()->quits, 1);
    EXPECT_EQ(Player().DataSourceFilter(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"first active", "second active"}));
    heard.clear();
    ini.DeleteKey(u"Player", u"ActiveDSP");
    dsp->ConfigLoad(&ini, u"Player");
    EXPECT_EQ(dsp->Active(), nullptr);
    EXPECT_EQ(heard.size(), 2u) << "an empty name too";

    // The configure entry; an item of no list is refused; choosing the active one again is nothing.
    Item(0)->ShowSettings();
    EXPECT_EQ(Item(0)->Module()->configures, 1);
    dsp->SetActive(Item(0));
    heard.clear();
    dsp->SetActive(Item(0));
    EXPECT_TRUE(heard.empty());
    TTestDSPItem stray(plugins->GetItem(0), Item(1)->Module());
    dsp->SetActive(&stray);
    EXPECT_EQ(dsp->Active(), Item(0));

    // Removing the active item takes it out of the chain first; the list tells its listeners.
    heard.clear();
    dsp->Remove(Item(0));
    EXPECT_EQ(dsp->GetCount(), 2);
    EXPECT_EQ(dsp->Active(), nullptr);
    ASSERT_FALSE(GoneItems().empty());
    EXPECT_EQ(GoneItems().back().name, "Invert Left");
    EXPECT_FALSE(GoneItems().back().inChain);
    EXPECT_EQ(heard,
              (std::vector<std::string>{"first active", "second active", "first items", "second items"}));

    // A new player (the controller made again) takes the active item into its chain.
    dsp->SetActive(Item(0));
    MakeController();
    EXPECT_EQ(dsp->Player(), &Player());
    EXPECT_EQ(Player().DataSourceFilter(), Item(0));

    dsp->ListenerRemove(&first);
    dsp->ListenerRemove(&second);
    GoneItems().clear();
}

} // namespace dsptest
