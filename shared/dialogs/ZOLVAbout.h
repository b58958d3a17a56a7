#pragma once
// The about dialog: version and build date over the dialog background, the names and links of
// the makers, the licence and the change history, and the scrolling credits banner that also
// names the author of every installed translation.
//
// Threading story: main thread only.

#include "runtime/controls/VUX.Forms.h"

class TTimer;
class TVUXButton;
class TVUXLabel;
class TVUXPanel;
class TZOLVAboutBanner;
class TZOLVBackground;

class TZOLVAboutForm : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVAboutForm, TVUXLocalizableForm)
public:
    explicit TZOLVAboutForm(TComponent* owner);
    ~TZOLVAboutForm() override;
    void LangChange() override;

    TZOLVBackground* Background = nullptr;
    TVUXLabel* lbVersionInfo = nullptr;
    TVUXLabel* lbBuildDate = nullptr;
    TVUXPanel* Main = nullptr;
    TVUXLabel* L1 = nullptr; // the support link's label
    TVUXLabel* L2 = nullptr;
    TVUXLabel* L3 = nullptr;
    TVUXLabel* L4 = nullptr;
    TVUXLabel* L5 = nullptr; // licence
    TVUXLabel* L6 = nullptr; // change history
    TVUXLabel* lbAuthor = nullptr;
    TVUXLabel* lbPromoter = nullptr;
    TVUXLabel* lbDesigner = nullptr;
    TVUXLabel* lbDesigner2 = nullptr;
    TVUXLabel* lbSupport = nullptr;
    TVUXLabel* lbWeb = nullptr;
    TVUXButton* B1 = nullptr;
    TTimer* Timer = nullptr;
    TZOLVAboutBanner* Banner = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"About"; }
    bool CanCloseByEscape() override { return true; }

private:
    void TimerTick(TObject* sender);
};

// The banner's text: the fixed credits, "Translations" with one line per language file of the
// language folder, and the closing words.
UnicodeString AboutCreditsText();

// Shows the dialog modally; does nothing while one is open.
void ShowAboutDialog();
// True while the dialog is shown.
bool AboutDialogIsOpen();
