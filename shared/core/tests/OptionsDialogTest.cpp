// The options dialog headless on the fake clock: the page registry and its protocol, the menu's
// order (plug-in pages after the plug-ins page, child runs sorted by name), OK and Cancel against
// the configuration's bytes on disk, the modification and close locks, and opening the dialog
// from the API.

#include "shared/core/ZOLVOptionsDialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/ControlMessages.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/tests/OptionsPageFixture.h"
#include "shared/core/tests/PathText.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace optionsdialogtest {
namespace fs = std::filesystem;
using coretest::U;

// The list is a function-local static, so built-in and plug-in pages add to one sequence and a
// test can compare order across both kinds. Entries read "<page>:<event>", such as "General:save"
// or "ext:create". It outlives each test, so a test that wants only the later steps clears it
// first.
std::vector<std::string>& Journal() {
    static std::vector<std::string> lines;
    return lines;
}

// A page that keeps one setting ([Test] <key>) and writes down what happens to it.
class TValuePage : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TValuePage, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TValuePage(TComponent* owner) : TZOLVOptionsDialogCustomFrameWindow(owner) {}
    // The caption is set here and not in the constructor because PageCaption is virtual: called
    // from TValuePage's constructor it would give "General" for every derived page too.
    void AfterConstruction() override {
        TZOLVOptionsDialogCustomFrameWindow::AfterConstruction();
        SetCaption(PageCaption());
    }
    // A derived page overrides this alone to become a different page, since its result is the menu
    // text, the key under [Test] and the prefix of its journal entries.
    virtual UnicodeString PageCaption() { return u"General"; }
    void LoadConfig() override {
        Journal().push_back(rtl::Utf16ToUtf8(Caption()) + ":load");
        value = GlobalConfig()->ReadString(u"Test", Caption(), UnicodeString());
        // Reports a change in the middle of a load, which the dialog must not take for an edit by
        // the user.
        if (modifyWhileLoading) Modified();
    }
    void SaveConfig() override {
        Journal().push_back(rtl::Utf16ToUtf8(Caption()) + ":save");
        GlobalConfig()->WriteString(u"Test", Caption(), value);
        // Asks the dialog to close while it is still inside its own save. The value is already
        // written to the configuration object at this point.
        if (closeOnSave) OptionsDialog()->Close();
    }
    void PrepareData() override { Journal().push_back(rtl::Utf16ToUtf8(Caption()) + ":prepare"); }
    UnicodeString value;
    // Both switches are static and shared by all classes derived from TValuePage, so they can be
    // set before the dialog creates a page. The fixture's SetUp turns them off again, which keeps
    // one test's setting out of the next.
    static inline bool modifyWhileLoading = false;
    static inline bool closeOnSave = false;
};

class TPage2 : public TValuePage {
    ZOLV_CLASS(TPage2, TValuePage)
public:
    using TValuePage::TValuePage;
    // "Page 2" and "Page 10" are a pair that tells sorting by number from sorting by character:
    // compared character by character, "Page 10" would come first.
    UnicodeString PageCaption() override { return u"Page 2"; }
};

class TPage10 : public TValuePage {
    ZOLV_CLASS(TPage10, TValuePage)
public:
    using TValuePage::TValuePage;
    UnicodeString PageCaption() override { return u"Page 10"; }
};

class TPluginsPage : public TValuePage {
    ZOLV_CLASS(TPluginsPage, TValuePage)
public:
    using TValuePage::TValuePage;
    UnicodeString PageCaption() override { return u"Plug-ins"; }
    // A fixed identifier takes the place of the one hashed from the class name, so the dialog can
    // find this page whatever its class is called.
    static Integer ClassFrameID(TClass) { return ZOLV_OPTIONS_PAGE_PLUGINS; }
};

class TLanguagePage : public TValuePage {
    ZOLV_CLASS(TLanguagePage, TValuePage)
public:
    using TValuePage::TValuePage;
    UnicodeString PageCaption() override { return u"Language"; }
    static Integer ClassFrameID(TClass) { return ZOLV_OPTIONS_PAGE_LANGUAGE; }
};

// Loads only when first shown.
class TLazyPage : public TValuePage {
    ZOLV_CLASS(TLazyPage, TValuePage)
public:
    using TValuePage::TValuePage;
    UnicodeString PageCaption() override { return u"Lazy"; }
    // Static, so the attribute can be read from the class without creating a page.
    static Integer ClassAttributes() { return ZOLV_OPTIONS_PAGE_LOAD_ON_SHOW; }
};

