/*
 * Covers string lists: splitting and joining text, quoted delimited text, name=value entries,
 * sorting with a rule for duplicates, change events and owned objects. Parsing tests run a table
 * of inputs through one reused list, which works because setting the text replaces the earlier
 * items. A helper copies a list's items into a vector so that a whole list can be compared at
 * once.
 */
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

namespace {
std::vector<UnicodeString> Items(const TStrings& s) {
    std::vector<UnicodeString> v;
    for (Integer i = 0; i < s.Count(); ++i)
        v.push_back(s.Strings(i));
    return v;
}
using V = std::vector<UnicodeString>;
} // namespace

TEST(Strings, TextSplitsAtEveryLineEnd) {
    struct Case {
        const char16_t* text;
        V items;
    } cases[] = {
        {u"a\r\nb\r\n", {u"a", u"b"}},  {u"a\nb", {u"a", u"b"}}, {u"a\rb\n\nc", {u"a", u"b", u"", u"c"}},
        {u"a\n\rb", {u"a", u"", u"b"}}, {u"\r\n", {u""}},        {u"", {}},
    };
    TStringList list;
    // CR LF counts as one line end, but LF CR as two, which gives an empty item between them. A
    // line end after the last item adds nothing, so a lone CR LF is one empty item and empty text
    // is none.
    for (const Case& c : cases) {
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.items) << rtl::Utf16ToUtf8(c.text);
    }
    list.SetText(u"a\r\nb");
    // Writing ends every item with CR LF, the last one too, although the input had no final line
    // end.
    EXPECT_EQ(list.GetText(), u"a\r\nb\r\n");
}

TEST(Strings, CommaTextQuotesAndParses) {
    TStringList list;
    list.Add(u"plain");
    list.Add(u"two words");
    list.Add(u"say \"hi\"");
    list.Add(u"a,b");
    list.Add(u"");
    // Items with a blank, a quote or a comma are quoted, with inner quotes doubled. The empty last
    // item shows up as nothing but the trailing comma.
    EXPECT_EQ(list.CommaText(), u"plain,\"two words\",\"say \"\"hi\"\"\",\"a,b\",");
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(Items(back), Items(list));

    struct Case {
        const char16_t* text;
        V items;
    } cases[] = {
        {u"a b,c", {u"a", u"b", u"c"}}, // blanks separate outside quotes
        {u"  x ,  y  ", {u"x", u"y"}},  {u"a,", {u"a", u""}}, {u"\"unterminated", {u"unterminated"}},
        {u"\"a\"b", {u"a", u"b"}},      {u"\"\"", {u""}},     {u",,", {u"", u"", u""}},
    };
    // A missing closing quote is tolerated, a closing quote ends the item even without a
    // separator, and a trailing comma adds an empty item.
    for (const Case& c : cases) {
        back.SetCommaText(c.text);
        EXPECT_EQ(Items(back), c.items) << rtl::Utf16ToUtf8(c.text);
    }
    TStringList one;
    one.Add(u"");
    // A lone empty item is written as a pair of quotes, which the table above reads back as one
    // empty item.
    EXPECT_EQ(one.CommaText(), u"\"\"");

    TStringList strict;
    // Now just the chosen delimiter separates, so the blank stays inside "a b" and needs no quotes
    // on output.
    strict.StrictDelimiter = true;
    strict.Delimiter = u';';
    strict.SetDelimitedText(u"a b;c");
    EXPECT_EQ(Items(strict), (V{u"a b", u"c"}));
    EXPECT_EQ(strict.DelimitedText(), u"a b;c");
    // A NUL ends the text (no endless empty items).
    back.SetCommaText(UnicodeString(u"a,b\0c,d", 7));
    EXPECT_EQ(Items(back), (V{u"a", u"b"}));
}

