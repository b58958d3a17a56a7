// The tree view headless: inserting at every place with item data, walking with every relation,
// selections the parent refuses or allows, Left and Right collapsing and expanding, typed search,
// callback texts, deleting, scrolling, and its picture (selection, buttons, lines, images) on
// pixel regions of the headless screen.

#include "platform/comctl/tests/ComCtlFixture.h"

#include "platform/gdi/SysColors.h"
#include "platform/win/WinScroll.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Drives a tree control on a headless screen and checks the notices its parent receives, its
// replies to messages and the pixels it draws. The fixture subclasses the parent window, so a
// notification from the tree, custom draw aside, becomes a Notice that is logged and then answered
// by answer_, or by 0 when that is empty. Tests steer the control through answer_ and dispInfo_,
// and clear log_ before a step whose notices they compare. Make has to run before the other
// helpers, since they and the hook go by tree_.
struct Notice {
    UINT code;
    UINT action;
    HTREEITEM oldItem, newItem;
};

class Tree : public comctl_test::Headless {
protected:
    void SetUp() override {
        // The base set-up comes first because the hook needs an existing parent_. The subclass
        // carries this fixture's pointer as its reference data.
        Headless::SetUp();
        ASSERT_TRUE(SetWindowSubclass(parent_, &Tree::ParentHook, 1, reinterpret_cast<DWORD_PTR>(this)));
    }
    void TearDown() override {
        // Unhooked before the base tears down, so no message sent during that teardown reaches the
        // hook.
        RemoveWindowSubclass(parent_, &Tree::ParentHook, 1);
        Headless::TearDown();
    }

    // Gets the fixture back from the reference data and passes on whatever is not a notification
    // from its tree. The value returned here is the answer the control sees, so a nonzero one
    // refuses a selection change or an expansion.
    static LRESULT ParentHook(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
        auto* t = reinterpret_cast<Tree*>(self);
        if (msg != WM_NOTIFY) return DefSubclassProc(h, msg, wp, lp);
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        // While Make is still creating the control tree_ is null, so notices sent during creation
        // go to the default handling and are not logged.
        if (hdr->hwndFrom != t->tree_) return DefSubclassProc(h, msg, wp, lp);
        // Left out of the log because the number of these depends on how often the tree repaints,
        // which would upset the exact comparisons of codes.
        if (hdr->code == NM_CUSTOMDRAW) return CDRF_DODEFAULT;
        Notice n{hdr->code, 0, nullptr, nullptr};
        switch (hdr->code) {
        case TVN_SELCHANGINGW:
        case TVN_SELCHANGEDW:
        case TVN_ITEMEXPANDINGW:
        case TVN_ITEMEXPANDEDW:
        case TVN_DELETEITEMW: {
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(lp);
            n = Notice{hdr->code, nm->action, nm->itemOld.hItem, nm->itemNew.hItem};
            // The deleted item is described by itemOld. Its data is kept because the handle can no
            // longer be asked once the item is gone.
            if (hdr->code == TVN_DELETEITEMW) t->deletedData_.push_back(nm->itemOld.lParam);
            break;
        }
        case TVN_KEYDOWN:
            // For a key notice, action holds the virtual key instead of a reason or an expand
            // code.
            n.action = reinterpret_cast<NMTVKEYDOWN*>(lp)->wVKey;
            break;
        case TVN_GETDISPINFOW:
            // The callback fills the control's own structure in place, so its text and changed
            // mask go straight back to the tree.
            if (t->dispInfo_) t->dispInfo_(*reinterpret_cast<NMTVDISPINFOW*>(lp));
            break;
        default:
            break;
        }
        // Logged before it is answered, so notices raised from within answer_ follow the one that
        // caused them. The callback gets the local n and not the logged element, because a nested
        // notice can make log_ grow and move its elements.
        t->log_.push_back(n);
        return t->answer_ ? t->answer_(n) : 0;
    }