// A page as a plug-in gives it: its own window in the parent, its own name.
class TPluginPage : public TInterfacedObject, public IZOLVOptionsDialogFrame {
    ZOLV_CLASS(TPluginPage, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVOptionsDialogFrame)
public:
    // failCreate makes CreateFrame return no window and failName makes GetName fail; both are off
    // by default, which gives a page that works.
    explicit TPluginPage(std::string name, bool failCreate = false, bool failName = false)
        : name_(std::move(name)), failCreate_(failCreate), failName_(failName) {}
    // Covers a page released without DestroyFrame. After DestroyFrame the pointer is null and the
    // delete does nothing.
    ~TPluginPage() override { delete window_; }
    // On success Detach hands the string's reference to the caller, who must release it. On
    // failure the output is left untouched.
    HRESULT GetName(IZOLVString** name) override {
        if (failName_) return E_FAIL;
        *name = MakeStringAdapter(rtl::Utf8ToUtf16(name_)).Detach();
        return S_OK;
    }
    // The journal entry comes before the failure check, so a refused creation is recorded as well.
    HWND CreateFrame(HWND parent) override {
        Journal().push_back(name_ + ":create");
        if (failCreate_) return nullptr;
        // Made without an owner component, so the page itself must delete the window, in
        // DestroyFrame or in its destructor.
        window_ = rtl::New<TVUXContainer>(static_cast<TComponent*>(nullptr));
        window_->SetParentWindow(parent);
        window_->SetBounds(0, 0, 100, 100);
        return window_->Handle();
    }
    // Setting the pointer to null after the delete keeps the destructor from deleting the window a
    // second time, and lets CreateFrame be called again.
    void DestroyFrame() override {
        Journal().push_back(name_ + ":destroy");
        delete window_;
        window_ = nullptr;
    }
    // The notice is written as its plain number, so "ext:2" is notice 2 sent to the page named
    // "ext".
    void Notification(int32_t id) override { Journal().push_back(name_ + ":" + std::to_string(id)); }
    TVUXContainer* window_ = nullptr;

private:
    std::string name_;
    bool failCreate_, failName_;
};
ZOLV_CLASS_IMPL(TPluginPage)

// Counts the dialog's core messages.
class TCounter : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_CLASS(TCounter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    // Counts only and leaves the result parameter alone, so hooking the counter does not change a
    // message's outcome.
    void CoreMessage(uint32_t message, int32_t param1, void*, HRESULT&) override {
        if (message == evt::OptionsPagesChanged) ++pagesChanged;
        if (message == evt::OptionsPageModified) ++modified;
        // Configuration messages with another first parameter are not counted; the tests expect
        // one of these for each press of OK that saves.
        if (message == evt::ConfigChanged && param1 == 1) ++configChanged;
    }
    int pagesChanged = 0, modified = 0, configChanged = 0;
};
ZOLV_CLASS_IMPL(TCounter)

} // namespace optionsdialogtest

ZOLV_CLASS_IMPL(optionsdialogtest::TValuePage)
ZOLV_CLASS_IMPL(optionsdialogtest::TPage2)
ZOLV_CLASS_IMPL(optionsdialogtest::TPage10)
ZOLV_CLASS_IMPL(optionsdialogtest::TPluginsPage)
ZOLV_CLASS_IMPL(optionsdialogtest::TLanguagePage)
ZOLV_CLASS_IMPL(optionsdialogtest::TLazyPage)

namespace optionsdialogtest {

class OptionsDialogFixture : public optionspagetest::OptionsPageFixture {
protected:
    // The base fixture goes first, since Core() is used here. The journal and the two page
    // switches are static and may still hold what an earlier test left.
    void SetUp() override {
        OptionsPageFixture::SetUp();
        Journal().clear();
        TValuePage::modifyWhileLoading = false;
        TValuePage::closeOnSave = false;
        Core()->MessageDispatcher()->Hook(counter_.Get());
    }
    // The reverse order of SetUp: the counter is unhooked while the base fixture's core is still
    // up.
    void TearDown() override {
        Core()->MessageDispatcher()->Unhook(counter_.Get());
        OptionsPageFixture::TearDown();
    }
    // Gives the rows in menu order, which can differ from the order of registration. The dialog
    // must be open.
    std::vector<std::string> MenuTexts() {
        std::vector<std::string> r;
        for (Integer i = 0; i < OptionsDialog()->Menu->Count(); ++i)
            r.push_back(rtl::Utf16ToUtf8(OptionsDialog()->Menu->Item(i)->Text()));
        return r;
    }
    // The index is the place in the registry, not the menu row. The result is null for a plug-in's
    // page, which has no such frame object, and for a window of another class. T may be a base
    // class: Window<TValuePage>(1) also finds a TLanguagePage.
    template <class T> T* Window(Integer index) {
        auto* frame = dynamic_cast<TZOLVCustomOptionsDialogFrame*>(OptionsFrames()->GetFrame(index)->Frame());
        return frame ? dynamic_cast<T*>(frame->FrameWindow()) : nullptr;
    }

