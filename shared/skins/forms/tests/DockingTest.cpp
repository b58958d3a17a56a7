// Docking one skin scene into a dock site of another, headless: the site takes the form, its size
// limits and its paint; the host hit-tests and tabs through the docked controls; the site follows
// the form's visibility and layout and lets go of it when either goes; dragging a form over the
// host highlights the site and docks it there.

#include "shared/skins/forms/RUK.Scene.FormsUtils.h"
#include "shared/skins/forms/tests/DockingTestSupport.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"

#include "platform/vcl/Forms.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"

#include <gtest/gtest.h>

#include <memory>

ZOLV_CLASS_IMPL(TRUKDockTestControl)

namespace rukdockingtest {

using rukdocktest::kControl;
using rukdocktest::kDocked;
using rukdocktest::kHost;
using rukdocktest::MakeDockTestScene;

class RukDockingTest : public RukFormsTest {
protected:
    void SetUp() override {
        RukFormsTest::SetUp();
        SetCompositor(true);
        rukSceneHooks() = TRUKSceneHooks();
        rukSceneHooks().CreateController = &rukCreateSceneController;
    }
    void TearDown() override {
        host_.reset();
        docked_.reset();
        Pump();
        rukSceneHooks() = TRUKSceneHooks();
        RukFormsTest::TearDown();
    }
    std::unique_ptr<TRUKScene> MakeScene(const char16_t* name, std::uint32_t colour, TSize minimum,
                                         TRUKControl*& control) {
        return MakeDockTestScene(name, colour, minimum, control);
    }
    // The docked scene first, then the host whose bottom dock site names it.
    void MakeBoth() {
        docked_ = MakeScene(u"Docked", kDocked, TSize(120, 40), dockedControl_);
        host_ = MakeScene(u"Host", kHost, TSize(200, 50), hostControl_);
        site_ = rukdocktest::AddDockSite(host_.get(), u"Docked");
        host_->SetLeft(100);
        host_->SetTop(100);
        host_->Show();
        docked_->SetVisible(true);
        Pump();
    }
    std::uint32_t HostAt(int x, int y) {
        TVUXAlphaLayer* layer = host_->Layer();
        const TRGBQuad q = layer->Colors()[y * layer->Width() + x];
        return std::uint32_t(q.rgbRed) << 16 | std::uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }

    std::unique_ptr<TRUKScene> docked_, host_;
    TRUKLayoutDockSite* site_ = nullptr;
    TRUKControl* dockedControl_ = nullptr;
    TRUKControl* hostControl_ = nullptr;
};

TEST_F(RukDockingTest, ADockedSceneTakesTheSiteItsLimitsAndIsPaintedByTheHost) {
    MakeBoth();
    ASSERT_EQ(site_->Control(), docked_.get()) << "found by name among the skin forms";
    EXPECT_EQ(site_->ControlName(), u"Docked");
    EXPECT_FALSE(site_->Visible()) << "not docked yet: hidden";
    EXPECT_EQ(site_->GetSizeMinimal(), TSize(120, 40)) << "the form's constraints";
    EXPECT_EQ(host_->Height(), 50);
    IRUKDockSite* offered = nullptr;
    ASSERT_TRUE(host_->GetDockSite(docked_.get(), offered));
    EXPECT_EQ(offered, static_cast<IRUKDockSite*>(site_));

    ASSERT_TRUE(docked_->DockToMasterDockSite());
    Pump();
    EXPECT_EQ(docked_->Parent(), host_.get());
    EXPECT_TRUE(site_->GetControlDocked());
    EXPECT_TRUE(site_->Visible());
    EXPECT_EQ(host_->Height(), 90) << "the host grows by the docked form's minimum";
    EXPECT_EQ(site_->BoundsRect(), TRect(0, 50, 200, 90));
    EXPECT_EQ(docked_->BoundsRect(), site_->BoundsRect()) << "the form takes the site's bounds";
    EXPECT_EQ(HostAt(100, 20), kHost);
    EXPECT_EQ(HostAt(100, 70), kDocked) << "the host paints the docked scene into its layer";
    EXPECT_EQ(HostAt(8, 58), kControl) << "with its controls";
    win::HeadlessBackend::State st;
    ASSERT_TRUE(backend_->Get(host_->Handle(), &st));
    EXPECT_EQ(st.layered.pixels[70 * 200 + 100], 0xFF000000u | kDocked) << "on the screen";

    // The host's hit test reaches into the docked layout.
    TRUKHitTestInfo info;
    info.Reset();
    info.HitPoint = TPoint(8, 58);
    EXPECT_TRUE(host_->Layout()->HitTest(info));
    EXPECT_EQ(info.HitObject, dockedControl_);
    EXPECT_TRUE(site_->IsChild(docked_->Layout()->GetItem(0), true));

    // Bindings to the site reach the docked form's own services.
    ComPtr<IRUKBindingServiceDataBoolean> visible;
    EXPECT_TRUE(site_->GetService(u"Visible", IRUKBindingServiceDataBoolean::IID,
                                  reinterpret_cast<void**>(visible.ReleaseAndGetAddressOf())));
    ASSERT_TRUE(visible);
    EXPECT_TRUE(visible->DataGetAsBoolean());

    // A change of the docked form's own invalidation shows in the host's layer.
    rukdocktest::Fill(*dockedControl_->Skin(), 0x808000, 10);
    dockedControl_->Invalidate();
    Pump();
    EXPECT_EQ(HostAt(8, 58), 0x808000u);

    // The site follows the form's wanted visibility and its layout.
    docked_->SetVisible(false);
    Pump();
    EXPECT_FALSE(site_->Visible());
    EXPECT_EQ(host_->Constraints()->MinHeight(), 50);
    EXPECT_EQ(host_->Layout()->GetItem(0)->BoundsRect().Bottom, host_->Height()) << "the host's own fill it";
    docked_->SetVisible(true);
    Pump();
    EXPECT_TRUE(site_->Visible());
    rtl::As<TRUKLayoutContainer>(docked_->Layout()->GetItem(0))->SetSizeMinimal(TSize(120, 70));
    Pump();
    EXPECT_EQ(host_->Height(), 120) << "the docked layout's change relays the host out";
    EXPECT_EQ(docked_->Height(), 70);

    // Undocked, the form floats and the site hides again.
    docked_->UndockFromMasterDockSite();
    Pump();
    EXPECT_EQ(docked_->Parent(), nullptr);
    EXPECT_FALSE(site_->Visible());
    EXPECT_EQ(host_->Constraints()->MinHeight(), 50);
    EXPECT_TRUE(docked_->GetRealVisible());
    EXPECT_TRUE(NativeVisible(docked_.get())) << "in a window of its own again";
}

TEST_F(RukDockingTest, DraggingAFormOverTheHostHighlightsItsSiteAndDocksItWhenLetGo) {
    MakeBoth();
    ASSERT_EQ(docked_->BoundsRect(), Bounds(400, 300, 120, 40));
    backend_->InjectMouseMove({450, 320}); // on the docked form's panel, off its control
    Pump();
    backend_->InjectButton(win::MouseButton::Left, true);
    Pump();
    ASSERT_TRUE(docked_->Dragger());
    backend_->InjectMouseMove({700, 500}); // past the drag threshold, over nothing
    Pump();
    ASSERT_TRUE(docked_->Dragger()->Moving());
    EXPECT_FALSE(docked_->Dragger()->Outline() && docked_->Dragger()->Outline()->Visible());
    EXPECT_FALSE(site_->Highlighted());

    backend_->InjectMouseMove({200, 120}); // over the host
    Pump();
    EXPECT_TRUE(site_->Highlighted());
    EXPECT_TRUE(site_->Visible()) << "the site opens while hovered";
    EXPECT_EQ(host_->Height(), 90);
    TRUKDragImage* outline = docked_->Dragger()->Outline();
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->Translucent());
    EXPECT_TRUE(NativeVisible(outline));
    EXPECT_EQ(outline->BoundsRect(), Bounds(100, 150, 200, 40)) << "over the site, on the screen";
    EXPECT_NE(HostAt(100, 70), kDocked) << "a highlighted site does not paint the form";