    HWND Make(DWORD style, int w = 200, int h = 160) {
        tree_ = Child(WC_TREEVIEWW, style, 10, 10, w, h, 9);
        return tree_;
    }
    HTREEITEM Add(HTREEITEM parent, const char16_t* text, LPARAM data = 0, HTREEITEM after = TVI_LAST) {
        TVINSERTSTRUCTW is;
        is.hParent = parent;
        is.hInsertAfter = after;
        is.item.mask = TVIF_TEXT | TVIF_PARAM;
        is.item.pszText = const_cast<LPWSTR>(text);
        is.item.lParam = data;
        return TreeView_InsertItem(tree_, &is);
    }
    HTREEITEM Next(HTREEITEM from, WPARAM code) { return TreeView_GetNextItem(tree_, from, code); }
    // Reads through a 64-character buffer, terminator included. An item the tree does not accept
    // gives "(none)", so a bad handle shows up as a text mismatch and not as an empty string.
    std::u16string Text(HTREEITEM item) {
        WideChar buf[64] = {};
        TVITEMW it;
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = buf;
        it.cchTextMax = 64;
        return TreeView_GetItem(tree_, &it) ? std::u16string(buf) : u"(none)";
    }
    // The mask ~0 asks for all state bits; callers pick out the one they need.
    UINT State(HTREEITEM item) { return UINT(Send(tree_, TVM_GETITEMSTATE, WPARAM(item), ~0)); }
    // The codes in order of arrival, without focus changes, so that moving the focus for a test
    // does not disturb the expected lists.
    std::vector<UINT> Codes() const {
        std::vector<UINT> out;
        for (const Notice& n : log_)
            if (n.code != NM_SETFOCUS && n.code != NM_KILLFOCUS) out.push_back(n.code);
        return out;
    }
    // The sample: A (A1, A2 (A2a)), B, C.
    void Sample() {
        // Parents are added before their children because each insert needs the parent's handle.
        // The data values differ from item to item, so deletedData_ can tell which items went and
        // in what order: 121 is A2a, 12 is A2.
        a_ = Add(TVI_ROOT, u"A", 10);
        a1_ = Add(a_, u"A1", 11);
        a2_ = Add(a_, u"A2", 12);
        a2a_ = Add(a2_, u"A2a", 121);
        b_ = Add(TVI_ROOT, u"B", 20);
        c_ = Add(TVI_ROOT, u"C", 30);
    }
    // The headless screen's pixel at the tree's client point, as 0x00RRGGBB.
    std::uint32_t ScreenAt(int x, int y) {
        // Pending messages and the parent's paint are handled before reading, so the pixel shows
        // the current state. Only a 1 by 1 rectangle is composed, and the mask drops the top byte
        // so the result can be compared with Rgb and Sys.
        Drain();
        UpdateWindow(parent_);
        MsgWaitForMultipleObjects(0, nullptr, 0, 0, QS_ALLINPUT);
        POINT p{x, y};
        ClientToScreen(tree_, &p);
        return headless_->ComposeScreen(RECT{p.x, p.y, p.x + 1, p.y + 1})[0] & 0xFFFFFF;
    }
    // Swaps the byte order: a COLORREF of 0x0000FF is red and becomes 0xFF0000.
    static std::uint32_t Rgb(COLORREF c) {
        return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
    }
    static std::uint32_t Sys(int index) { return Rgb(GetSysColor(index)); }

    HWND tree_ = nullptr;
    // Filled by Sample. A handle stays in its member after the item is deleted, which lets a test
    // check that the tree then refuses it.
    HTREEITEM a_{}, a1_{}, a2_{}, a2a_{}, b_{}, c_{};
    std::vector<Notice> log_;
    std::vector<LPARAM> deletedData_;
    // Called for each logged notice; an empty function means 0, which allows everything. The
    // lambdas set here may capture locals, so they must not be called after those have gone out of
    // scope.
    std::function<LRESULT(const Notice&)> answer_;
    std::function<void(NMTVDISPINFOW&)> dispInfo_;
};

