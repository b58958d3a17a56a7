#pragma once
// The information bar's page in the player's options dialog: it edits a working copy of the
// plug-in's options, previews the templates, offers the formatter's macro legend, and its Test
// button shows the bar (or the quick file information) with what the page holds before it is
// applied. Main thread only.

#include "plugins/common/optionsframe/apiWrappersUI.h"
#include "plugins/infobar/ZOLV.InfoBar.h"

#include <functional>
#include <memory>

class TZOLVInfoBarPlugin;
class TVUXBevel;
class TVUXButton;
class TVUXCategory;
class TVUXCheckBox;
class TVUXComboBox;
class TVUXEdit;
class TVUXGroupBox;
class TVUXLabel;
class TVUXPageControl;
class TVUXPageControlPage;
class TVUXPanel;
class TVUXPopup;
class TVUXRadioBox;
class TVUXSlider;
class TVUXSpinEdit;
class TMenuItem;

// How the page asks the user for a font or a colour: true when the user confirmed a change. None
// is set while the platform has no font and colour dialogs; the buttons are then disabled.
struct TZOLVInfoBarChoosers {
    std::function<bool(HWND owner, TZOLVInfoBarFont& font)> Font;
    std::function<bool(HWND owner, Integer& color)> Color;
};
TZOLVInfoBarChoosers& InfoBarChoosers();

class TZOLVInfoBarPluginOptionsFrame;

class TZOLVInfoBarOptionsFrame : public TZOLVCustomOptionsFrameForm {
    ZOLV_CLASS(TZOLVInfoBarOptionsFrame, TZOLVCustomOptionsFrameForm)
public:
    TZOLVInfoBarOptionsFrame(TZOLVInfoBarPluginOptionsFrame* page, HWND parent);
    ~TZOLVInfoBarOptionsFrame() override;
    void AfterConstruction() override;
    void Dispatch(TMessage& message) override;

    // Fills the controls from the options (the fonts and the background colour go to the working
    // copy); no change is reported meanwhile.
    void Load(const TZOLVInfoBarOptions& options);
    // The controls into the options; into the working copy "show always" stays off.
    void Write(TZOLVInfoBarOptions& options);
    void UpdateTexts();
    void Test();
    const TZOLVInfoBarOptions& WorkingCopy() const { return *working_; }
    // The tab shown when the page opens next (process-wide).
    static Integer& LastTab();

    TVUXCategory* P1 = nullptr;
    TVUXGroupBox* GB0 = nullptr;
    TVUXRadioBox* RB1 = nullptr;
    TVUXRadioBox* RB2 = nullptr;
    TVUXPageControl* pcTabs = nullptr;
    TVUXPageControlPage* pcTab1 = nullptr;
    TVUXPageControlPage* pcTab2 = nullptr;
    TVUXPageControlPage* pcTab3 = nullptr;
    TVUXLabel* L3 = nullptr;
    TVUXSpinEdit* SD = nullptr;
    TVUXBevel* bvlFrame = nullptr;
    TVUXPanel* pnlInfoBar = nullptr;
    TVUXComboBox* cbMonitor = nullptr;
    TVUXComboBox* CB3 = nullptr;
    TVUXCheckBox* CB8 = nullptr;
    TVUXCheckBox* CB6 = nullptr;
    TVUXLabel* lbTemplate = nullptr;
    TVUXEdit* E1 = nullptr;
    TVUXEdit* E2 = nullptr;
    TVUXGroupBox* GB5 = nullptr;
    TVUXLabel* L5 = nullptr;
    TVUXComboBox* CB2 = nullptr;
    TVUXButton* btnBackground = nullptr;
    TVUXButton* btnFont1 = nullptr;
    TVUXButton* btnFont2 = nullptr;
    TVUXCheckBox* CB4 = nullptr;
    TVUXGroupBox* GB3 = nullptr;
    TVUXSlider* Transparentcy = nullptr;
    TVUXCheckBox* CB5 = nullptr;
    TVUXCheckBox* CB7 = nullptr;
    TVUXButton* B3 = nullptr;
    TVUXPopup* pmFont = nullptr;
    TMenuItem* M1 = nullptr;
    TMenuItem* M2 = nullptr;

private:
    void Build();
    TVUXCheckBox* AddCheck(TWinControl* parent, const char16_t* name, const TRect& r);
    TVUXComboBox* AddCombo(TWinControl* parent, const char16_t* name, const TRect& r);
    TVUXEdit* AddTemplateEdit(TWinControl* parent, const char16_t* name, const TRect& r);
    void FillItems(TVUXComboBox* box, const std::vector<UnicodeString>& items);
    void ApplyModeRules();
    void Layout();
    void TabResized(TObject* sender);
    void Resize() override;
    void UpdatePreview();
    void UpdateTransparencyCaption();
    void ShowLegend(TVUXEdit* edit);
    // The font of the line whose button opened the menu.
    TZOLVInfoBarFont& MenuFont();

    void Changed(TObject* sender);
    void ShowBarChanged(TObject* sender);
    void ModeClick(TObject* sender);
    void TemplateChanged(TObject* sender);
    void LegendClick(TObject* sender);
    void EditContextPopup(TObject* sender, TPoint mousePos, bool& handled);
    void FontButtonClick(TObject* sender);
    void FontClick(TObject* sender);
    void ColorClick(TObject* sender);
    void BackgroundClick(TObject* sender);
    void SliderChanged(TObject* sender);
    void TestClick(TObject* sender);

    TZOLVInfoBarPluginOptionsFrame* page_;
    std::unique_ptr<TZOLVInfoBarOptions> working_;
    bool loading_ = false;
};

class TZOLVInfoBarPluginOptionsFrame : public TZOLVCustomOptionsFrame {
    ZOLV_CLASS(TZOLVInfoBarPluginOptionsFrame, TZOLVCustomOptionsFrame)
public:
    explicit TZOLVInfoBarPluginOptionsFrame(TZOLVInfoBarPlugin* plugin);

    TZOLVInfoBarPlugin* Plugin() const { return plugin_; }
    TZOLVInfoBarOptionsFrame* Page() const { return static_cast<TZOLVInfoBarOptionsFrame*>(Form()); }
    // Tells the options dialog that the page changed.
    void PageModified();

protected:
    std::unique_ptr<TZOLVCustomOptionsFrameForm> CreateFrameForm(HWND parent) override;
    UnicodeString GetDisplayName() override;
    void NotificationCore(int32_t id) override;

private:
    TZOLVInfoBarPlugin* plugin_;
};

// A text of the language file ("Section\Key"), or the English text when it has none; with a part,
// that "|"-separated part of either.
UnicodeString InfoBarLang(IZOLVCore* core, const UnicodeString& key, const UnicodeString& english,
                          Integer part = -1);
