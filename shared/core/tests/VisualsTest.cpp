// The visualizations service: a visualization plug-in loaded from its library registers its
// visualizations, which are listed by name, started, sized, fed and withdrawn; the wrapper's
// and the navigation's rules on host-side fakes.
#include "shared/core/ZOLV.Plugins.Visuals.h"

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/tests/PluginFixture.h"

#include <gtest/gtest.h>

using namespace plugintest;

namespace {
// An embedded visualization on the host side that counts what it is asked.
class TFakeVisual : public TInterfacedObject, public IZOLVExtensionEmbeddedVisualization {
    ZOLV_CLASS(TFakeVisual, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionEmbeddedVisualization)
public:
    // An empty name makes GetName fail, and init is the answer Initialize gives, so a test picks a
    // nameless or an unstartable visualization by arguments alone.
    explicit TFakeVisual(UnicodeString name = u"", HRESULT init = S_OK)
        : name_(std::move(name)), init_(init) {}
    int32_t GetFlags() noexcept override { return 7; }
    HRESULT GetMaxDisplaySize(int32_t*, int32_t*) noexcept override { return E_FAIL; }
    // Counts the question even when it fails, so a test can tell how often the wrapper asks rather
    // than using a name it has kept.
    HRESULT GetName(IZOLVString** name) noexcept override {
        ++nameAsked;
        if (name_.empty()) return E_FAIL;
        return MakeStringAdapter(name_, name);
    }
    // The call is recorded before the result is returned, so a refused start still leaves its
    // "init" entry.
    HRESULT Initialize(int32_t w, int32_t h) noexcept override {
        calls.push_back("init " + std::to_string(w) + "x" + std::to_string(h));
        return init_;
    }
    void Finalize() noexcept override { calls.push_back("finalize"); }
    void Click(int32_t x, int32_t y, int32_t b) noexcept override {
        calls.push_back("click " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(b));
    }
    void Draw(void*, const TZOLVVisualData*) noexcept override { calls.push_back("draw"); }
    void Resize(int32_t w, int32_t h) noexcept override {
        calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
    }
    // One text per call in order of arrival; tests compare the whole vector, so an extra, missing
    // or misplaced call fails them.
    std::vector<std::string> calls;
    int nameAsked = 0;

private:
    UnicodeString name_;
    HRESULT init_;
};

struct VisualsTest : PluginFixture {
    std::unique_ptr<TZOLVServiceVisual> service;
    std::vector<std::string> events;

    // The base goes first because the service is built on its core. Both handlers are attached
    // before a test can register anything, so no event is missed.
    void SetUp() override {
        PluginFixture::SetUp();
        service = std::make_unique<TZOLVServiceVisual>(core.get());
        service->OnListChanged = TNotifyEvent(this, &VisualsTest::ListChanged);
        service->OnRemoving = TZOLVVisualRemovingEvent(this, &VisualsTest::Removing);
    }
    // The manager goes before the service: unloading plug-ins withdraws their visualizations from
    // the service and raises its events, so the service must still exist.
    void TearDown() override {
        manager.reset();
        service.reset();
        PluginFixture::TearDown();
    }
    void ListChanged(TObject*) { events.push_back("changed"); }
    // Reads the name through the wrapper, so the service has to raise this event while the wrapper
    // is still alive.
    void Removing(TObject*, TZOLVEmbeddedVisualization* v) {
        events.push_back("removing " + rtl::Utf16ToUtf8(v->GetName()));
    }
    // Keeps the service's own order, so comparing the result checks the sorting as well as the
    // contents.
    std::vector<std::string> Names() {
        std::vector<std::string> r;
        for (Integer i = 0; i < service->GetEmbeddedVisualCount(); ++i)
            r.push_back(rtl::Utf16ToUtf8(service->GetEmbeddedVisual(i)->GetName()));
        return r;
    }
};
} // namespace
ZOLV_CLASS_IMPL(TFakeVisual)

TEST_F(VisualsTest, APlugInsVisualizationsAreListedFedAndWithdrawn) {
    ASSERT_TRUE(manager->Load(U(Install("visual"))));
    // "Meter" is both kinds; the list is sorted by name without regard to case.
    EXPECT_EQ(Names(), (std::vector<std::string>{"aurora", "Meter"}));
    EXPECT_EQ(service->GetCustomVisualCount(), 1);
    // Two notifications for two visualizations, although "Meter" is also counted in the custom
    // list.
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed"}));

    TZOLVEmbeddedVisualization* meter = service->FindByName(u"METER");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->GetFlags(), 3);
    TSize max{};
    ASSERT_TRUE(meter->GetMaxSize(max));
    EXPECT_EQ(max.cx, 800);

    TZOLVVisualData data{};
    // The journal shows samples in thousandths: this peak returns as "draw:250" and the waveform
    // sample below as "custom:-500".
    data.Peaks[0] = 0.25f;
    data.Waveform[1][511] = -0.5f;
    meter->Draw(nullptr, &data); // not started: nothing reaches the plug-in
    meter->Start(200, 100);
    // Same size as the start, so the journal must hold no resize for it; only 300x120 gets
    // through.
    meter->Resize(200, 100);
    meter->Resize(300, 120);
    meter->Draw(nullptr, &data);
    // Positions are fractions of the current size, cut to whole pixels: 0.5 * 300 = 150 and 0.999
    // * 120 = 119.88, which gives 119.
    meter->Click(0.5, 0.999, TZOLVVisualButton::Middle);
    // The right button must leave no line in the journal, unlike the middle one above.
    meter->Click(0.5, 0.5, TZOLVVisualButton::Right);
    service->DrawExternalVisuals(&data);
    EXPECT_EQ(journal->lines,
              (std::vector<std::string>{"Meter:init:200x100", "Meter:resize:300x120", "Meter:draw:250",
                                        "Meter:click:150,119,1", "Meter:custom:-500"}));

    // Unloading withdraws both from the service without finalizing them there.
    journal->lines.clear();
    events.clear();
    manager.reset();
    EXPECT_EQ(service->GetEmbeddedVisualCount(), 0);
    EXPECT_EQ(service->GetCustomVisualCount(), 0);
    // Sorting makes the check independent of the order of withdrawal. Capitals sort before small
    // letters here, so "Meter" precedes "aurora".
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed", "removing Meter", "removing aurora"}));
    EXPECT_TRUE(journal->lines.empty());
}

