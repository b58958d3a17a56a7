// Undo and redo (typing grouped, the limit, suspending), freezing the view, and what the host
// is told: view changes, EN_CHANGE, EN_SELCHANGE, EN_REQUESTRESIZE.

#include "platform/richedit/tests/TestHost.h"

using namespace retest;

namespace {

CHARFORMAT2W Bold(bool on) {
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = CFM_BOLD;
    f.dwEffects = on ? CFE_BOLD : 0;
    return f;
}

CHARFORMAT2W Italic() {
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = CFM_ITALIC;
    f.dwEffects = CFE_ITALIC;
    return f;
}

DWORD EffectsOf(Engine& e, LONG a, LONG b) {
    e.Select(a, b);
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    e.Send(EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&f));
    return f.dwEffects & (CFE_BOLD | CFE_ITALIC);
}

} // namespace

TEST(RichEditUndo, TypingIsOneStepAndRedoes) {
    Host h;
    Engine e(h);
    e.SetText(u"start ");
    EXPECT_FALSE(e.Send(EM_CANUNDO));
    e.Select(6, 6);
    Type(e, u"typed");
    EXPECT_EQ(e.Text(), u"start typed");
    // A move ends the run; the next typing is a step of its own.
    e.Select(0, 0);
    Type(e, u">");
    EXPECT_TRUE(e.Send(EM_UNDO));
    EXPECT_EQ(e.Text(), u"start typed");
    EXPECT_TRUE(e.Send(EM_UNDO));
    EXPECT_EQ(e.Text(), u"start ");
    EXPECT_FALSE(e.Send(EM_CANUNDO));
    EXPECT_TRUE(e.Send(EM_CANREDO));
    EXPECT_TRUE(e.Send(EM_REDO));
    EXPECT_EQ(e.Text(), u"start typed");
    EXPECT_EQ(e.Selection().cpMin, 11);
    // Backspaces in a row are one step too; a new change drops what could be redone.
    e.Select(11, 11);
    Type(e, u"\b\b\b");
    EXPECT_EQ(e.Text(), u"start ty");
    EXPECT_FALSE(e.Send(EM_CANREDO));
    EXPECT_TRUE(e.Send(EM_UNDO));
    EXPECT_EQ(e.Text(), u"start typed");
    // Formats come back with the text.
    ASSERT_TRUE(e.FormatRange(0, 5, Bold(true)));
    e.Select(0, 5);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"x"));
    EXPECT_EQ(EffectsOf(e, 0, 1), CFE_BOLD); // the replacement takes the replaced text's format
    EXPECT_TRUE(e.Send(EM_UNDO));
    EXPECT_EQ(e.Text(), u"start typed");
    EXPECT_EQ(EffectsOf(e, 0, 5), CFE_BOLD);
    EXPECT_EQ(EffectsOf(e, 5, 6), 0u);
}

TEST(RichEditUndo, TheLimit) {
    Host h;
    Engine e(h);
    e.SetText(u"abcdef");
    EXPECT_EQ(e.Send(EM_SETUNDOLIMIT, 2), 2);
    for (LONG i = 0; i < 3; ++i)
        ASSERT_TRUE(e.FormatRange(i, i + 1, Bold(true)));
    EXPECT_TRUE(e.Send(EM_UNDO));
    EXPECT_TRUE(e.Send(EM_UNDO));
    EXPECT_FALSE(e.Send(EM_UNDO));
    EXPECT_EQ(EffectsOf(e, 0, 1), CFE_BOLD);
    EXPECT_EQ(EffectsOf(e, 1, 3), 0u);
    EXPECT_EQ(e.Send(EM_SETUNDOLIMIT, 0), 0);
    ASSERT_TRUE(e.FormatRange(4, 5, Bold(true)));
    EXPECT_FALSE(e.Send(EM_CANUNDO));
}

TEST(RichEditUndo, ChangesWhileSuspendedAreNotUndone) {
    Host h;
    Engine e(h);
    e.SetText(u"abcd");
    ASSERT_TRUE(e.FormatRange(0, 1, Bold(true)));
    ASSERT_EQ(e.doc()->Undo(tomSuspend, nullptr), S_OK);
    ASSERT_TRUE(e.FormatRange(1, 2, Italic()));
    ASSERT_EQ(e.doc()->Undo(tomResume, nullptr), S_OK);
    LONG done = 0;
    EXPECT_EQ(e.doc()->Undo(1, &done), S_OK);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(EffectsOf(e, 0, 1), 0u);
    EXPECT_EQ(EffectsOf(e, 1, 2), CFE_ITALIC);
    EXPECT_EQ(e.doc()->Undo(1, &done), S_FALSE);
    EXPECT_EQ(done, 0);
    // Text replaced while suspended is kept out of the history, and the history before it goes:
    // its steps address text that moved.
    ASSERT_TRUE(e.FormatRange(2, 3, Bold(true)));
    ASSERT_EQ(e.doc()->Undo(tomSuspend, nullptr), S_OK);
    BSTR text = SysAllocString(u"replaced");
    ASSERT_EQ(e.Range(0, 2)->SetText(text), S_OK);
    SysFreeString(text);
    ASSERT_EQ(e.doc()->Undo(tomResume, nullptr), S_OK);
    EXPECT_EQ(e.Text(), u"replacedcd");
    EXPECT_FALSE(e.Send(EM_CANUNDO));
}

