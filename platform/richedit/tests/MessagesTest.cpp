// The messages the text services answer (text, selection, rows, positions, search, word breaks),
// the ones they leave to the host, the library's exports, aggregation and the text object model.

#include "platform/richedit/tests/TestHost.h"

#include "platform/win/Modules.h"

using namespace retest;

TEST(RichEditMessages, TextAndLineEnds) {
    Host h;
    Engine e(h);
    e.SetText(u"a\r\nb\nc");
    EXPECT_EQ(e.Text(), u"a\rb\rc");
    EXPECT_EQ(e.Send(WM_GETTEXTLENGTH), 7);
    WCHAR buf[16] = {};
    EXPECT_EQ(e.Send(WM_GETTEXT, 16, LPARAM(buf)), 7);
    EXPECT_EQ(std::u16string(buf), u"a\r\nb\r\nc");
    EXPECT_EQ(e.Send(WM_GETTEXT, 4, LPARAM(buf)), 3); // cut to the buffer, with its zero
    EXPECT_EQ(std::u16string(buf), u"a\r\n");
    GETTEXTLENGTHEX gl{GTL_NUMCHARS, CP_UNICODE_RE};
    EXPECT_EQ(e.Send(EM_GETTEXTLENGTHEX, WPARAM(&gl)), 5);
    GETTEXTEX gt{sizeof buf, GT_SELECTION | GT_USECRLF, CP_UNICODE_RE, nullptr, nullptr};
    e.Select(0, 3);
    EXPECT_EQ(e.Send(EM_GETTEXTEX, WPARAM(&gt), LPARAM(buf)), 4);
    EXPECT_EQ(std::u16string(buf), u"a\r\nb");
    TEXTRANGEW tr{{2, -1}, buf};
    EXPECT_EQ(e.Send(EM_GETTEXTRANGE, 0, LPARAM(&tr)), 3);
    EXPECT_EQ(std::u16string(buf), u"b\rc");
    EXPECT_EQ(e.Send(EM_GETSELTEXT, 0, LPARAM(buf)), 3);
    EXPECT_EQ(std::u16string(buf), u"a\rb");
    // A single-line engine keeps what comes before the first line end.
    h.props &= ~TXTBIT_MULTILINE;
    e.ts()->OnTxPropertyBitsChange(TXTBIT_MULTILINE, 0);
    e.SetText(u"first\r\nsecond");
    EXPECT_EQ(e.Text(), u"first");
}

TEST(RichEditMessages, Selection) {
    Host h;
    Engine e(h);
    e.SetText(u"0123456789");
    e.Send(EM_SETSEL, 2, -1);
    DWORD a = 0, b = 0;
    EXPECT_EQ(DWORD(e.Send(EM_GETSEL, WPARAM(&a), LPARAM(&b))), DWORD(MAKELPARAM(2, 10)));
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 10u);
    e.Select(0, -1);
    EXPECT_EQ(e.Selection().cpMax, 10);
    e.Select(-1, 0); // deselects, keeping the caret
    EXPECT_EQ(e.Selection().cpMin, 10);
    EXPECT_EQ(e.Selection().cpMax, 10);
    e.Select(7, 3); // the active end at 3
    EXPECT_EQ(e.Selection().cpMin, 3);
    EXPECT_EQ(e.Selection().cpMax, 7);
    EXPECT_EQ(e.Send(EM_SELECTIONTYPE), SEL_TEXT | SEL_MULTICHAR);
    e.Select(50, 60);
    EXPECT_EQ(e.Selection().cpMin, 10);
}

TEST(RichEditMessages, UnhandledMessagesAreLeftToTheHost) {
    Host h;
    Engine e(h);
    for (UINT msg : {UINT(WM_USER + 999), EM_STREAMIN, UINT(WM_NCHITTEST), EM_SETRECT}) {
        HRESULT hr = S_OK;
        EXPECT_EQ(e.Send(msg, 1, 2, &hr), 0);
        EXPECT_EQ(hr, S_FALSE);
    }
    HRESULT hr = S_FALSE;
    e.Send(EM_GETLINECOUNT, 0, 0, &hr);
    EXPECT_EQ(hr, S_OK);
}

