#pragma once
// The drop wheel: a small modal skin form ("DropWheel") centred on the pointer whose buttons say
// where dropped files go (0 at the drop point, 1 at the bottom, 2 at the top, 3 at random
// places), confirm the preset choice (4) or cancel (5). The skin places and draws the buttons by
// their names; the form is really visible only while it runs modally. One wheel, made by the
// main form's set-up without owner and freed with the form.
//
// Threading: main thread only.

#include "shared/skins/forms/RUK.Scene.h"
#include "shared/skins/scene/RUK.Scene.Controls.Buttons.h"

#include <array>
#include <memory>

class TVUXHintWindow;
class TZOLVDropWheel;

class TZOLVDropWheelButton : public TRUKCustomButton {
    ZOLV_CLASS(TZOLVDropWheelButton, TRUKCustomButton)
public:
    TZOLVDropWheelButton(TZOLVDropWheel* wheel, Integer id);

    Integer Id() const { return id_; }
    const UnicodeString& HintText() const { return hintText_; }
    void SetHintText(const UnicodeString& value) { hintText_ = value; }

    void Click() override;
    UnicodeString GetHint() override { return hintText_; }
    void MouseEnter() override;
    void MouseLeave() override;

private:
    TZOLVDropWheel* wheel_;
    Integer id_;
    UnicodeString hintText_;
};

class TZOLVDropWheel : public TRUKScene {
    ZOLV_CLASS(TZOLVDropWheel, TRUKScene)
public:
    static constexpr Integer ButtonCount = 6;
    static constexpr Integer ActionOK = 4;
    static constexpr Integer ActionCancel = 5;

    explicit TZOLVDropWheel(TComponent* owner);
    ~TZOLVDropWheel() override;

    // Shows the wheel modally centred on the point with `action` preselected; true (and the
    // chosen action in `action`) when the user chose, false (action unchanged) on cancel.
    bool Execute(const TPoint& point, Integer& action);

    Integer SelectedAction() const { return selectedAction_; }
    TZOLVDropWheelButton* Button(Integer id) const;
    // Button names of the skin, by id.
    static const char16_t* ButtonName(Integer id);
    // The hint shown now while the wheel is open (empty: none).
    const UnicodeString& ShownHint() const { return shownHint_; }

    void ButtonClick(TZOLVDropWheelButton* button);
    // The pointer entered a button (nil: left the buttons).
    void ButtonHover(TZOLVDropWheelButton* hot);

    // The skin's links to the wheel's own buttons (the scene does not look for them itself).
    TRUKControl* LayoutFindControlSingleton(const UnicodeString& name) override;

protected:
    void AfterFormCreate() override;
    void CreateParams(TCreateParams& params) override;
    bool CalculateRealVisibility() override;

private:
    void UpdateHints();

    Integer selectedAction_ = 0;
    std::array<TZOLVDropWheelButton*, ButtonCount> buttons_{};
    std::unique_ptr<TVUXHintWindow> hint_;
    UnicodeString shownHint_;
};

// The wheel at the pointer (nil while there is none); false when there is no wheel.
bool ShowDropWheel(Integer& action);
TZOLVDropWheel* ZOLVDropWheel();
// Makes the one wheel (nothing when it exists) and frees it.
TZOLVDropWheel* ZOLVCreateDropWheel();
void ZOLVFreeDropWheel();

// Where a drop on the playlist goes: without confirmation the playlist tools' default action,
// with it the wheel's choice (false when the user cancelled: the drop is refused). The action is
// 0 at the drop point, 1 at the bottom, 2 at the top, 3 at random places.
bool ZOLVChooseDropAction(Integer& action);
