#pragma once
// The base of the player's main window: a skin scene that keeps the application's title in step
// with the playing file (fixed, the file's title, or that title scrolling on a 300 ms timer),
// publishes the "Minimize" window service to the skin, and declares the operations the main
// form fills in (language texts, the tray hint, minimizing to the tray).
//
// Threading: main thread only.

#include "shared/skins/binding/RUK.Binding.h"
#include "shared/skins/forms/RUK.Scene.h"

#include <memory>

class TJEBPlayer;
class TVUXTimer;

// 0 the fixed title "ZOLV3", 1 the playing file's title, 2 that title scrolling.
enum : Byte { zolvTitleFixed = 0, zolvTitleFileInfo = 1, zolvTitleScrolling = 2 };

// The text a scrolling title shows at the 1-based position (below 1 counts as 1): the title
// padded with blanks to 32 characters, " ***" appended, rotated to start there. `length` gets
// the padded length, the period of the scroll.
UnicodeString ZOLVScrollTitle(const UnicodeString& title, Integer position, Integer* length = nullptr);

class TZOLVCustomMainForm : public TRUKScene {
    ZOLV_CLASS(TZOLVCustomMainForm, TRUKScene)
public:
    // The form has no owner, whatever `owner` is: the application frees it after closing.
    explicit TZOLVCustomMainForm(TComponent* owner);
    ~TZOLVCustomMainForm() override;

    virtual void LangApply();
    virtual void UpdateTrayHint() {}
    virtual void MinimizeToTray(bool useSetting) { (void)useSetting; }

    TJEBPlayer& Player();

    Byte TitleMode() const { return titleMode_; }
    void SetTitleMode(Byte value);
    // From "[System] TaskBarShowFileInfo" and "TaskBarScrollFileInfo".
    void UpdateTitleMode();
    const UnicodeString& TitleText() const { return titleText_; }
    Integer TitleScrollPosition() const { return titleScrollPosition_; }
    TVUXTimer* TitleTimer() const { return titleTimer_.get(); }
    // The application window's text now.
    UnicodeString ApplicationTitle() const;

protected:
    void AfterFormCreate() override;
    void* GetInterfaceEntry(const TGUID& iid) override;
    void UpdateTitle();
    virtual void ProviderPinChanged(TObject* sender, const UnicodeString& pin);

private:
    class ClientFace final : public TVUXUnknownObject, public IRUKBindingClient {
        ZOLV_INTERFACES(TVUXUnknownObject, IRUKBindingClient)
    public:
        explicit ClientFace(TZOLVCustomMainForm* form) : form_(form) {}
        void ProviderPinChanged(TObject* sender, const UnicodeString& pin) override {
            form_->ProviderPinChanged(sender, pin);
        }

    private:
        TZOLVCustomMainForm* form_;
    };
    void TitleTimerTick(TObject* sender);
    void SetApplicationTitle(const UnicodeString& text);

    ClientFace clientFace_{this};
    std::unique_ptr<TVUXTimer> titleTimer_;
    UnicodeString titleText_;
    Integer titleScrollPosition_ = 0;
    Byte titleMode_ = zolvTitleFixed;
    bool listening_ = false;
};

// The skin's "Minimize" service of the main form: the action minimizes (the tray setting
// decides whether to the tray), the value tells whether the application is minimized, and
// setting it to true minimizes the other way round.
class TZOLVMainFormMinimizeService : public TRUKSceneBindingCustomService {
    ZOLV_CLASS(TZOLVMainFormMinimizeService, TRUKSceneBindingCustomService)
public:
    explicit TZOLVMainFormMinimizeService(TZOLVCustomMainForm* form)
        : TRUKSceneBindingCustomService(form), form_(form) {}
    bool Execute() override;
    bool DataGetAsBoolean() override;
    void DataSetAsBoolean(bool value);

private:
    TZOLVCustomMainForm* form_;
};
