/*
 * Drives language files from text on disk to what a program sees: texts looked up by section and
 * key, captions and hints put into component trees, and a round of notifications after a change. A
 * fixture writes the files into a temporary directory, points LangFilePath at it, and the tests
 * load them through the process-wide LangFile() before asking for texts. Controls, listeners and
 * window procedures defined here record what reaches them, and events go to one shared log whose
 * order the tests compare. Loading also alters global state such as DefaultCodePage, so the
 * fixture saves and restores it around each test.
 */
#include "runtime/foundation/VUX.MUI.h"

#include "platform/rtl/Resources.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {

// Listeners, window procedures and forms append to the same log, because the tests check the order
// between these groups and not just within one. The fixture empties it before a test, and tests
// empty it again after steps that could have logged something.
std::vector<std::string> g_log; // notifications in the order they arrived

// Small stand-ins for the class library's controls, actions and menu items.
class TTestControl : public TComponent {
    ZOLV_CLASS(TTestControl, TComponent)
public:
    using TComponent::TComponent;
    // Plain public fields, so that a test can set and read them directly. Localization reaches
    // them through the published names Caption, Hint and Action declared further down.
    UnicodeString FCaption, FHint;
    TComponent* FAction = nullptr;
};

// Localizes itself: its children are not visited.
class TSelfLocalized : public TTestControl, public IVUXLocalizableComponent {
    ZOLV_CLASS(TSelfLocalized, TTestControl)
    ZOLV_INTERFACES(TTestControl, IVUXLocalizableComponent)
public:
    using TTestControl::TTestControl;
    // Records the path instead of translating. A test can then see both the number of calls and
    // the path handed over, for example Main.Own for a component Own applied under Main.
    void Localize(const UnicodeString& path) override { paths.push_back(path); }
    std::vector<UnicodeString> paths;
};

class TTestForm : public TTestControl, public IVUXLocalizableComponentRoot {
    ZOLV_CLASS(TTestForm, TTestControl)
    ZOLV_INTERFACES(TTestControl, IVUXLocalizableComponentRoot)
public:
    using TTestControl::TTestControl;
    // A root supplies the head of its components' paths: a form named Main answers Form.Main, so a
    // control Play on it has the path Form.Main.Play.
    UnicodeString GetLangSection() override { return u"Form." + Name(); }
};

// Logs under a name given by the test, so that two listeners can be told apart in the shared log.
class TTestListener : public TInterfacedObject, public IVUXLocalizationListener {
    ZOLV_CLASS(TTestListener, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IVUXLocalizationListener)
public:
    explicit TTestListener(std::string name) : name_(std::move(name)) {}
    void BeforeLangChange() override { g_log.push_back("before " + name_); }
    void AfterLangChange() override { g_log.push_back("after " + name_); }

private:
    std::string name_;
};

// Logs the title of the window that got the language message, which identifies the form in the
// log. Other messages go to the default procedure, without which the windows could not be created
// properly.
LRESULT FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LANGCHANGED) {
        // The size passed to GetWindowTextW includes the terminator, so titles of up to 31
        // characters fit; longer ones would be cut.
        WideChar title[32] = {};
        GetWindowTextW(h, title, 32);
        g_log.push_back("form " + rtl::Utf16ToUtf8(title));
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

class Localization : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        // Path and code page belong to the process. A language file with an ANSICP key changes the
        // code page on loading, so later tests would decode ANSI text differently if the old value
        // were not kept.
        savedPath_ = LangFilePath;
        savedCodePage_ = DefaultCodePage.load();
        dir_ = MakeTempDir("langs");
        // The separator at the end is needed because file names are appended to this path
        // directly, as the expected listing of language files shows.
        LangFilePath = rtl::Utf8ToUtf16(dir_.string()) + u"/";
    }
    void TearDown() override {
        LangFile()->Clear();
        // A test may have installed a function that refers to its own local window handles. It has
        // to go before the next test announces a change, or it would be called after those locals
        // are gone.
        LangSetScreenForms(nullptr);
        LangFilePath = savedPath_;
        DefaultCodePage = savedCodePage_;
    }
    void WriteLang(const std::string& name, const std::string& text) {
        // The three bytes in front are the UTF-8 byte order mark, which tells a reader that the
        // text after it is UTF-8.
        WriteFileBytes(dir_ / name, "\xEF\xBB\xBF" + text);
    }

    fs::path dir_;
    UnicodeString savedPath_;
    Cardinal savedCodePage_ = 0;
};