TEST(RichEditMessages, WrapModifyLimitAndOptions) {
    Host h;
    h.client = {0, 0, TextWidth(u"Hello "), 100};
    Engine e(h);
    e.SetText(u"Hello world");
    // Wrapping: at the view, never for a target device of 1, at a target width in twips, and
    // not at all once the host's word wrap is off.
    struct Case {
        LPARAM target;
        DWORD wrap;
        LRESULT rows;
    } cases[] = {
        {0, TXTBIT_WORDWRAP, 2},
        {1, TXTBIT_WORDWRAP, 1},
        {400 * 15, TXTBIT_WORDWRAP, 1},
        {4 * 15, TXTBIT_WORDWRAP, 11}, // a character a row
        {0, 0, 1},
        {0, TXTBIT_WORDWRAP, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(e.Send(EM_SETTARGETDEVICE, 0, c.target), 1);
        h.props = (h.props & ~TXTBIT_WORDWRAP) | c.wrap;
        e.ts()->OnTxPropertyBitsChange(TXTBIT_WORDWRAP, c.wrap);
        EXPECT_EQ(e.Send(EM_GETLINECOUNT), c.rows);
    }
    // A new text is unmodified; an edit modifies it until the flag is cleared.
    EXPECT_EQ(e.Send(EM_GETMODIFY), 0);
    e.Select(11, 11);
    Type(e, u"!");
    EXPECT_NE(e.Send(EM_GETMODIFY), 0);
    e.Send(EM_SETMODIFY, 0);
    EXPECT_EQ(e.Send(EM_GETMODIFY), 0);
    // A limit of 0 is 64K characters.
    e.Send(EM_LIMITTEXT, 0);
    EXPECT_EQ(e.Send(EM_GETLIMITTEXT), 65536);
    e.Send(EM_LIMITTEXT, 100);
    EXPECT_EQ(e.Send(EM_GETLIMITTEXT), 100);
    // Options by each operation; read-only ones refuse typing, and EM_SETREADONLY is the same bit.
    EXPECT_EQ(e.Send(EM_SETOPTIONS, ECOOP_OR, ECO_READONLY) & ECO_READONLY, LRESULT(ECO_READONLY));
    Type(e, u"x");
    EXPECT_EQ(e.Text(), u"Hello world!");
    // The host's properties do not hide the selection: the options say so.
    EXPECT_EQ(e.Send(EM_SETOPTIONS, ECOOP_XOR, ECO_READONLY) & (ECO_READONLY | ECO_NOHIDESEL),
              LRESULT(ECO_NOHIDESEL));
    Type(e, u"x");
    EXPECT_EQ(e.Text(), u"Hello world!x");
    EXPECT_EQ(e.Send(EM_SETOPTIONS, ECOOP_AND, ~LPARAM(ECO_NOHIDESEL)) & ECO_NOHIDESEL, 0);
    EXPECT_EQ(e.Send(EM_SETOPTIONS, ECOOP_SET, ECO_AUTOWORDSELECTION), LRESULT(ECO_AUTOWORDSELECTION));
    EXPECT_EQ(e.Send(EM_SETREADONLY, 1), 1);
    EXPECT_EQ(e.Send(EM_GETOPTIONS), LRESULT(ECO_AUTOWORDSELECTION | ECO_READONLY));
}

TEST(RichEditMessages, FindText) {
    Host h;
    Engine e(h);
    e.SetText(u"Hello hello HELLO helloworld\r歌词歌词");
    struct Case {
        WPARAM flags;
        CHARRANGE range;
        const char16_t* what;
        LONG found;
    } cases[] = {
        {FR_DOWN, {0, -1}, u"hello", 0},
        {FR_DOWN | FR_MATCHCASE, {0, -1}, u"hello", 6},
        {FR_DOWN | FR_MATCHCASE, {7, -1}, u"hello", 18},
        {FR_DOWN | FR_MATCHCASE | FR_WHOLEWORD, {7, -1}, u"hello", -1},
        {FR_DOWN | FR_WHOLEWORD, {1, -1}, u"hello", 6},
        {FR_DOWN, {0, 4}, u"hello", -1}, // does not fit the range
        {0, {28, 0}, u"hello", 18},
        {FR_WHOLEWORD, {28, 0}, u"hello", 12},
        {FR_WHOLEWORD | FR_MATCHCASE, {28, 0}, u"hello", 6},
        {0, {10, 0}, u"hello", 0}, // upwards a match must end before cpMin
        {FR_DOWN, {0, -1}, u"world\n歌", 23},
        {FR_DOWN, {31, -1}, u"词", 32},
        {FR_DOWN, {0, -1}, u"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        FINDTEXTEXW ft{c.range, c.what, {-1, -1}};
        EXPECT_EQ(e.Send(EM_FINDTEXTEXW, c.flags, LPARAM(&ft)), c.found);
        if (c.found >= 0) {
            EXPECT_EQ(ft.chrgText.cpMin, c.found);
            EXPECT_EQ(ft.chrgText.cpMax, c.found + LONG(std::u16string_view(c.what).size()));
        }
    }
}

TEST(RichEditMessages, WordBreaks) {
    Host h;
    Engine e(h);
    e.SetText(u"one  two,three 世界 ok\rnext");
    struct Case {
        WPARAM code;
        LONG from, to;
    } cases[] = {
        {WB_MOVEWORDRIGHT, 0, 5},   {WB_MOVEWORDRIGHT, 5, 8},   {WB_MOVEWORDRIGHT, 8, 9},
        {WB_MOVEWORDRIGHT, 9, 15},  {WB_MOVEWORDRIGHT, 20, 21}, // the paragraph's end, then the next
        {WB_MOVEWORDRIGHT, 21, 25}, {WB_MOVEWORDLEFT, 8, 5},    {WB_MOVEWORDLEFT, 5, 0},
        {WB_MOVEWORDLEFT, 21, 20},  {WB_MOVEWORDLEFT, 20, 18},  {WB_RIGHTBREAK, 0, 3},
        {WB_LEFTBREAK, 5, 3},       {WB_ISDELIMITER, 3, 1},     {WB_ISDELIMITER, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(e.Send(EM_FINDWORDBREAK, c.code, c.from), c.to);
    }
    // ICU finds the boundary between the two ideographic words or after both; either is a word
    // start within the CJK run.
    const LONG cjk = LONG(e.Send(EM_FINDWORDBREAK, WB_MOVEWORDRIGHT, 15));
    EXPECT_TRUE(cjk == 16 || cjk == 18);
}

TEST(RichEditMessages, PositionsAndPoints) {
    Host h;
    h.client = {10, 20, 200, 400};
    h.inset = {2540, 0, 0, 0}; // an inch: 96 pixels
    Engine e(h);
    e.SetText(u"ab\rcd");
    POINTL pt{};
    e.Send(EM_POSFROMCHAR, WPARAM(&pt), 3);
    const int rowH = OracleLayout(u"ab", -1).Height();
    EXPECT_EQ(pt.x, 10 + 96);
    EXPECT_EQ(pt.y, 20 + rowH);
    POINTL at{10 + 96 + TextWidth(u"c") + 1, 20 + rowH + 2};
    EXPECT_EQ(e.Send(EM_CHARFROMPOS, 0, LPARAM(&at)), 4);
    RECT r{};
    e.Send(EM_GETRECT, 0, LPARAM(&r));
    EXPECT_EQ(r, (RECT{106, 20, 200, 400}));
    // The row of the selection's start for -1.
    e.Select(4, 4);
    EXPECT_EQ(e.Send(EM_LINEFROMCHAR, WPARAM(-1)), 1);
    EXPECT_EQ(e.Send(EM_LINEINDEX, WPARAM(-1)), 3);
}

TEST(RichEditMessages, TheLibraryAnswersByThePlatformsName) {
    for (const char16_t* name : {u"msftedit.dll", u"MSFTEDIT", u"riched20.dll"}) {
        HMODULE m = LoadLibraryW(name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "CreateTextServices")),
                  reinterpret_cast<void*>(&CreateTextServices));
        auto* iid = reinterpret_cast<const TGUID*>(GetProcAddress(m, "IID_ITextServices"));
        ASSERT_NE(iid, nullptr);
        EXPECT_EQ(*iid, ITextServices::IID);
        EXPECT_NE(GetProcAddress(m, "IID_ITextHost"), nullptr);
        EXPECT_TRUE(FreeLibrary(m));
    }
}

TEST(RichEditMessages, AggregatedServicesAnswerThroughTheirOuterObject) {
    struct Outer : IUnknown {
        int queries = 0, refs = 1;
        IUnknown* inner = nullptr;
        HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
            ++queries;
            if (iid == IUnknown::IID) {
                *obj = this;
                return S_OK;
            }
            return inner->QueryInterface(iid, obj);
        }
        Integer AddRef() noexcept override { return ++refs; }
        Integer Release() noexcept override { return --refs; }
    } outer;
    Host h;
    IUnknown* inner = nullptr;
    ASSERT_EQ(CreateTextServices(&outer, &h, &inner), S_OK);
    outer.inner = inner;
    ITextServices* ts = nullptr;
    ASSERT_EQ(inner->QueryInterface(ITextServices::IID, reinterpret_cast<void**>(&ts)), S_OK);
    EXPECT_EQ(outer.refs, 2); // the interface counts on the outer object
    void* doc = nullptr;
    ASSERT_EQ(ts->QueryInterface(ITextDocument::IID, &doc), S_OK);
    EXPECT_EQ(outer.queries, 1);
    ts->Release();
    static_cast<ITextDocument*>(doc)->Release();
    EXPECT_EQ(outer.refs, 1);
    EXPECT_EQ(inner->Release(), 0);
    EXPECT_EQ(CreateTextServices(nullptr, nullptr, &inner), E_INVALIDARG);
}