    ComPtr<TCounter> counter_ = rtl::New<TCounter>();
};

TEST_F(OptionsDialogFixture, TheRegistryIsACoreServiceAndTellsOfEveryChangeOnce) {
    ComPtr<IZOLVServiceOptionsDialog> service;
    ASSERT_EQ(Core()->QueryInterface(IZOLVServiceOptionsDialog::IID, reinterpret_cast<void**>(service.Out())),
              S_OK);
    EXPECT_EQ(service.Get(), static_cast<IZOLVServiceOptionsDialog*>(OptionsFrames()));

    ComPtr<TPluginPage> page = rtl::New<TPluginPage>("ext");
    ComPtr<TCounter> notAPage = rtl::New<TCounter>();
    EXPECT_EQ(Core()->RegisterExtension(IZOLVServiceOptionsDialog::IID,
                                        static_cast<IZOLVOptionsDialogFrame*>(page.Get())),
              S_OK);
    // An extension that is not a page is accepted with S_OK but not listed: the count stays at 1
    // and no change message goes out.
    EXPECT_EQ(Core()->RegisterExtension(IZOLVServiceOptionsDialog::IID,
                                        static_cast<IZOLVMessageHook*>(notAPage.Get())),
              S_OK);
    EXPECT_EQ(OptionsFrames()->GetCount(), 1);
    EXPECT_EQ(counter_->pagesChanged, 1);
    ComPtr<TPluginPage> stranger = rtl::New<TPluginPage>("stranger");
    OptionsFrames()->RemoveFrame(stranger.Get());
    // Removing a page that was never added changes nothing, so it sends no message either.
    EXPECT_EQ(counter_->pagesChanged, 1);
    // No window while the dialog is closed: notices do not reach the page.
    OptionsFrames()->SendNotify(ZOLV_OPTIONS_NOTIFY_LOAD);
    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(Core()->UnregisterExtension(IZOLVServiceOptionsDialog::IID,
                                          static_cast<IZOLVOptionsDialogFrame*>(page.Get())),
              S_OK);
    EXPECT_EQ(OptionsFrames()->GetCount(), 0);
    EXPECT_EQ(counter_->pagesChanged, 2);
    // The page is no longer registered and no dialog is open, yet the message is still sent.
    EXPECT_EQ(OptionsFrames()->FrameModified(page.Get()), S_OK);
    EXPECT_EQ(counter_->modified, 1);
}

TEST_F(OptionsDialogFixture, OpeningCreatesEachPageOnceLocalizedThenLoadedAndClosingDestroysThem) {
    ComPtr<TPluginPage> page = rtl::New<TPluginPage>("ext");
    OptionsFrames()->AddFrame(OptionsFrameClass<TPluginsPage>(), false);
    OptionsFrames()->AddFrame(page.Get());
    Open();
    // Creating gives 2 then 1; the form then loads every page once more and applies its language.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"Plug-ins:load", "ext:create", "ext:2", "ext:1",
                                                   "Plug-ins:load", "ext:1", "ext:2", "Plug-ins:prepare"}));
    EXPECT_TRUE(OptionsFrames()->Active());
    EXPECT_EQ(OptionsDialog()->ClientWidth(), 730) << "the client area, not the window";
    EXPECT_EQ(OptionsDialog()->ClientHeight(), 542);
    Journal().clear();
    OptionsDialog()->bCancel->Click();
    // Messages are pumped before the dialog is expected to be gone; the other tests that close it
    // keep the same order.
    PumpMessages();
    EXPECT_EQ(OptionsDialog(), nullptr);
    // Cancel causes no save entry, and the built-in page writes nothing when destroyed, so the
    // plug-in page's entry stands alone.
    EXPECT_EQ(Journal(), std::vector<std::string>{"ext:destroy"});
    EXPECT_FALSE(OptionsFrames()->Active());
    // Closing takes away the windows but not the registrations: the entry is still there, without
    // a handle.
    EXPECT_EQ(OptionsFrames()->GetFrame(0)->Handle(), nullptr);
}