// A 16x16 icon (two colours, opaque) as the hexadecimal text a language file stores.
std::string FlagIconHex() {
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 16;
    // A negative height makes the bitmap top-down, so the first pixel in memory is the top left
    // one and the array can be filled in reading order.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<std::uint32_t*>(bits);
    // 128 pixels are 8 rows of 16, so the upper half gets the first colour and the lower half the
    // second. The leading FF in each value is the alpha byte, which makes the pixels opaque.
    for (int i = 0; i < 256; ++i)
        px[i] = i < 128 ? 0xFF0057B7u : 0xFFFFD700u;
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    ICONINFO ii{};
    ii.hbmColor = colour;
    ii.hbmMask = mask;
    TIcon icon;
    icon.SetHandle(CreateIconIndirect(&ii));
    // CreateIconIndirect copies both bitmaps, so the originals still belong to this function and
    // would leak if they were not deleted here.
    DeleteObject(colour);
    DeleteObject(mask);
    TMemoryStream ico;
    icon.SaveToStream(&ico);
    const UnicodeString hex = TVUXHexcode::Encode(&ico);
    // Hexadecimal digits are ASCII, so narrowing each UTF-16 unit to one char loses nothing.
    return std::string(hex.begin(), hex.end());
}

// One file serves several tests, with a key for each special case. The doubled backslash puts a
// literal backslash and n into the file, which a lookup turns into a line break; a bar separates
// the parts of a message. Stop.h and ActStop.h exist but are empty, ActStop has no caption key at
// all, and i[1] is left out on purpose. Changing an entry here can break expectations in more than
// one test.
const char kLang[] = "[File]\r\nName=Test\r\nAuthor=Someone\r\nLangId=7\r\nVersionId=3\r\nIcon=0102FF\r\n"
                     "ANSICP=1251\r\n"
                     "[MSG]\r\n1=One\r\n2=Line\\nbreak\r\n3=a|b|c\r\n10=Loudness\r\n"
                     "[Main]\r\nPlay=&Play\r\nPlay.h=Starts playing\r\nStop=Stop\\nnow\r\nStop.h=\r\n"
                     "Linked=From the button\r\nSep=Not a separator\r\nActPlay=Play it\r\nActPlay.h=Plays\r\n"
                     "ActStop.h=\r\nOwn=Own caption\r\nChild=never\r\ni[0]=First\r\ni[2]=Third\r\n"
                     "[Form.Dialog]\r\nOK=Fine\r\n";

} // namespace

// Each property reads and writes its field directly. The derived test classes declare no
// properties of their own, and still have their captions set by name, because they inherit these.
ZOLV_PUBLISHED(TTestControl, rtl::Prop(u"Caption", &TTestControl::FCaption, &TTestControl::FCaption),
               rtl::Prop(u"Hint", &TTestControl::FHint, &TTestControl::FHint),
               rtl::Prop(u"Action", &TTestControl::FAction, &TTestControl::FAction))
ZOLV_CLASS_IMPL(TSelfLocalized)
ZOLV_CLASS_IMPL(TTestForm)
ZOLV_CLASS_IMPL(TTestListener)