TEST(Strings, NamesAndValues) {
    TStringList list;
    list.Add(u"x=1");
    list.Add(u"noseparator");
    list.Add(u"y=2=3");
    EXPECT_EQ(list.Names(1), u"");
    EXPECT_EQ(list.ValueFromIndex(1), u"");
    // The first equals sign splits the entry; later ones belong to the value.
    EXPECT_EQ(list.ValueFromIndex(2), u"2=3");
    EXPECT_EQ(list.Values(u"X"), u"1");
    EXPECT_EQ(list.IndexOfName(u"y"), 2);
    list.SetValue(u"z", u"9");
    EXPECT_EQ(list.Strings(3), u"z=9");
    // Setting an empty value removes the entry. The rest move down, so "noseparator" is at 0 and
    // index 3, valid a moment ago, now raises.
    list.SetValue(u"x", u"");
    EXPECT_EQ(list.IndexOfName(u"x"), -1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_THROW(list.Strings(3), EStringListError);
    EXPECT_EQ(list.IndexOf(u"NOSEPARATOR"), 0);
}

TEST(StringList, SortedListsKeepOrderAndDuplicatesRule) {
    TStringList list;
    list.SetSorted(true);
    for (const char16_t* s : {u"pear", u"Apple", u"fig", u"apple"})
        list.Add(s);
    EXPECT_EQ(Items(list), (V{u"Apple", u"fig", u"pear"})); // case ignored: apple is a duplicate
    Integer at = -1;
    EXPECT_FALSE(list.Find(u"grape", at));
    // On a miss the index tells where the text would go: after fig at 1, in the place of pear at
    // 2.
    EXPECT_EQ(at, 2);
    // A position chosen by the caller could break the order, so a sorted list refuses Insert.
    EXPECT_THROW(list.Insert(0, u"x"), EStringListError);
    list.Duplicates = dupError;
    EXPECT_THROW(list.Add(u"FIG"), EStringListError);
    list.Duplicates = dupAccept;
    list.Add(u"FIG");
    EXPECT_EQ(list.Count(), 4);
    list.SetCaseSensitive(true);
    // With case respected, "apple" no longer matches the stored "Apple".
    EXPECT_EQ(list.IndexOf(u"apple"), -1);
}

TEST(StringList, ChangeEventsOncePerUpdateAndOwnedObjects) {
    struct Counter {
        int changing = 0, changed = 0;
        void OnChanging(TObject*) { ++changing; }
        void OnChanged(TObject*) { ++changed; }
    } c;
    TStringList list;
    // The events keep a pointer to the counter object, so it is declared before the list and
    // outlives it.
    list.OnChanging = TNotifyEvent(&c, &Counter::OnChanging);
    list.OnChange = TNotifyEvent(&c, &Counter::OnChanged);
    list.Add(u"a");
    EXPECT_EQ(c.changed, 1);
    list.BeginUpdate();
    list.Add(u"b");
    list.Add(u"c");
    list.EndUpdate();
    // The first Add counts once, and the whole update block counts once more however many items it
    // adds.
    EXPECT_EQ(c.changing, 2);
    EXPECT_EQ(c.changed, 2);
    list.SetText(u"x\ny\nz");
    EXPECT_EQ(c.changed, 3);

    struct TCounted : TObject {
        int* n;
        explicit TCounted(int* p) : n(p) {}
        ~TCounted() override { ++*n; }
    };
    int freed = 0;
    {
        TStringList owning(true);
        owning.AddObject(u"a", new TCounted(&freed));
        owning.AddObject(u"b", new TCounted(&freed));
        owning.Delete(0);
        EXPECT_EQ(freed, 1);
        TStringList copy;
        copy.Assign(&owning); // a plain list does not own what it copied
        EXPECT_EQ(copy.Objects(0), owning.Objects(0));
    }
    // The second object goes with the owning list. The copy is declared later and therefore
    // destroyed first, and it must not free the shared object; otherwise the count would be too
    // high.
    EXPECT_EQ(freed, 2);
}