TEST_F(OptionsDialogFixture, TheMenuKeepsTopLevelOrderSortsChildRunsAndPutsPluginPagesAfterThePluginsPage) {
    OptionsFrames()->AddFrame(OptionsFrameClass<TValuePage>(), false);
    OptionsFrames()->AddFrame(OptionsFrameClass<TPage10>(), true);
    OptionsFrames()->AddFrame(OptionsFrameClass<TPage2>(), true);
    OptionsFrames()->AddFrame(OptionsFrameClass<TPluginsPage>(), false);
    // Registered out of name order, with one page that cannot create its window and one that
    // cannot give its name.
    ComPtr<TPluginPage> zeta = rtl::New<TPluginPage>("Zeta"), alpha = rtl::New<TPluginPage>("Alpha"),
                        broken = rtl::New<TPluginPage>("broken", true),
                        nameless = rtl::New<TPluginPage>("x", false, true);
    for (TPluginPage* p : {zeta.Get(), alpha.Get(), broken.Get(), nameless.Get()})
        OptionsFrames()->AddFrame(p);
    OptionsFrames()->AddFrame(OptionsFrameClass<TLanguagePage>(), false);
    Open();
    // Nine pages are registered and eight rows appear, because "broken" has no window. The
    // nameless page is listed as "none" and sorted under that text, between Alpha and Zeta.
    // Language was registered after the plug-in pages and stays after them as a top-level row.
    EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"General", "Page 2", "Page 10", "Plug-ins", "Alpha",
                                                     "none", "Zeta", "Language"}));
    TZOLVOptionsMenu* menu = OptionsDialog()->Menu;
    // Plug-in pages get identifiers past the largest present, each its own.
    const Integer a = menu->FindFrameID(alpha.Get()), z = menu->FindFrameID(zeta.Get());
    EXPECT_NE(a, z);
    for (Integer i = 0; i < menu->Count(); ++i)
        if (menu->Item(i)->BuiltIn()) {
            // Compared with the smaller of the two plug-in identifiers, so the check holds for
            // both.
            EXPECT_LT(menu->Item(i)->FrameID(), std::min(a, z));
        }
    EXPECT_TRUE(menu->Item(4)->IsChild());
    EXPECT_FALSE(menu->Item(3)->IsChild());

    // Two more pages while the dialog is open: listed on the reload, identifiers distinct.
    ComPtr<TPluginPage> late1 = rtl::New<TPluginPage>("Late 1"), late2 = rtl::New<TPluginPage>("Late 2");
    OptionsFrames()->AddFrame(late1.Get());
    OptionsFrames()->AddFrame(late2.Get());
    // The eight rows become ten with no pumping in between, so the menu has been rebuilt by the
    // time AddFrame returns.
    EXPECT_EQ(menu->Count(), 10);
    EXPECT_NE(menu->FindFrameID(late1.Get()), menu->FindFrameID(late2.Get()));
    EXPECT_GE(menu->FindFrameID(late1.Get()), 0);

    // Without the plug-ins page the plug-in pages are not listed (and stay hidden).
    OptionsFrames()->RemoveFrame(OptionsFrames()->GetFrame(3)->Frame());
    // Registry index 3 was the plug-ins page, after General, Page 10 and Page 2. Its row and the
    // five plug-in rows go, which leaves four of the ten.
    EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"General", "Page 2", "Page 10", "Language"}));
    // The window still exists, or this call would have no object; it is only hidden.
    EXPECT_FALSE(alpha->window_->Visible());
}