TEST_F(Localization, MessagesPartsAndLineBreaks) {
    WriteLang("test.lng", kLang);
    // A bare name is looked up under LangFilePath, unlike LangGetInfo below, which gets the full
    // path.
    LangFile()->LoadFromFile(u"test.lng");
    EXPECT_EQ(LangFile()->GetShortFileName(), u"test.lng");
    EXPECT_EQ(LangGetMsg(1), u"One");
    EXPECT_EQ(LangGetMsg(2), u"Line\r\nbreak");
    EXPECT_EQ(LangGetMsg(99), u"");
    // A message the language lacks that stands alone in a menu or caption has its English text;
    // the language's own text wins.
    EXPECT_EQ(LangGetMsg(5), u"None");
    // Message 17 is not in the file, so its built-in text is split. Parts count from zero: part 1
    // of a|b|c is b, and an index beyond the last part gives an empty text.
    EXPECT_EQ(LangGetMsgPart(17, 1), u"On");
    EXPECT_EQ(LangGetMsg(10), u"Loudness");
    EXPECT_EQ(LangGetMsgPart(3, 1), u"b");
    EXPECT_EQ(LangGetMsgPart(3, 5), u"");
    // A text without a bar is a single part, so index 0 returns the whole of it and index 1
    // nothing.
    EXPECT_EQ(LangExtractPart(u"whole", 0), u"whole");
    EXPECT_EQ(LangExtractPart(u"whole", 1), u"");
    EXPECT_EQ(LangGet(u"Main", u"Missing", u"dflt"), u"dflt");
    EXPECT_EQ(LangFile()->GetLangID(), 7);
    // The file's code page now decodes ANSI text.
    EXPECT_EQ(DefaultCodePage.load(), 1251u);
    // In code page 1251 the byte C0 is the Cyrillic capital letter A. The expected literal is that
    // letter, not the Latin A it resembles, so retyping it would make the check fail.
    EXPECT_EQ(WideFromAnsi(RawByteString("\xC0")), u"А");

    // The language's icon: a real one is loaded, bytes that are no icon and a missing key leave
    // it empty, and the rest of the information is read all the same.
    TVUXLocalizationInfo info;
    // The same record and icon go through all the calls below. Each call therefore has to replace
    // what the previous one left, including an icon that the new file does not have.
    TIcon icon;
    WriteLang("flag.lng", "[File]\r\nName=Flag\r\nIcon=" + FlagIconHex() + "\r\n");
    ASSERT_TRUE(LangGetInfo(rtl::Utf8ToUtf16((dir_ / "flag.lng").string()), info, &icon));
    EXPECT_EQ(info.Name, u"Flag");
    ASSERT_FALSE(icon.Empty());
    EXPECT_EQ(icon.Width(), 16);
    EXPECT_EQ(icon.Height(), 16);
    ASSERT_TRUE(LangGetInfo(rtl::Utf8ToUtf16((dir_ / "test.lng").string()), info, &icon));
    EXPECT_EQ(info.Name, u"Test");
    EXPECT_EQ(info.Author, u"Someone");
    EXPECT_EQ(info.LangID, 7);
    EXPECT_EQ(info.VersionID, 3);
    EXPECT_TRUE(icon.Empty());
    // Loads the real icon again so that the icon is not empty before the next call. Otherwise the
    // last check could not show that a file that does not exist clears it.
    ASSERT_TRUE(LangGetInfo(rtl::Utf8ToUtf16((dir_ / "flag.lng").string()), info, &icon));
    // A file that does not exist still counts as a success here: the call returns true with LangID
    // 0 and no icon.
    ASSERT_TRUE(LangGetInfo(rtl::Utf8ToUtf16((dir_ / "none.lng").string()), info, &icon));
    EXPECT_EQ(info.LangID, 0);
    EXPECT_TRUE(icon.Empty());
    // Removed so that the listing below holds just test.lng and the two files written next.
    fs::remove(dir_ / "flag.lng");

    WriteLang("other10.lng", "[File]\r\n");
    WriteLang("other9.lng", "[File]\r\n");
    WriteFileBytes(dir_ / "readme.txt", "x");
    TVUXStringList files;
    LangGetFiles(&files);
    const UnicodeString d = LangFilePath;
    // Full paths come back, one per line, without readme.txt because of its extension. Digits
    // compare as numbers: other9 stands before other10, where a plain text comparison would put
    // other10 first.
    EXPECT_EQ(files.GetText(), d + u"other9.lng\r\n" + d + u"other10.lng\r\n" + d + u"test.lng\r\n");
}