TEST(RichEditTom, RangesFollowEdits) {
    Host h;
    Engine e(h);
    e.SetText(u"Hello world");
    auto world = e.Range(6, 11);
    auto caret = e.Range(11, 11);
    e.Select(0, 0);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"Big "));
    BSTR t = nullptr;
    ASSERT_EQ(world->GetText(&t), S_OK);
    EXPECT_EQ(com::BstrText(t), u"world");
    SysFreeString(t);
    LONG a = 0, b = 0;
    caret->GetStart(&a);
    EXPECT_EQ(a, 15);
    // Text replaced inside the range: the range spans what is there now.
    e.Select(11, 13);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"OR"));
    world->GetStart(&a);
    world->GetEnd(&b);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 15);
    // SetText: the range covers the new text; the story has its final paragraph end.
    BSTR planet = SysAllocString(u"planet\rtwo");
    ASSERT_EQ(world->SetText(planet), S_OK);
    SysFreeString(planet);
    world->GetEnd(&b);
    EXPECT_EQ(b, 20);
    EXPECT_EQ(e.Text(), u"Big Hello planet\rtwo");
    LONG len = 0;
    world->GetStoryLength(&len);
    EXPECT_EQ(len, 21);
    // Moves by units.
    auto r = e.Range(0, 0);
    LONG moved = 0;
    ASSERT_EQ(r->Move(tomWord, 2, &moved), S_OK);
    r->GetStart(&a);
    EXPECT_EQ(a, 10);
    ASSERT_EQ(r->MoveEnd(tomParagraph, 1, &moved), S_OK);
    r->GetEnd(&b);
    EXPECT_EQ(b, 17);
    ASSERT_EQ(r->Expand(tomStory, nullptr), S_OK);
    r->GetEnd(&b);
    EXPECT_EQ(b, 20);
    // Released services leave their ranges answering that they are.
    ComPtr<ITextRange> kept = e.Range(0, 3);
    {
        Host h2;
        Engine e2(h2);
        e2.SetText(u"gone");
        kept = e2.Range(0, 2);
    }
    EXPECT_EQ(kept->GetStart(&a), CO_E_RELEASED);
    EXPECT_EQ(kept->GetText(&t), CO_E_RELEASED);
}