TEST_F(OptionsDialogFixture, SelectingShowsOnlyThatPageAndTheDialogReopensOnTheLastOne) {
    OptionsFrames()->AddFrame(OptionsFrameClass<TValuePage>(), false);
    OptionsFrames()->AddFrame(OptionsFrameClass<TLanguagePage>(), false);
    OptionsFrames()->AddFrame(OptionsFrameClass<TLazyPage>(), false);
    Open(-1); // nothing remembered yet: the first page
    TZOLVOptionsMenu* menu = OptionsDialog()->Menu;
    EXPECT_EQ(menu->ItemIndex(), 0);
    // Both lookups ask for TValuePage; index 1 is the language page, found through its base class.
    EXPECT_TRUE(Window<TValuePage>(0)->Visible());
    EXPECT_FALSE(Window<TValuePage>(1)->Visible());
    EXPECT_EQ(OptionsDialog()->Background->Caption(), u"General");
    // The lazy page has not loaded yet; showing it loads it once.
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "Lazy:load"), 0);
    Word down = VK_DOWN;
    // SendMessageW returns only after the menu has handled the key, so two of them move the
    // selection from row 0 to row 2 without real keyboard input or focus.
    SendMessageW(menu->Handle(), WM_KEYDOWN, down, 0);
    SendMessageW(menu->Handle(), WM_KEYDOWN, down, 0);
    PumpMessages();
    EXPECT_EQ(menu->ItemIndex(), 2);
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "Lazy:load"), 1);
    EXPECT_EQ(OptionsDialog()->Background->Caption(), u"Lazy");
    // Down at the end stays.
    SendMessageW(menu->Handle(), WM_KEYDOWN, down, 0);
    EXPECT_EQ(menu->ItemIndex(), 2);
    OptionsDialog()->bLang->Click();
    // The language button selects by identifier, so the check does not depend on the row where
    // that page stands.
    EXPECT_EQ(menu->Selected()->FrameID(), ZOLV_OPTIONS_PAGE_LANGUAGE);
    OptionsDialog()->Close();
    PumpMessages();
    ASSERT_EQ(OptionsDialog(), nullptr);
    Open(-1);
    // The same call with -1 opened the first page at the start of this test; now it returns to the
    // page that was selected at closing.
    EXPECT_EQ(OptionsDialog()->Menu->Selected()->FrameID(), ZOLV_OPTIONS_PAGE_LANGUAGE);
    // An unknown identifier shows the first page.
    OptionsDialog()->ShowPage(12345);
    EXPECT_EQ(OptionsDialog()->Menu->ItemIndex(), 0);
}

TEST_F(OptionsDialogFixture, OkSavesWhatChangedAndCancelLeavesTheFileAsItWas) {
    GlobalConfig()->WriteString(u"Test", u"General", u"old");
    // The old value has to reach the disk before the bytes are taken, or there would be nothing to
    // compare the file with after Cancel.
    ASSERT_TRUE(GlobalConfig()->UpdateFile());
    const std::string before = IniBytes();
    OptionsFrames()->AddFrame(OptionsFrameClass<TValuePage>(), false);
    OptionsFrames()->AddFrame(OptionsFrameClass<TLazyPage>(), false);
    Open();
    auto* page = Window<TValuePage>(0);
    EXPECT_EQ(page->value, u"old");
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled());
    // Setting the field tells the dialog nothing; it is the Modified call that enables OK.
    page->value = u"new";
    page->Modified();
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());
    OptionsDialog()->bCancel->Click();
    PumpMessages();
    ASSERT_EQ(OptionsDialog(), nullptr);
    EXPECT_EQ(IniBytes(), before);

    Open();
    // Looked up again because closing destroyed the earlier window, and the old pointer with it.
    page = Window<TValuePage>(0);
    page->value = u"new";
    page->Modified();
    // Cleared after opening, so the list compared below holds only what OK caused.
    Journal().clear();
    OptionsDialog()->bOk->Click();
    // Saved, then reloaded; the lazy page was never shown, so it saves nothing.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"General:save", "General:load"}));
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled());
    EXPECT_EQ(counter_->configChanged, 1);
    EXPECT_NE(OptionsDialog(), nullptr);
    // A second reader opened on the same file shows what was written to disk, not what the global
    // configuration holds in memory.
    TVUXIniFile onDisk(GlobalConfig()->FileName());
    EXPECT_EQ(onDisk.ReadString(u"Test", u"General", u""), u"new");
    EXPECT_FALSE(onDisk.ExistsKey(u"Test", u"Lazy"));
    // OK stays disabled until the next change; then it saves again.
    OptionsDialog()->bOk->Click();
    // A click on the disabled button does nothing, so the count stays at 1.
    EXPECT_EQ(counter_->configChanged, 1);
    page->Modified();
    OptionsDialog()->bOk->Click();
    EXPECT_EQ(counter_->configChanged, 2);
    // The journal has not been cleared since before the first OK. Of three clicks, the first and
    // the third saved.
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "General:save"), 2);
}