TEST_F(Tree, InsertsAtEveryPlaceAndWalksWithEveryRelation) {
    Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    Sample();
    ASSERT_TRUE(a_ && a1_ && a2_ && a2a_ && b_ && c_);
    HTREEITEM first = Add(TVI_ROOT, u"First", 1, TVI_FIRST);
    HTREEITEM afterA = Add(TVI_ROOT, u"AfterA", 2, a_);
    EXPECT_EQ(Add(TVI_ROOT, u"x", 0, a1_), nullptr) << "the place must be one of the parent's children";
    EXPECT_EQ(Add(reinterpret_cast<HTREEITEM>(INT_PTR(9999)), u"x"), nullptr);
    // Six items from the sample plus First and AfterA; the two refused inserts add nothing.
    EXPECT_EQ(TreeView_GetCount(tree_), 8u);

    // Sorted inserts go after every sibling whose text is not greater, ignoring case.
    HTREEITEM s = Add(c_, u"m");
    // Starting from "m": "B" is smaller and goes in front, "z" goes to the end, and "M" equals "m"
    // without case, so it lands right after it and before "z".
    Add(c_, u"B", 0, TVI_SORT);
    HTREEITEM z = Add(c_, u"z", 0, TVI_SORT);
    HTREEITEM m2 = Add(c_, u"M", 0, TVI_SORT);
    std::vector<std::u16string> sorted;
    for (HTREEITEM i = Next(c_, TVGN_CHILD); i; i = Next(i, TVGN_NEXT))
        sorted.push_back(Text(i));
    EXPECT_EQ(sorted, (std::vector<std::u16string>{u"B", u"m", u"M", u"z"}));
    EXPECT_EQ(Next(s, TVGN_NEXT), m2);
    EXPECT_EQ(Next(z, TVGN_NEXT), nullptr);

    // Every relation, collapsed and then with A and A2 expanded.
    struct Case {
        WPARAM code;
        HTREEITEM from, want;
    };
    // The top level now reads First, A, AfterA, B, C. A null handle and TVI_ROOT both stand for
    // the root when asking for a child. A1 is hidden under the collapsed A, so it has no next
    // visible item.
    const Case collapsed[] = {
        {TVGN_ROOT, nullptr, first},
        {TVGN_NEXT, first, a_},
        {TVGN_NEXT, a_, afterA},
        {TVGN_PREVIOUS, a_, first},
        {TVGN_PREVIOUS, first, nullptr},
        {TVGN_NEXT, c_, nullptr},
        {TVGN_CHILD, a_, a1_},
        {TVGN_CHILD, a1_, nullptr},
        {TVGN_CHILD, nullptr, first},
        {TVGN_CHILD, TVI_ROOT, first},
        {TVGN_PARENT, a2a_, a2_},
        {TVGN_PARENT, a_, nullptr},
        {TVGN_NEXTVISIBLE, a_, afterA},
        {TVGN_NEXTVISIBLE, a1_, nullptr},
        {TVGN_PREVIOUSVISIBLE, first, nullptr},
        {TVGN_FIRSTVISIBLE, nullptr, first},
        {TVGN_LASTVISIBLE, nullptr, c_},
        {TVGN_CARET, nullptr, nullptr},
        {TVGN_DROPHILITE, nullptr, nullptr},
    };
    for (const Case& k : collapsed)
        EXPECT_EQ(Next(k.from, k.code), k.want) << "code " << k.code;
    ASSERT_TRUE(TreeView_Expand(tree_, a_, TVE_EXPAND));
    ASSERT_TRUE(TreeView_Expand(tree_, a2_, TVE_EXPAND));
    ASSERT_TRUE(TreeView_Expand(tree_, c_, TVE_EXPAND));
    ASSERT_TRUE(TreeView_SelectItem(tree_, a2a_));
    ASSERT_TRUE(Send(tree_, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(b_)));
    // The rows are now First, A, A1, A2, A2a, AfterA, B, C and then C's four children, so the last
    // visible item is z and no longer C.
    const Case expanded[] = {
        {TVGN_NEXTVISIBLE, a_, a1_},      {TVGN_NEXTVISIBLE, a2_, a2a_},
        {TVGN_NEXTVISIBLE, a2a_, afterA}, {TVGN_PREVIOUSVISIBLE, afterA, a2a_},
        {TVGN_PREVIOUSVISIBLE, a1_, a_},  {TVGN_LASTVISIBLE, nullptr, z},
        {TVGN_CARET, nullptr, a2a_},      {TVGN_DROPHILITE, nullptr, b_},
    };
    for (const Case& k : expanded)
        EXPECT_EQ(Next(k.from, k.code), k.want) << "code " << k.code;

    // Item data and state come back; a deleted item's handle fails, its children deleted first.
    TVITEMW it;
    it.mask = TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN;
    it.hItem = a2_;
    // Only the bits named here come back, which is why state can be compared for equality below
    // even if the item has other bits set.
    it.stateMask = TVIS_EXPANDED;
    ASSERT_TRUE(TreeView_GetItem(tree_, &it));
    EXPECT_EQ(it.lParam, 12);
    EXPECT_EQ(it.state, TVIS_EXPANDED);
    EXPECT_EQ(it.cChildren, 1);
    log_.clear();
    // A parent deleting more from inside a deletion's notice is refused.
    BOOL nested = 1;
    answer_ = [&](const Notice& n) {
        if (n.code == TVN_DELETEITEMW) nested = TreeView_DeleteItem(tree_, a_);
        return LRESULT(0);
    };
    // The selected A2a goes down with its parent, so the selection has to move as well. Twelve
    // items were present and two go, leaving ten.
    ASSERT_TRUE(TreeView_DeleteItem(tree_, a2_));
    answer_ = nullptr;
    EXPECT_FALSE(nested);
    EXPECT_EQ(deletedData_, (std::vector<LPARAM>{121, 12}));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), a1_) << "the selection goes to the previous sibling";
    // The structure still names A2, so this asks for a deleted item by its old handle. A2a was
    // removed along with it and is refused in the same way.
    EXPECT_FALSE(TreeView_GetItem(tree_, &it));
    EXPECT_FALSE(TreeView_SelectItem(tree_, a2a_));
    EXPECT_EQ(Next(a2_, TVGN_NEXT), nullptr);
    EXPECT_EQ(TreeView_GetCount(tree_), 10u);
    ASSERT_TRUE(TreeView_DeleteAllItems(tree_));
    EXPECT_EQ(TreeView_GetCount(tree_), 0u);
    EXPECT_EQ(Next(nullptr, TVGN_ROOT), nullptr);
    EXPECT_EQ(Next(nullptr, TVGN_CARET), nullptr);
}