    backend_->InjectMouseMove({600, 600}); // away again: the site closes
    Pump();
    EXPECT_FALSE(site_->Highlighted());
    EXPECT_FALSE(site_->Visible());
    EXPECT_FALSE(outline->Visible());
    backend_->InjectMouseMove({200, 120});
    Pump();
    backend_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_FALSE(docked_->Dragger());
    EXPECT_EQ(docked_->Parent(), host_.get()) << "let go over the host: docked";
    EXPECT_FALSE(site_->Highlighted());
    EXPECT_TRUE(site_->Visible());
    EXPECT_EQ(docked_->BoundsRect(), site_->BoundsRect());
    EXPECT_EQ(HostAt(100, 70), kDocked);
}

TEST_F(RukDockingTest, EscInTheOutlineCancelsTheDragWhereTheFormIs) {
    MakeBoth();
    backend_->InjectMouseMove({450, 320});
    Pump();
    backend_->InjectButton(win::MouseButton::Left, true);
    Pump();
    backend_->InjectMouseMove({700, 500});
    Pump();
    backend_->InjectMouseMove({200, 120});
    Pump();
    ASSERT_TRUE(docked_->Dragger() && docked_->Dragger()->Outline());
    const TRect at = docked_->BoundsRect();
    SendMessageW(docked_->Dragger()->Outline()->Handle(), WM_CHAR, VK_ESCAPE, 0);
    Pump();
    EXPECT_FALSE(docked_->Dragger()) << "the cancel ends the drag";
    EXPECT_FALSE(site_->Highlighted());
    backend_->InjectButton(win::MouseButton::Left, false);
    Pump();
    EXPECT_EQ(docked_->Parent(), nullptr) << "not docked";
    EXPECT_EQ(docked_->BoundsRect(), at) << "left where it was";
}

TEST_F(RukDockingTest, TabMovesThroughTheHostAndTheDockedControls) {
    MakeBoth();
    ASSERT_TRUE(docked_->DockToMasterDockSite());
    host_->SetFocus();
    Pump();
    auto tab = [&] {
        backend_->InjectKey(VK_TAB, true, U'\t');
        backend_->InjectKey(VK_TAB, false);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (vcl::PreTranslateKeyMessage(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return RUKController()->FocusedControl();
    };
    EXPECT_EQ(tab(), hostControl_);
    EXPECT_EQ(tab(), dockedControl_) << "the docked control's turn comes at its site";
    EXPECT_EQ(GetFocus(), docked_->Handle()) << "its own window takes the keys";
    EXPECT_EQ(tab(), hostControl_) << "Tab in the docked form goes on in the host";
    docked_->SetVisible(false);
    Pump();
    EXPECT_EQ(tab(), hostControl_) << "a hidden docked form is left out";
}

TEST_F(RukDockingTest, TheSiteLetsGoOfAFormThatIsFreedAndFloatsItWhenItGoesItself) {
    MakeBoth();
    // Also the host's child form: freed without BeforeDestruction, it must leave the host's
    // children before the site, closing, lays the host out again.
    docked_->SetMasterForm(host_.get());
    docked_->SetVisible(true);
    // Of a fixed height: the site closing shrinks the host, which moves its pinned children.
    host_->Layout()->GetItem(0)->SetAllowResizeByHeight(false);
    ASSERT_TRUE(docked_->DockToMasterDockSite());
    Pump();
    ASSERT_TRUE(site_->Visible());
    ASSERT_EQ(host_->Height(), 90);
    docked_.reset();
    Pump();
    EXPECT_EQ(site_->Control(), nullptr);
    EXPECT_FALSE(site_->Visible());
    EXPECT_EQ(host_->Height(), 50);

    // The other way round: the host's layout goes first, the form survives it floating.
    docked_ = MakeScene(u"Docked", kDocked, TSize(120, 40), dockedControl_);
    site_->SetControl(docked_.get());
    docked_->SetVisible(true);
    ASSERT_TRUE(docked_->DockToMasterDockSite());
    Pump();
    ASSERT_EQ(docked_->Parent(), host_.get());
    host_.reset();
    Pump();
    EXPECT_EQ(docked_->Parent(), nullptr);
    EXPECT_TRUE(NativeVisible(docked_.get()));
    docked_->SetBounds(10, 10, 150, 60);
    Pump();
    EXPECT_EQ(docked_->Width(), 150) << "still a form of its own";
}

} // namespace rukdockingtest