TEST(RichEditTom, PointsNeedTheRowInViewUnlessAllowedOff) {
    // The client is one and a half rows high: a row further down is scrolled into view first.
    const int rowH = OracleLayout(u"row", -1).Height();
    Host h;
    h.client = {0, 0, 200, rowH * 3 / 2};
    Engine e(h);
    e.SetText(u"row0\rrow1\rrow2\rrow3\rrow4");
    ASSERT_EQ(e.ts()->OnTxInPlaceActivate(&h.client), S_OK);
    auto r = e.Range(20, 21);
    LONG x = 0, y = 0;
    EXPECT_EQ(r->GetPoint(tomStart | TA_TOP | tomClientCoord, &x, &y), S_FALSE);
    EXPECT_EQ(r->GetPoint(tomStart | TA_TOP | tomClientCoord | tomAllowOffClient, &x, &y), S_OK);
    EXPECT_EQ(y, 4 * rowH);
    ASSERT_EQ(r->ScrollIntoView(tomStart), S_OK);
    LONG top = 0, bottom = 0;
    ASSERT_EQ(r->GetPoint(tomStart | TA_TOP | tomClientCoord, &x, &top), S_OK);
    ASSERT_EQ(r->GetPoint(tomStart | TA_BOTTOM | tomClientCoord, &x, &bottom), S_OK);
    EXPECT_EQ(bottom - top, rowH);
    EXPECT_EQ(bottom, h.client.bottom); // scrolled the least that shows it
    LONG pos = 0;
    ASSERT_EQ(e.ts()->TxGetVScroll(nullptr, nullptr, &pos, nullptr, nullptr), S_OK);
    EXPECT_EQ(pos, 5 * rowH - h.client.bottom);
    // Back to the start.
    ASSERT_EQ(e.Range(0, 1)->ScrollIntoView(tomStart), S_OK);
    ASSERT_EQ(e.ts()->TxGetVScroll(nullptr, nullptr, &pos, nullptr, nullptr), S_OK);
    EXPECT_EQ(pos, 0);
}