TEST_F(Tree, ARefusedSelectionChangeKeepsTheSelection) {
    Make(TVS_HASBUTTONS | TVS_SHOWSELALWAYS);
    Sample();
    ASSERT_TRUE(TreeView_SelectItem(tree_, b_));
    // Asserted, not just expected, because the lines below index into the log.
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0].code, TVN_SELCHANGINGW);
    EXPECT_EQ(log_[0].oldItem, nullptr);
    EXPECT_EQ(log_[0].newItem, b_);
    EXPECT_EQ(log_[1].code, TVN_SELCHANGEDW);
    EXPECT_EQ(log_[1].action, TVC_UNKNOWN);
    EXPECT_TRUE(TreeView_SelectItem(tree_, b_)) << "the selected item again: no notices";
    EXPECT_EQ(log_.size(), 2u);

    // Refused by message, by key and by click: B stays selected and nothing says it changed.
    answer_ = [](const Notice& n) { return n.code == TVN_SELCHANGINGW ? 1 : 0; };
    // The focus is set before the log is cleared, so the list below holds only what the three
    // attempts cause.
    SetFocus(tree_);
    Drain();
    log_.clear();
    EXPECT_FALSE(TreeView_SelectItem(tree_, c_));
    // The refused message left B selected, so Down aims at C, the next top-level item. Had the
    // refusal not held, the key would start from C and raise no change at all.
    Key(VK_DOWN, true);
    Key(VK_DOWN, false);
    RECT rc;
    ASSERT_TRUE(TreeView_GetItemRect(tree_, a_, &rc, 1));
    Send(tree_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 2, rc.top + 2));
    Send(tree_, WM_LBUTTONUP, 0, MAKELPARAM(rc.left + 2, rc.top + 2));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), b_);
    EXPECT_TRUE(State(b_) & TVIS_SELECTED);
    EXPECT_FALSE(State(c_) & TVIS_SELECTED);
    // One notice from the message, two from the key and two from the click. The key and button
    // releases add none, and TVN_SELCHANGEDW is absent throughout.
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGINGW, TVN_KEYDOWN, TVN_SELCHANGINGW, NM_CLICK,
                                          TVN_SELCHANGINGW}));
    EXPECT_EQ(log_[2].action, TVC_BYKEYBOARD);
    EXPECT_EQ(log_[2].newItem, c_);
    EXPECT_EQ(log_.back().action, TVC_BYMOUSE);
    EXPECT_EQ(log_.back().newItem, a_);

    // Allowed, the click selects: NM_CLICK first, then the change with old and new items.
    answer_ = nullptr;
    log_.clear();
    // No release is sent this time: the press alone selects the item.
    Send(tree_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.left + 2, rc.top + 2));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), a_);
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_CLICK, TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
    EXPECT_EQ(log_.back().oldItem, b_);
    EXPECT_FALSE(State(b_) & TVIS_SELECTED);
}