TEST(RichEditUndo, FreezeHoldsViewChangesUntilUnfrozen) {
    Host h;
    Engine e(h);
    e.SetText(u"text");
    ASSERT_EQ(e.ts()->OnTxInPlaceActivate(&h.client), S_OK);
    const int before = h.viewChanges;
    ASSERT_TRUE(e.FormatRange(0, 2, Bold(true)));
    EXPECT_GT(h.viewChanges, before);
    LONG count = 0;
    ASSERT_EQ(e.doc()->Freeze(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(e.doc()->Freeze(&count), S_OK);
    const int frozen = h.viewChanges, invalidated = h.invalidates;
    ASSERT_TRUE(e.FormatRange(0, 4, Italic()));
    e.Send(EM_REPLACESEL, 1, LPARAM(u"more"));
    e.Send(WM_SETTEXT, 0, LPARAM(u"new"));
    EXPECT_EQ(h.viewChanges, frozen);
    EXPECT_EQ(h.invalidates, invalidated);
    EXPECT_EQ(e.doc()->Unfreeze(&count), S_FALSE);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(h.viewChanges, frozen);
    EXPECT_EQ(e.doc()->Unfreeze(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(h.viewChanges, frozen + 1);
    // Inactive, the view change asks for no update and there is no invalidation.
    ASSERT_EQ(e.ts()->OnTxInPlaceDeactivate(), S_OK);
    const int inactive = h.invalidates;
    e.SetText(u"again");
    EXPECT_EQ(h.invalidates, inactive);
}

TEST(RichEditUndo, NotificationsFollowTheEventMask) {
    Host h;
    h.client = {0, 0, 60, 400};
    Engine e(h);
    e.SetText(u"abc");
    EXPECT_TRUE(h.notes.empty()); // nothing asked for yet
    EXPECT_EQ(e.Send(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE), 0);
    EXPECT_EQ(DWORD(e.Send(EM_GETEVENTMASK)), ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE);
    e.Select(1, 3);
    ASSERT_EQ(h.selChanges.size(), 1u);
    EXPECT_EQ(h.selChanges[0].chrg.cpMin, 1);
    EXPECT_EQ(h.selChanges[0].chrg.cpMax, 3);
    EXPECT_EQ(h.selChanges[0].seltyp, SEL_TEXT | SEL_MULTICHAR);
    e.Select(1, 3); // no change, no notification
    EXPECT_EQ(h.selChanges.size(), 1u);
    // One EN_CHANGE per change of text; formats are no text change.
    h.notes.clear();
    e.Send(EM_REPLACESEL, 1, LPARAM(u"x"));
    EXPECT_EQ(h.Count(EN_CHANGE), 1);
    CHARFORMAT2W b = Bold(true);
    e.Send(EM_SETCHARFORMAT, SCF_ALL, LPARAM(&b));
    EXPECT_EQ(h.Count(EN_CHANGE), 1);
    // A text that wraps onto more rows asks for the height it needs.
    h.notes.clear();
    e.SetText(u"a longer text that wraps onto several rows");
    EXPECT_EQ(h.Count(EN_REQUESTRESIZE), 1);
    e.Send(EM_REQUESTRESIZE);
    EXPECT_EQ(h.Count(EN_REQUESTRESIZE), 2);
}

TEST(RichEditUndo, TheTextLimitCutsAndSays) {
    Host h;
    h.maxLength = 5;
    Engine e(h);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"abcdefgh"));
    EXPECT_EQ(e.Text(), u"abcde");
    EXPECT_EQ(h.Count(EN_MAXTEXT), 1);
    Type(e, u"z");
    EXPECT_EQ(e.Text(), u"abcde");
    EXPECT_EQ(h.Count(EN_MAXTEXT), 2);
    // A pair is never cut in half.
    e.SetText(u"abcd");
    e.Select(4, 4);
    e.Send(EM_REPLACESEL, 1, LPARAM(u"\U0001D11E"));
    EXPECT_EQ(e.Text(), u"abcd");
    // Setting the whole text is not limited (the host may raise its limit to it).
    e.SetText(u"a text longer than five");
    EXPECT_EQ(e.Text(), u"a text longer than five");
    // EM_EXLIMITTEXT 0 is 64 K.
    e.Send(EM_EXLIMITTEXT, 0, 0);
    EXPECT_EQ(e.Send(EM_GETLIMITTEXT), 65536);
}