TEST(RichEditTom, FontsOfRanges) {
    Host h;
    Engine e(h);
    e.SetText(u"[00:01.00]abc");
    CHARFORMAT2W hidden{};
    hidden.cbSize = sizeof hidden;
    hidden.dwMask = CFM_HIDDEN;
    hidden.dwEffects = CFE_HIDDEN;
    ASSERT_TRUE(e.FormatRange(0, 13, hidden));
    auto tag = e.Range(0, 10);
    ComPtr<ITextFont> font;
    ASSERT_EQ(tag->GetFont(font.Out()), S_OK);
    LONG v = 0;
    font->GetHidden(&v);
    EXPECT_EQ(v, tomTrue);
    ASSERT_EQ(font->SetHidden(tomFalse), S_OK);
    ASSERT_EQ(font->SetForeColor(LONG(RGB(128, 0, 0))), S_OK);
    font->GetForeColor(&v);
    EXPECT_EQ(v, LONG(RGB(128, 0, 0)));
    // The rest keeps its format: over the whole text the values differ.
    ComPtr<ITextFont> all;
    ASSERT_EQ(e.Range(0, 13)->GetFont(all.Out()), S_OK);
    all->GetHidden(&v);
    EXPECT_EQ(v, tomUndefined);
    all->GetForeColor(&v);
    EXPECT_EQ(v, tomUndefined);
    float size = 0;
    all->GetSize(&size);
    EXPECT_FLOAT_EQ(size, 10.5f);
    // A duplicate holds values; setting it on another range applies them.
    ComPtr<ITextFont> copy;
    ASSERT_EQ(font->GetDuplicate(copy.Out()), S_OK);
    ComPtr<ITextRange> abc = e.Range(10, 13);
    ASSERT_EQ(abc->SetFont(copy.Get()), S_OK);
    ComPtr<ITextFont> now;
    ASSERT_EQ(e.Range(0, 13)->GetFont(now.Out()), S_OK);
    now->GetHidden(&v);
    EXPECT_EQ(v, tomFalse);
    BSTR name = nullptr;
    ASSERT_EQ(now->GetName(&name), S_OK);
    EXPECT_EQ(com::BstrText(name), u"DejaVu Sans");
    SysFreeString(name);
    // The selection's font on an insertion point is what typing there gives.
    ComPtr<ITextSelection> sel;
    ASSERT_EQ(e.doc()->GetSelection(sel.Out()), S_OK);
    ASSERT_EQ(sel->SetRange(13, 13), S_OK);
    ComPtr<ITextFont> ip;
    ASSERT_EQ(sel->GetFont(ip.Out()), S_OK);
    ASSERT_EQ(ip->SetBold(tomTrue), S_OK);
    BSTR typed = SysAllocString(u"d");
    ASSERT_EQ(sel->TypeText(typed), S_OK);
    SysFreeString(typed);
    ComPtr<ITextFont> d;
    ASSERT_EQ(e.Range(13, 14)->GetFont(d.Out()), S_OK);
    d->GetBold(&v);
    EXPECT_EQ(v, tomTrue);
}

TEST(RichEditTom, TheOleInterfaceGivesTheDocument) {
    Host h;
    Engine e(h);
    IUnknown* unk = nullptr;
    ASSERT_EQ(e.Send(EM_GETOLEINTERFACE, 0, LPARAM(&unk)), 1);
    ASSERT_NE(unk, nullptr);
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Attach(unk);
    EXPECT_TRUE(held.As<ITextDocument>());
    EXPECT_FALSE(held.As<ITextRange>());
}