TEST_F(Tree, LeftAndRightCollapseExpandAndMoveBetweenLevels) {
    Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    Sample();
    ASSERT_TRUE(TreeView_SelectItem(tree_, a_));
    SetFocus(tree_);
    Drain();
    auto press = [&](UINT vk) {
        Key(vk, true);
        Key(vk, false);
    };
    struct Step {
        UINT vk;
        HTREEITEM caret;
        bool aExpanded, a2Expanded;
    };
    // Run in order, each row starting from the state the one before it left. At the start A is
    // selected and everything is collapsed, so moving or inserting a row changes what the later
    // ones should expect.
    const Step steps[] = {
        {VK_RIGHT, a_, true, false},   // expands A
        {VK_RIGHT, a1_, true, false},  // goes to A's first child
        {VK_DOWN, a2_, true, false},   //
        {VK_RIGHT, a2_, true, true},   // expands A2
        {VK_RIGHT, a2a_, true, true},  //
        {VK_RIGHT, a2a_, true, true},  // a leaf: nothing
        {VK_LEFT, a2_, true, true},    // a leaf goes to its parent
        {VK_LEFT, a2_, true, false},   // an expanded item collapses
        {VK_LEFT, a_, true, false},    //
        {VK_LEFT, a_, false, false},   //
        {VK_LEFT, a_, false, false},   // a collapsed top-level item stays
        {VK_END, c_, false, false},    //
        {VK_HOME, a_, false, false},   //
        {VK_MULTIPLY, a_, true, true}, // expands everything below
    };
    for (const Step& s : steps) {
        press(s.vk);
        EXPECT_EQ(Next(nullptr, TVGN_CARET), s.caret) << "after key " << s.vk;
        EXPECT_EQ(bool(State(a_) & TVIS_EXPANDED), s.aExpanded) << "after key " << s.vk;
        EXPECT_EQ(bool(State(a2_) & TVIS_EXPANDED), s.a2Expanded) << "after key " << s.vk;
    }

    // Each key comes to the parent first; what the user expands always notifies, and a refused
    // expansion leaves the item collapsed.
    press(VK_SUBTRACT);
    log_.clear();
    answer_ = [](const Notice& n) { return n.code == TVN_ITEMEXPANDINGW ? 1 : 0; };
    press(VK_RIGHT);
    EXPECT_FALSE(State(a_) & TVIS_EXPANDED);
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_KEYDOWN, TVN_ITEMEXPANDINGW}));
    EXPECT_EQ(log_[0].action, UINT(VK_RIGHT));
    EXPECT_EQ(log_[1].action, UINT(TVE_EXPAND));
    EXPECT_EQ(log_[1].newItem, a_);
    answer_ = nullptr;
    log_.clear();
    // A has been expanded before, yet both notices come again. An expansion by message stays
    // silent in that state, as the next test shows.
    press(VK_RIGHT);
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_KEYDOWN, TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));
}

TEST_F(Tree, ExpandMessagesNotifyUntilExpandedOnceAndCollapsingMovesAHiddenSelection) {
    Make(TVS_HASBUTTONS);
    Sample();
    // A lazily filled item: a button before it has children, filled when it first expands.
    TVINSERTSTRUCTW is;
    is.hParent = TVI_ROOT;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    is.item.pszText = const_cast<LPWSTR>(u"Lazy");
    // Claims children although none exist yet; without this the expansion would fail, as it does
    // for the leaf A1 below.
    is.item.cChildren = 1;
    HTREEITEM lazy = TreeView_InsertItem(tree_, &is);
    // Fills the item while its expansion is being announced, before the tree shows the children.
    // The check for an existing child keeps later expansions from adding a second one, and lets
    // the item be filled again after a reset has emptied it.
    answer_ = [&](const Notice& n) {
        if (n.code == TVN_ITEMEXPANDINGW && n.newItem == lazy && !Next(lazy, TVGN_CHILD))
            Add(lazy, u"Filled");
        return LRESULT(0);
    };
    EXPECT_FALSE(TreeView_Expand(tree_, a1_, TVE_EXPAND)) << "no children";
    EXPECT_FALSE(TreeView_Expand(tree_, a_, TVE_COLLAPSE)) << "already collapsed";
    EXPECT_TRUE(TreeView_Expand(tree_, lazy, TVE_EXPAND));
    EXPECT_EQ(Text(Next(lazy, TVGN_CHILD)), u"Filled");
    EXPECT_TRUE(TreeView_Expand(tree_, lazy, TVE_EXPAND)) << "already expanded";
    EXPECT_TRUE(TreeView_Expand(tree_, lazy, TVE_COLLAPSE));
    EXPECT_TRUE(TreeView_Expand(tree_, lazy, TVE_TOGGLE));
    // Six expand calls have been made, but only the first successful one on the lazy item
    // notifies. The two refused calls, the repeated expand, the collapse and the toggle are all
    // silent.
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));
    EXPECT_TRUE(State(lazy) & TVIS_EXPANDEDONCE);

    // Collapsing over the selection moves it to the collapsed item; a reset deletes the children
    // and notifies again on the next expansion.
    ASSERT_TRUE(TreeView_SelectItem(tree_, Next(lazy, TVGN_CHILD)));
    log_.clear();
    EXPECT_TRUE(TreeView_Expand(tree_, lazy, TVE_COLLAPSE | TVE_COLLAPSERESET));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), lazy);
    EXPECT_EQ(Next(lazy, TVGN_CHILD), nullptr);
    EXPECT_FALSE(State(lazy) & TVIS_EXPANDEDONCE);
    // The reset has logged a selection change and a deletion, which do not belong in the next
    // comparison.
    log_.clear();
    EXPECT_TRUE(TreeView_Expand(tree_, lazy, TVE_EXPAND));
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW}));

    // Selecting a hidden item shows it: its ancestors expand.
    ASSERT_TRUE(TreeView_SelectItem(tree_, a2a_));
    EXPECT_TRUE(State(a_) & TVIS_EXPANDED);
    EXPECT_TRUE(State(a2_) & TVIS_EXPANDED);
}