// A visualization that raises while it draws a frame takes its plug-in into quarantine; the
// service goes on without it.
TEST_F(VisualsTest, AVisualizationThatRaisesWhileDrawingIsQuarantined) {
    // One pass raises in the embedded drawing, the other in the custom one; either must cost the
    // plug-in both of its registrations.
    for (const bool embedded : {true, false}) {
        manager = std::make_unique<TZOLVPluginManager>(core.get());
        // Without this the second pass would also count the first one's message and find two
        // instead of one.
        messages.clear();
        const fs::path library = Install("visual_raises");
        ASSERT_TRUE(manager->Load(U(library)));
        ASSERT_EQ(service->GetEmbeddedVisualCount(), 2);
        TZOLVVisualData data{};
        if (embedded) {
            TZOLVEmbeddedVisualization* meter = service->FindByName(u"Meter");
            ASSERT_NE(meter, nullptr);
            meter->Start(200, 100);
            meter->Draw(nullptr, &data); // frees meter with the plug-in
        } else {
            service->DrawExternalVisuals(&data);
        }
        EXPECT_EQ(manager->GetCount(), 0) << embedded;
        EXPECT_EQ(service->GetEmbeddedVisualCount(), 0);
        EXPECT_EQ(service->GetCustomVisualCount(), 0);
        EXPECT_FALSE(fs::exists(library));
        EXPECT_TRUE(fs::exists(library.string() + "_unstable"));
        EXPECT_EQ(messages.size(), 1u);
        // A file left by the first pass could satisfy the check for the renamed library in the
        // second.
        fs::remove(library.string() + "_unstable");
    }
}

// "None" is a place in the cycle: forward runs null, A, b, null, and backward runs the other way.
// With an empty list the only step is from null to null.
TEST_F(VisualsTest, NavigationCyclesThroughNoneAndTheSortedList) {
    EXPECT_EQ(service->Next(nullptr, true), nullptr);
    // Registered before "A", so finding "A" at index 0 shows that the list is sorted and not kept
    // in order of registration.
    ComPtr<TFakeVisual> b = rtl::New<TFakeVisual>(u"b");
    ComPtr<TFakeVisual> a = rtl::New<TFakeVisual>(u"A");
    service->RegisterExtension(static_cast<IZOLVExtensionEmbeddedVisualization*>(b.Get()));
    service->RegisterExtension(static_cast<IZOLVExtensionEmbeddedVisualization*>(a.Get()));
    TZOLVEmbeddedVisualization* first = service->GetEmbeddedVisual(0);
    TZOLVEmbeddedVisualization* second = service->GetEmbeddedVisual(1);
    EXPECT_EQ(first->GetName(), u"A");
    EXPECT_EQ(service->Next(nullptr, true), first);
    EXPECT_EQ(service->Next(first, true), second);
    EXPECT_EQ(service->Next(second, true), nullptr);
    EXPECT_EQ(service->Next(nullptr, false), second);
    EXPECT_EQ(service->Next(first, false), nullptr);
    EXPECT_EQ(service->FindByName(u"c"), nullptr);
    // Registration, sorting, GetName and the searches together may ask the plug-in once; the
    // wrapper answers from its copy.
    EXPECT_EQ(a->nameAsked, 1);
}

TEST_F(VisualsTest, TheWrapperStartsStopsAndKeepsAFailedStartSilent) {
    ComPtr<TFakeVisual> fake = rtl::New<TFakeVisual>();
    TZOLVEmbeddedVisualization visual(fake.Get());
    EXPECT_EQ(visual.GetName(), u"Noname");
    TSize max{};
    EXPECT_FALSE(visual.GetMaxSize(max));
    visual.Start(100, 100);
    // An empty side finalizes the running visualization instead of passing on a 0x100 resize.
    visual.Resize(0, 100);
    // A usable size after an empty one starts it afresh, hence the second "init" and no "resize".
    visual.Resize(100, 100);
    visual.Click(0.0, 0.0, TZOLVVisualButton::Left);
    visual.Stop();
    // Stopping twice must not finalize twice.
    visual.Stop();
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"init 100x100", "finalize", "init 100x100",
                                                     "click 0,0,0", "finalize"}));

    ComPtr<TFakeVisual> failing = rtl::New<TFakeVisual>(u"f", E_FAIL);
    TZOLVEmbeddedVisualization broken(failing.Get());
    broken.Start(10, 10);
    // A failed start is not tried again on resize, and nothing later reaches the plug-in, not even
    // "finalize"; the single "init 10x10" proves it.
    broken.Resize(20, 20);
    broken.Draw(nullptr, nullptr);
    broken.Click(0.5, 0.5, TZOLVVisualButton::Left);
    broken.Stop();
    EXPECT_TRUE(broken.GetStarted() == false);
    EXPECT_EQ(failing->calls, std::vector<std::string>{"init 10x10"});
}
