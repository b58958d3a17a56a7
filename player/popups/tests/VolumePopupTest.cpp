// The volume popup headless on the fake clock: it closes after 5 s untouched and at the first
// tick after the mouse left once used; the wheel steps the volume; a change from elsewhere moves
// the slider and the label.

#include "player/popups/ZOLVVolumePopup.h"

#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Slider.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/forms/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

namespace {

class VolumePopupTest : public RukFormsTest {
protected:
    void SetUp() override {
        RukFormsTest::SetUp();
        volume_ = std::make_unique<TRUKProviderVolume>(nullptr);
        volume_->SetPositionSmallChange(0.05f);
        SetCursorPos(1900, 1030);
    }
    void TearDown() override {
        if (TZOLVVolumeControl* popup = ZOLVVolumePopup()) popup->ClosePopup();
        Pump();
        volume_.reset();
        RukFormsTest::TearDown();
    }
    // The one-second window timer ticks once a round.
    void Seconds(int count) {
        for (int i = 0; i < count; ++i)
            Advance(1000);
    }
    std::unique_ptr<TRUKProviderVolume> volume_;
};

TEST_F(VolumePopupTest, OpensAtTheCursorInsideTheWorkAreaAndClosesAfterFiveSecondsUntouched) {
    TZOLVVolumeControl* popup = ShowVolumePopup(volume_.get());
    ASSERT_EQ(ZOLVVolumePopup(), popup);
    EXPECT_EQ(ShowVolumePopup(volume_.get()), popup) << "one at a time";
    EXPECT_EQ(popup->BoundsRect(), Bounds(1920 - 200, 1040 - 55, 200, 55));
    EXPECT_TRUE(popup->Visible());
    SetCursorPos(10, 10);
    Seconds(4);
    EXPECT_EQ(ZOLVVolumePopup(), popup);
    EXPECT_EQ(popup->Countdown(), 1);
    Seconds(1);
    EXPECT_EQ(ZOLVVolumePopup(), nullptr);
}

TEST_F(VolumePopupTest, OnceUsedItClosesAtTheFirstTickAfterTheMouseLeft) {
    TZOLVVolumeControl* popup = ShowVolumePopup(volume_.get());
    SetCursorPos(popup->Left() + 50, popup->Top() + 20);
    Seconds(10);
    ASSERT_EQ(ZOLVVolumePopup(), popup);
    EXPECT_TRUE(popup->MouseWasInside());
    SetCursorPos(10, 10);
    Seconds(1);
    EXPECT_EQ(ZOLVVolumePopup(), nullptr);
}

TEST_F(VolumePopupTest, WheelAndOutsideChangesMoveTheVolumeSliderAndLabel) {
    volume_->SetPosition(0.5f);
    TZOLVVolumeControl* popup = ShowVolumePopup(volume_.get());
    EXPECT_EQ(popup->Slider()->Position(), 50);
    EXPECT_EQ(popup->LabelText(), u"Volume: 50%");
    SendMessageW(popup->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(1750, 1000));
    EXPECT_FLOAT_EQ(volume_->Position(), 0.55f);
    SendMessageW(popup->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(1750, 1000));
    SendMessageW(popup->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(1750, 1000));
    EXPECT_FLOAT_EQ(volume_->Position(), 0.45f);

    float value = 0.8f;
    HRESULT result = S_OK;
    popup->CoreMessage(evt::PropertyChanged, Integer(prop::Volume), &value, result);
    EXPECT_EQ(popup->Slider()->Position(), 80);
    EXPECT_EQ(popup->LabelText(), u"Volume: 80%");

    // Moving the slider sets the volume.
    popup->Slider()->SetPosition(30);
    EXPECT_FLOAT_EQ(volume_->Position(), 0.3f);

    // A right-button release closes it.
    SendMessageW(popup->Handle(), WM_RBUTTONUP, 0, MAKELPARAM(50, 30));
    EXPECT_EQ(ZOLVVolumePopup(), nullptr);
}

} // namespace