TEST_F(Tree, CallbackTextsComeFromTheParentAndTypedLettersFindItems) {
    Make(TVS_HASBUTTONS);
    Sample();
    int asked = 0;
    dispInfo_ = [&](NMTVDISPINFOW& di) {
        ++asked;
        if (di.item.mask & TVIF_TEXT) {
            // Makes the digit from the item's data, so 5 gives "Bravo 5". This works for 0 to 9
            // only. The text and its terminator are written to the buffer that came with the
            // request.
            const std::u16string s = u"Bravo " + std::u16string(1, char16_t(u'0' + di.item.lParam));
            std::copy(s.begin(), s.end(), di.item.pszText);
            di.item.pszText[s.size()] = 0;
        }
        // Setting this flag for one of the two items lets the test compare an answer the tree
        // keeps with one it has to ask for each time.
        if (di.item.lParam == 7) di.item.mask |= TVIF_DI_SETITEM;
    };
    TVINSERTSTRUCTW is;
    is.hParent = TVI_ROOT;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT | TVIF_PARAM;
    is.item.pszText = LPSTR_TEXTCALLBACKW;
    is.item.lParam = 5;
    HTREEITEM asks = TreeView_InsertItem(tree_, &is);
    // The same structure is inserted again with only the data changed, so both items use callback
    // texts.
    is.item.lParam = 7;
    HTREEITEM kept = TreeView_InsertItem(tree_, &is);
    EXPECT_EQ(Text(asks), u"Bravo 5");
    EXPECT_EQ(Text(asks), u"Bravo 5");
    EXPECT_EQ(Text(kept), u"Bravo 7");
    // Taken after the first read of this item, which had to ask; the second read must leave the
    // count alone.
    const int before = asked;
    EXPECT_EQ(Text(kept), u"Bravo 7");
    EXPECT_EQ(asked, before) << "TVIF_DI_SETITEM keeps the answer";

    // Typed letters: a prefix, the same letter again steps on, a pause starts anew.
    SetFocus(tree_);
    Drain();
    auto type = [&](char16_t ch) { Send(tree_, WM_CHAR, WPARAM(ch), 0); };
    type(u'b');
    EXPECT_EQ(Next(nullptr, TVGN_CARET), b_);
    type(u'r');
    EXPECT_EQ(Next(nullptr, TVGN_CARET), asks) << "\"br\" is the first callback text";
    // Moves the fixture's clock instead of sleeping. The typed "br" is forgotten, so the next b is
    // a new one-letter search that starts after the selected item and finds the second callback
    // text. The b after that passes the end of the tree and reaches B.
    clock_.Advance(1500);
    type(u'b');
    EXPECT_EQ(Next(nullptr, TVGN_CARET), kept);
    type(u'b');
    EXPECT_EQ(Next(nullptr, TVGN_CARET), b_) << "the same letter steps on and wraps";
    type(u'q');
    EXPECT_EQ(Next(nullptr, TVGN_CARET), b_) << "nothing starts with \"bbq\"";
}