TEST_F(OptionsDialogFixture, ChangesWhileLoadingDoNotEnableOkAndClosingDuringASaveIsRefused) {
    // Must be set before opening, since the pages load while the dialog opens.
    TValuePage::modifyWhileLoading = true;
    OptionsFrames()->AddFrame(OptionsFrameClass<TValuePage>(), false);
    Open();
    EXPECT_EQ(counter_->modified, 0);
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled());
    // The save reloads the page, which "modifies" it again: still not counted.
    OptionsDialog()->SaveChanges();
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled());
    // A page-modified message while the form holds its lock does not enable OK either.
    OptionsDialog()->LockModify(true);
    // No page is named here; the lock alone decides whether the message enables OK, as the same
    // call after unlocking shows.
    OptionsFrames()->FrameModified(nullptr);
    EXPECT_FALSE(OptionsDialog()->bOk->Enabled());
    OptionsDialog()->LockModify(false);
    OptionsFrames()->FrameModified(nullptr);
    EXPECT_TRUE(OptionsDialog()->bOk->Enabled());

    // A page that closes the dialog from its save is refused: the dialog stays.
    TValuePage::closeOnSave = true;
    // OK is enabled by the message just above, so this click does run the page's save and with it
    // the Close call inside.
    OptionsDialog()->bOk->Click();
    PumpMessages();
    TValuePage::closeOnSave = false;
    ASSERT_NE(OptionsDialog(), nullptr);
    // The refusal lasts only as long as the save: the same call now closes the dialog.
    OptionsDialog()->Close();
    PumpMessages();
    EXPECT_EQ(OptionsDialog(), nullptr);
}

TEST_F(OptionsDialogFixture, EscapeClosesTheDialog) {
    OptionsFrames()->AddFrame(OptionsFrameClass<TValuePage>(), false);
    Open();
    // Sends the form the message that the VCL uses for dialog keys, so no control needs the focus.
    OptionsDialog()->Perform(CM_DIALOGKEY, VK_ESCAPE, 0);
    PumpMessages();
    EXPECT_EQ(OptionsDialog(), nullptr);
}

TEST_F(OptionsDialogFixture, FrameShowOpensOnlyWhenForcedAndSwitchesAnOpenDialog) {
    ComPtr<TPluginPage> page = rtl::New<TPluginPage>("Ext");
    OptionsFrames()->AddFrame(OptionsFrameClass<TValuePage>(), false);
    OptionsFrames()->AddFrame(OptionsFrameClass<TPluginsPage>(), false);
    OptionsFrames()->AddFrame(page.Get());
    // The answer is S_OK even though nothing opens, so the caller cannot tell from the result
    // whether the page is shown.
    EXPECT_EQ(OptionsFrames()->FrameShow(page.Get(), 0), S_OK);
    EXPECT_EQ(OptionsDialog(), nullptr);
    EXPECT_EQ(OptionsFrames()->FrameShow(page.Get(), 1), S_OK);
    ASSERT_NE(OptionsDialog(), nullptr);
    EXPECT_EQ(OptionsDialog()->Menu->Selected()->Frame(), page.Get());
    EXPECT_TRUE(page->window_->Visible());
    OptionsDialog()->Menu->SetItemIndex(0);
    EXPECT_FALSE(page->window_->Visible());
    // The same unforced call that opened nothing before now switches pages, because the dialog is
    // already open.
    EXPECT_EQ(OptionsFrames()->FrameShow(page.Get(), 0), S_OK);
    EXPECT_EQ(OptionsDialog()->Menu->Selected()->Frame(), page.Get());
}

TEST(OptionsDialogRegistry, AnswersNilBeforeItExistsAndPageIdentifiersFollowTheClassName) {
    // This test has no fixture, so it first removes any registry an earlier test may have left.
    // Without one, asking for the registry throws instead of returning null.
    OptionsDialogFinalize();
    EXPECT_THROW(OptionsFrames(), Exception);
    EXPECT_EQ(OptionsFrameClass<TLanguagePage>().FrameID, 1);
    EXPECT_EQ(OptionsFrameClass<TPluginsPage>().FrameID, 2);
    const UnicodeString name = vuxUpperCase(TPage2::ClassId()->ClassName());
    // A class without a fixed identifier gets the hash of its upper-case class name, so renaming
    // the class changes the identifier.
    EXPECT_EQ(OptionsFrameClass<TPage2>().FrameID, static_cast<Integer>(ElfHash(name, true)));
    EXPECT_NE(OptionsFrameClass<TPage2>().FrameID, OptionsFrameClass<TPage10>().FrameID);
    EXPECT_EQ(OptionsFrameClass<TLazyPage>().Attributes, ZOLV_OPTIONS_PAGE_LOAD_ON_SHOW);
}

} // namespace optionsdialogtest
