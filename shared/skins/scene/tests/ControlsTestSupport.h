#pragma once
// A provider whose pins the tests set by hand, a fixture with a laid-out container on the fake
// clock, and skins whose frames are plain colours, for the button and display tests.

#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "shared/skins/binding/RUK.Providers.h"
#include "shared/skins/binding/tests/BindingTestSupport.h"
#include "shared/skins/scene/RUK.Scene.Controller.h"
#include "shared/skins/scene/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace controlstest {

// The data services of the binding tests, under the names these tests use.
using IntegerService = bindingtest::IntService;
using BooleanService = bindingtest::BoolService;
using bindingtest::TextService;

class ActionService : public TRUKBindingProviderCustomService, public IRUKBindingServiceAction {
    ZOLV_INTERFACES(TRUKBindingProviderCustomService, IRUKBindingServiceAction)
public:
    ActionService(TComponent* owner, std::function<void()> run)
        : TRUKBindingProviderCustomService(owner), run_(std::move(run)) {}
    bool Execute() override {
        run_();
        return true;
    }

private:
    std::function<void()> run_;
};

// Pins "Int", "Bool", "Text", "Action" (counts into Actions) and "Hold" (into Holds).
class TestProvider : public TRUKCustomProvider {
public:
    TestProvider() : TRUKCustomProvider(nullptr) {
        Binding()->RegisterService(u"Int", new IntegerService(this, &Int));
        Binding()->RegisterService(u"Bool", new BooleanService(this, &Bool));
        Binding()->RegisterService(u"Text", new TextService(this, &Text));
        Binding()->RegisterService(u"Action", new ActionService(this, [this] {
                                       ++Actions;
                                       if (OnAction) OnAction();
                                   }));
        Binding()->RegisterService(u"Hold", new ActionService(this, [this] { ++Holds; }));
    }
    void SetInt(Integer value) {
        Int = value;
        Binding()->NotifyPinChanged(u"Int");
    }
    void SetBool(bool value) {
        Bool = value;
        Binding()->NotifyPinChanged(u"Bool");
    }
    void SetText(const UnicodeString& value) {
        Text = value;
        Binding()->NotifyPinChanged(u"Text");
    }

    Integer Int = 0;
    bool Bool = false;
    UnicodeString Text;
    int Actions = 0;
    int Holds = 0;
    std::function<void()> OnAction;
};

// A skin strip of frames of width x height, frame i filled with colours[i] (0xRRGGBB, opaque).
inline void MakeFrames(TVUXSkinImage& image, Integer width, Integer height,
                       std::initializer_list<std::uint32_t> colours) {
    const Integer count = Integer(colours.size());
    image.BeginUpdate();
    image.InitializeBitmap(width * count, height);
    image.SetFrameCount(count);
    Integer frame = 0;
    for (std::uint32_t rgb : colours) {
        TRGBQuad px{};
        px.rgbBlue = Byte(rgb);
        px.rgbGreen = Byte(rgb >> 8);
        px.rgbRed = Byte(rgb >> 16);
        px.rgbReserved = 255;
        for (Integer y = 0; y < height; ++y)
            for (Integer x = 0; x < width; ++x)
                image.Bits()[y * width * count + frame * width + x] = px;
        ++frame;
    }
    image.EndUpdate();
}

// A strip of count frames of distinct grey levels (frame i: 0x101010 * (i + 1)).
inline void MakeGreyFrames(TVUXSkinImage& image, Integer width, Integer height, Integer count) {
    image.BeginUpdate();
    image.InitializeBitmap(width * count, height);
    image.SetFrameCount(count);
    for (Integer y = 0; y < height; ++y)
        for (Integer x = 0; x < width * count; ++x) {
            const Byte v = Byte(0x10 * (x / width + 1));
            image.Bits()[y * width * count + x] = TRGBQuad{v, v, v, 255};
        }
    image.EndUpdate();
}

// A client-aligned container of 200 x 100 in a layout, timers on the fake clock.
class SceneFixture : public ::testing::Test {
protected:
    SceneFixture() : layout(&host) {
        previous_ = win::SetClock(&clock_);
        container = new TRUKLayoutContainer(nullptr);
        container->SetAlignment(laClient);
        container->SetParent(&layout);
        layout.Resize(TRect(0, 0, 200, 100));
    }
    ~SceneFixture() override {
        RUKController()->SetHoverControl(nullptr);
        RUKController()->SetMouseCapture(nullptr);
        layout.Clear();
        Pump();
        win::SetClock(previous_);
    }
    // Puts the control at (x, y) with its skin's size.
    template <class T> T* Place(T* control, Integer x, Integer y) {
        control->PlaceInfo()->SetMargins(TRect(x, y, 0, 0));
        control->SetParent(container);
        return control;
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // In steps of at most step ms, so that every period of every timer is seen.
    void Advance(std::uint64_t ms, std::uint64_t step = 10) {
        while (ms > 0) {
            const std::uint64_t d = ms < step ? ms : step;
            clock_.Advance(d);
            Pump();
            ms -= d;
        }
    }

    scenetest::TestHost host;
    TRUKLayout layout;
    TRUKLayoutContainer* container;
    win::FakeClock clock_;
    win::Clock* previous_ = nullptr;
};

} // namespace controlstest