TEST_F(Localization, AppliesTextsToAComponentTree) {
    TTestForm form(nullptr);
    form.SetName(u"Main");
    auto* play = new TTestControl(&form);
    play->SetName(u"Play");
    auto* stop = new TTestControl(&form);
    stop->SetName(u"Stop");
    stop->FHint = u"old hint";
    auto* actPlay = new TAction(&form);
    actPlay->SetName(u"ActPlay");
    auto* actStop = new TAction(&form);
    actStop->SetName(u"ActStop");
    actStop->SetCaption(u"was");
    actStop->SetHint(u"kept");
    auto* linked = new TTestControl(&form);
    linked->SetName(u"Linked");
    linked->FCaption = u"from action";
    // The linked action is the source of this control's caption. The file does have a Linked key,
    // so the test would notice if it overwrote the text taken from the action.
    linked->FAction = actPlay;
    auto* sep = new TMenuItem(&form);
    sep->SetName(u"Sep");
    // A caption of a single dash makes a menu item a separator line. Translating it would turn the
    // line into an ordinary item, so its key in the file must be ignored.
    sep->SetCaption(u"-");
    auto* own = new TSelfLocalized(&form);
    own->SetName(u"Own");
    // Owned by the self-localizing component and not by the form, so a walk over the form's
    // components can reach it just by descending into that owner.
    auto* child = new TTestControl(own);
    child->SetName(u"Child");

    LangApplyTo(u"Main", &form); // an empty language file changes nothing
    EXPECT_EQ(play->FCaption, u"");

    WriteLang("test.lng", kLang);
    LangFile()->LoadFromFile(u"test.lng");
    LangApplyTo(u"Main", &form);
    EXPECT_EQ(play->FCaption, u"&Play");
    EXPECT_EQ(play->FHint, u"Starts playing");
    EXPECT_EQ(stop->FCaption, u"Stop\r\nnow");
    EXPECT_EQ(stop->FHint, u""); // the key exists, empty
    EXPECT_EQ(actPlay->Caption(), u"Play it");
    EXPECT_EQ(actPlay->Hint(), u"Plays");
    EXPECT_EQ(actStop->Caption(), u"");  // an action's caption follows its key, missing or not
    EXPECT_EQ(actStop->Hint(), u"kept"); // an empty hint keeps the old one
    EXPECT_EQ(linked->FCaption, u"from action");
    EXPECT_EQ(sep->Caption(), u"-");
    EXPECT_EQ(own->FCaption, u"Own caption");
    EXPECT_EQ(own->paths, std::vector<UnicodeString>{u"Main.Own"});
    EXPECT_EQ(child->FCaption, u""); // not visited

    // The path is built from the owners upwards and ends at the root, whose section is the head:
    // Form.Main, then Own, then Child.
    EXPECT_EQ(LangGetComponentPath(child), u"Form.Main.Own.Child");
    TTestControl loose(nullptr);
    loose.SetName(u"Loose");
    auto* inner = new TTestControl(&loose);
    // Without a root the topmost owner's name is the head. The inner control has no name and adds
    // nothing, not even a dot.
    EXPECT_EQ(LangGetComponentPath(inner), u"Loose");
    EXPECT_EQ(LangGetComponentPath(nullptr), u"");

    TStringList items;
    items.SetText(u"a\r\nb\r\nc\r\nd");
    // Items are matched by index through the keys i[0], i[1] and so on. Indexes 1 and 3 have no
    // key here, so b and d stay as they were.
    LangApplyToItems(u"Main", &items);
    EXPECT_EQ(items.GetText(), u"First\r\nb\r\nThird\r\nd\r\n");
}