TEST_F(Tree, ScrollsWithItsBarsAndEnsuresItemsVisible) {
    Make(TVS_HASBUTTONS | TVS_LINESATROOT, 150, 100);
    EXPECT_FALSE(GetWindowLongW(tree_, GWL_STYLE) & WS_VSCROLL);
    const LRESULT defaultHeight = Send(tree_, TVM_GETITEMHEIGHT);
    // The message returns the previous height, here the default one read just before.
    EXPECT_EQ(Send(tree_, TVM_SETITEMHEIGHT, 21), defaultHeight);
    EXPECT_EQ(Send(tree_, TVM_GETITEMHEIGHT), 20) << "odd heights round down";
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 12; ++i)
        items.push_back(Add(TVI_ROOT, (u"Item " + std::u16string(1, char16_t(u'a' + i))).c_str(), i));
    EXPECT_TRUE(GetWindowLongW(tree_, GWL_STYLE) & WS_VSCROLL) << "12 rows of 20 pixels need a bar";
    RECT c;
    GetClientRect(tree_, &c);
    // Counts whole rows only: a client height of 100 gives 5. The later expectations are written
    // in terms of this value, so they do not depend on the exact client size.
    const int full = c.bottom / 20;
    EXPECT_EQ(Send(tree_, TVM_GETVISIBLECOUNT), full);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(tree_, SB_VERT, &si));
    // The range counts items from 0, so twelve rows end at 11, and the page is the number of whole
    // rows.
    EXPECT_EQ(si.nMax, 11);
    EXPECT_EQ(si.nPage, UINT(full));
    EXPECT_EQ(si.nPos, 0);

    EXPECT_TRUE(Send(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(items[10])));
    // Scrolls just far enough for item 10 to be the last whole row. With 5 rows the first is item
    // 6, the position is 6 and the top of item 10 is at 4 * 20 = 80.
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[10 - full + 1]);
    ASSERT_TRUE(GetScrollInfo(tree_, SB_VERT, &si));
    EXPECT_EQ(si.nPos, 10 - full + 1);
    RECT rc;
    ASSERT_TRUE(TreeView_GetItemRect(tree_, items[10], &rc, 0));
    EXPECT_EQ(rc.top, (full - 1) * 20);
    Send(tree_, WM_VSCROLL, SB_TOP);
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[0]);
    Send(tree_, WM_VSCROLL, SB_LINEDOWN);
    // Position 100 lies far past the end. With 5 whole rows the last page starts at 12 - 5 = 7.
    Send(tree_, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100));
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[12 - full]) << "clamped to the last page";

    // A hit test finds the row under the point.
    TVHITTESTINFO ht;
    // With rows 20 high, y = 25 falls in the second row shown, one after the first visible item. x
    // = 40 is to the right of the button's column, so the hit is on the label.
    ht.pt = POINT{40, 25};
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(Send(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&ht))),
              items[12 - full + 1]);
    EXPECT_EQ(ht.flags, UINT(TVHT_ONITEMLABEL));

    // Deleting rows takes the bar away again.
    for (int i = 0; i < 10; ++i)
        TreeView_DeleteItem(tree_, items[std::size_t(i)]);
    // Two rows of 20 pixels are left and fit. The item at the top was among those deleted, so the
    // view must settle on the first survivor.
    EXPECT_FALSE(GetWindowLongW(tree_, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(Next(nullptr, TVGN_FIRSTVISIBLE), items[10]);
}

TEST_F(Tree, DrawsSelectionButtonsLinesAndImages) {
    Make(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 200, 120);
    Send(tree_, TVM_SETITEMHEIGHT, 20);
    Sample();
    // A red 16 x 16 image, given to A2 only.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    // Opaque red, with alpha in the top byte.
    std::vector<std::uint32_t> red(16 * 16, 0xFFFF0000);
    HBITMAP bmp = CreateBitmap(16, 16, 1, 32, red.data());
    ASSERT_EQ(ImageList_Add(list, bmp, nullptr), 0);
    // The image list keeps its own copy of the pixels, so the bitmap can go at once.
    DeleteObject(bmp);
    EXPECT_EQ(TreeView_SetImageList(tree_, list, TVSIL_NORMAL), nullptr);
    // A2 is left out and keeps image 0, the red one. Both image fields are set because a selected
    // item draws the second, and B is selected later.
    for (HTREEITEM i : {a_, a1_, a2a_, b_, c_}) {
        TVITEMW it;
        it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        it.hItem = i;
        it.iImage = it.iSelectedImage = I_IMAGENONE;
        TreeView_SetItem(tree_, &it);
    }
    const std::uint32_t window = Sys(COLOR_WINDOW), shadow = Sys(COLOR_BTNSHADOW),
                        text = Sys(COLOR_WINDOWTEXT);
    const std::uint32_t line = Sys(COLOR_GRAYTEXT);
    // Rows are 20 high, levels 19 wide, the root column first: A's button is centred at (9, 10).
    EXPECT_EQ(ScreenAt(5, 6), shadow) << "the button's frame";
    EXPECT_EQ(ScreenAt(9, 8), text) << "the plus's bar";
    EXPECT_EQ(ScreenAt(7, 10), text);
    EXPECT_EQ(ScreenAt(6, 8), window) << "inside the box";
    EXPECT_EQ(ScreenAt(5, 26), window) << "B has no button";
    // B's line: the vertical through its column and the horizontal to its label.
    EXPECT_EQ(ScreenAt(9, 20 + 1), line);
    EXPECT_EQ(ScreenAt(9, 20 + 2), window) << "lines are dotted";
    EXPECT_EQ(ScreenAt(14, 30), line);
    EXPECT_EQ(ScreenAt(9, 40 + 9), line);
    EXPECT_EQ(ScreenAt(9, 40 + 13), window) << "C is last: its line ends at its middle";

    // The rows become A, A1, A2, B, C, which puts A2 at 40 to 60 and moves B to 60.
    ASSERT_TRUE(TreeView_Expand(tree_, a_, TVE_EXPAND));
    EXPECT_EQ(ScreenAt(9, 8), window) << "expanded: a minus";
    EXPECT_EQ(ScreenAt(7, 10), text);
    // A2 (row 2, level 1) shows its image after its column: 2 * 19 = 38.
    EXPECT_EQ(ScreenAt(38 + 8, 40 + 10), 0xFF0000u);
    EXPECT_EQ(ScreenAt(9, 40 + 1), line) << "A's line passes A2 on the way to B";

    // The selection: highlighted with the focus, grey without it under TVS_SHOWSELALWAYS, not at
    // all without that style.
    ASSERT_TRUE(TreeView_SelectItem(tree_, b_));
    RECT label;
    ASSERT_TRUE(TreeView_GetItemRect(tree_, b_, &label, 1));
    // A point near the right edge of the label, where its background shows and not a letter.
    const int lx = label.right - 2, ly = label.top + 3;
    SetFocus(tree_);
    EXPECT_EQ(ScreenAt(lx, ly), Sys(COLOR_HIGHLIGHT));
    SetFocus(parent_);
    EXPECT_EQ(ScreenAt(lx, ly), window);
    SetWindowLongW(tree_, GWL_STYLE, GetWindowLongW(tree_, GWL_STYLE) | TVS_SHOWSELALWAYS);
    // The new style changes how the selection looks without the focus, so the tree is repainted
    // before the pixel is read.
    InvalidateRect(tree_, nullptr, 1);
    EXPECT_EQ(ScreenAt(lx, ly), Sys(COLOR_BTNFACE));
    // With TVS_TRACKSELECT the item under the pointer is underlined in the hot colour until the
    // pointer leaves.
    SetWindowLongW(tree_, GWL_STYLE, GetWindowLongW(tree_, GWL_STYLE) | TVS_TRACKSELECT);
    RECT cLabel;
    ASSERT_TRUE(TreeView_GetItemRect(tree_, c_, &cLabel, 1));
    // Counts the label's pixels in the hot colour, one screen read for each, so nearby drawing
    // outside the label does not count.
    auto hotPixels = [&] {
        int n = 0;
        for (int y = cLabel.top; y < cLabel.bottom; ++y)
            for (int x = cLabel.left; x < cLabel.right; ++x)
                n += ScreenAt(x, y) == Sys(COLOR_HOTLIGHT);
        return n;
    };
    EXPECT_EQ(hotPixels(), 0);
    POINT over{cLabel.left + 3, cLabel.top + 3};
    ClientToScreen(tree_, &over);
    headless_->InjectMouseMove(over);
    // The underline may stop short of the edges: a label 20 wide needs at least 16 hot pixels.
    EXPECT_GE(hotPixels(), cLabel.right - cLabel.left - 4) << "at least the underline";
    // The tree is 200 wide, so 250 to the right is outside it.
    headless_->InjectMouseMove(POINT{over.x + 250, over.y});
    EXPECT_EQ(hotPixels(), 0) << "the pointer left";
    // Full-row selection without lines highlights the whole row.
    SetWindowLongW(tree_, GWL_STYLE,
                   (GetWindowLongW(tree_, GWL_STYLE) & ~(TVS_HASLINES)) | TVS_FULLROWSELECT);
    SetFocus(tree_);
    // Still B's row, but far to the right of its label, so only a highlight across the row reaches
    // this point.
    EXPECT_EQ(ScreenAt(190, ly), Sys(COLOR_HIGHLIGHT));
    // The tree does not destroy a list it was given, so the test does so after the last pixel is
    // read.
    ImageList_Destroy(list);
}

} // namespace