TEST_F(Localization, ChangeNotifiesListenersAndEveryFormInOrder) {
    WNDCLASSW wc;
    wc.lpfnWndProc = &FormProc;
    wc.lpszClassName = u"ZolvLangTestForm";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND main = CreateWindowExW(0, u"ZolvLangTestForm", u"main", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
    HWND other = CreateWindowExW(0, u"ZolvLangTestForm", u"other", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(main && other);
    const HWND savedMain = Application->MainFormHandle();
    Application->SetMainFormHandle(main);
    // The main window is in this list and is also the application's main form, which is why it
    // shows up twice in the expected logs.
    LangSetScreenForms([&] { return std::vector<HWND>{main, other}; });

    // The test holds a reference to each listener, so both stay alive after they are removed from
    // the list further down.
    ComPtr<TTestListener> first(new TTestListener("first")), second(new TTestListener("second"));
    TVUXLocalization elsewhere; // listeners go to the process-wide object whichever is called
    elsewhere.ListenerAdd(first.Get());
    LangFile()->ListenerAdd(second.Get());
    WriteLang("test.lng", kLang);
    LangFile()->LoadFromFile(u"test.lng");
    // Listeners hear about the change before the forms and again after them, in the order they
    // were added both times, so the second round is not reversed.
    EXPECT_EQ(g_log, (std::vector<std::string>{"before first", "before second", "form main", "form main",
                                               "form other", "after first", "after second"}));

    g_log.clear();
    LangFile()->ListenerRemove(first.Get());
    LangFile()->ListenerRemove(second.Get());
    LangFile()->LoadFromFile(u"missing.lng"); // nothing loaded, nothing announced
    // Announces a change by hand. With the listeners removed, just the windows log, which also
    // shows that the failed load before it logged nothing.
    LangFile()->LangChanged();
    EXPECT_EQ(g_log, (std::vector<std::string>{"form main", "form main", "form other"}));

    // Put back before the windows are destroyed, so that the application does not keep the handle
    // of a window that is gone.
    Application->SetMainFormHandle(savedMain);
    DestroyWindow(main);
    DestroyWindow(other);
    UnregisterClassW(u"ZolvLangTestForm", nullptr);
}

// Without a list of its own the change reaches every form of the screen, topmost first.
TEST_F(Localization, ChangeReachesTheFormsOfTheScreen) {
    class LangForm : public TForm {
    public:
        using TForm::TForm;
        // Logs first and then passes the message on, so the form still handles it in its usual
        // way.
        void Dispatch(TMessage& m) override {
            if (m.Msg == WM_LANGCHANGED) g_log.push_back("form " + rtl::Utf16ToUtf8(Name()));
            TForm::Dispatch(m);
        }
    };
    auto first = rtl::Create<LangForm>(nullptr);
    auto second = rtl::Create<LangForm>(nullptr);
    auto unshown = rtl::Create<LangForm>(nullptr); // no window: nothing to tell
    first->SetName(u"first");
    second->SetName(u"second");
    unshown->SetName(u"unshown");
    first->Show();
    second->Show();
    first->Show(); // activated last: the screen's first form
    g_log.clear();
    LangFile()->LangChanged();
    EXPECT_EQ(g_log, (std::vector<std::string>{"form first", "form second"}));
}

namespace {
// A value starting with a star refers to another entry: *Play names a key in the same section, and
// *MSG->1 names a section and a key. Play itself has a plain value that differs from the language
// file's, to show which of the two wins.
const char kLinks[] = "[Main]\r\nPlay=x\r\nCopyPlay=*Play\r\nCopyMsg=*MSG->1\r\nCopyNone=*Nothing\r\n";
// The size leaves out the terminating zero of the literal, which is not part of the resource's
// text.
const rtl::ResourceEntry kLinkEntries[] = {
    {u"LANGLINKS", u"INI", reinterpret_cast<const unsigned char*>(kLinks), sizeof kLinks - 1}};
// Its constructor runs before the tests start, so the resource can be found by name and type when
// ExpandCrossLinks asks for it.
const rtl::ResourceRegistration kLinkRegistration(kLinkEntries, 1);
} // namespace

TEST_F(Localization, CrossLinksFillMissingKeys) {
    WriteLang("test.lng", kLang);
    LangFile()->LoadFromFile(u"test.lng");
    // Has to follow the load, since links are resolved against the texts of the current language.
    // A link whose target does not exist adds no key, rather than an empty one.
    LangFile()->ExpandCrossLinks(HInstance(), u"LANGLINKS", u"INI");
    EXPECT_EQ(LangGet(u"Main", u"Play"), u"&Play"); // present keys stay
    EXPECT_EQ(LangGet(u"Main", u"CopyPlay"), u"&Play");
    EXPECT_EQ(LangGet(u"Main", u"CopyMsg"), u"One");
    EXPECT_FALSE(LangFile()->ExistsKey(u"Main", u"CopyNone"));
}
