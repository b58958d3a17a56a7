/*
 * Checks how a quick-set mask edits a tag, how text is recased and transliterated, and how a
 * template turns a file path into tag fields. A mask holds values plus a Fields set, and Apply
 * writes the values whose field is in that set, so the first test fills in more than it selects.
 * The auto-tag test ends on the same route: Prepare fills autoTag.Mask, and each value is read
 * back by applying it to an empty tag.
 */
#include "runtime/audioinfo/QEK.Editor.h"

#include "platform/rtl/UnicodeConv.h"

#include <gtest/gtest.h>

// The parts build on one another: tag keeps the first part's result until the all-fields mask
// wipes it, and onlyEmpty and second are the sources of the Assign checks. Moving a part changes
// what the later ones see.
TEST(TagEditorMask, AppliesOnlyTheChosenFieldsWithCaseAndOnlyEmpty) {
    TQEKTag tag;
    tag.SetArtist(u"old artist");
    tag.SetTitle(u"old title");
    tag.SetTrack(u"3/9");
    tag.SetEncoder(u"lame");
    tag.SetCueSheet(u"FILE x");
    tag.SetBPM(90);

    TQEKQuickSetMask mask;
    mask.SetArtist(u"the new artist");
    mask.SetTitle(u"ignored");
    mask.SetTrackNumber(u"5");
    mask.SetAlbum(u"an album");
    mask.SetBPM(120);
    mask.SetTrackGain(-6.5f);
    // qsTitle is left out although the mask holds a title. The old title surviving below therefore
    // shows that Fields, not a filled-in value, decides what is written.
    mask.Fields = {qsArtist, qsTrackNumber, qsAlbum, qsBPM, qsTrackGain};
    mask.Apply(&tag, tecmAllWordUpper, tetmNone);
    EXPECT_EQ(tag.GetArtist(), u"The New Artist");
    EXPECT_EQ(tag.GetTitle(), u"old title");
    EXPECT_EQ(tag.GetTrack(), u"5/9"); // the total stays
    EXPECT_EQ(tag.GetAlbum(), u"An Album");
    EXPECT_EQ(tag.GetBPM(), 120);
    EXPECT_FLOAT_EQ(tag.GetTrackGain(), -6.5f);

    // Only empty fields: a non-empty artist and a BPM above 0 stay; an empty comment is filled.
    TQEKTag second;
    second.SetArtist(u"Kept");
    second.SetBPM(100);
    TQEKQuickSetMask onlyEmpty;
    onlyEmpty.SetArtist(u"Other");
    onlyEmpty.SetComment(u"filled");
    onlyEmpty.SetBPM(80);
    onlyEmpty.SetAlbumPeak(0.9f);
    onlyEmpty.Fields = {qsArtist, qsComment, qsBPM, qsAlbumPeak};
    onlyEmpty.OnlyEmpty = true;
    // Without the case and transliteration arguments the text goes in as typed: "filled" keeps its
    // small f.
    onlyEmpty.Apply(&second);
    EXPECT_EQ(second.GetArtist(), u"Kept");
    EXPECT_EQ(second.GetComment(), u"filled");
    EXPECT_EQ(second.GetBPM(), 100);
    EXPECT_FLOAT_EQ(second.GetAlbumPeak(), 0.9f);

    // Every field: encoder and cue sheet are still the tag's own.
    TQEKQuickSetMask all;
    all.Fields = QEKQuickSetMaskAllFields();
    // This mask holds no values and OnlyEmpty is off, so choosing all fields makes Apply a wipe:
    // the track "5/9" goes completely, total included, and the BPM drops from 120 to 0.
    all.Apply(&tag);
    EXPECT_EQ(tag.GetArtist(), u"");
    EXPECT_EQ(tag.GetTrack(), u"");
    EXPECT_EQ(tag.GetBPM(), 0);
    EXPECT_EQ(tag.GetEncoder(), u"lame");
    EXPECT_EQ(tag.GetCueSheet(), u"FILE x");

    // Assigning a mask takes its fields; a plain record leaves them; Clear empties them.
    TQEKQuickSetMask copy;
    copy.Assign(&onlyEmpty);
    EXPECT_EQ(copy.Fields, onlyEmpty.Fields);
    EXPECT_TRUE(copy.OnlyEmpty);
    // The values do come over from the plain tag, as the artist "Kept" shows; just the field set
    // is left alone.
    copy.Assign(&second);
    EXPECT_EQ(copy.Fields, onlyEmpty.Fields);
    EXPECT_EQ(copy.GetArtist(), u"Kept");
    copy.Clear();
    EXPECT_TRUE(copy.Fields.Empty());
    EXPECT_FALSE(copy.OnlyEmpty);

    EXPECT_EQ(TQEKQuickSetMaskFieldHelper::GetName(qsAlbum), u"Album");
    // The name of qsYear is "Date", although the templates further down write the same field as
    // %year%.
    EXPECT_EQ(TQEKQuickSetMaskFieldHelper::GetName(qsYear), u"Date");
    EXPECT_EQ(TQEKQuickSetMaskFieldHelper::GetName(qsAlbumArtist), u"AlbumArtist");
    EXPECT_EQ(TQEKQuickSetMaskFieldHelper::GetName(qsAlbumPeak), u"AlbumPeak");
}

TEST(TagEditorMask, CaseAndTransliterationTable) {
    struct Case {
        const char16_t* in;
        TQEKEditorCaseMode caseMode;
        TQEKEditorTransliterateMode translit;
        const char16_t* out;
    };
    // One row combines tecmUpper with tetmTranslit, so both steps have to take effect on the same
    // string: Cyrillic letters in, "PRIVET" out. The last row has both modes off and must come
    // back unchanged.
    const Case cases[] = {
        {u"hello big world", tecmAllWordUpper, tetmNone, u"Hello Big World"},
        {u"hello big world", tecmFirstWordUpper, tetmNone, u"Hello big world"},
        {u"Hello World", tecmUpper, tetmNone, u"HELLO WORLD"},
        {u"Hello World", tecmLower, tetmNone, u"hello world"},
        {u"\u043f\u0440\u0438\u0432\u0435\u0442", tecmNone, tetmTranslit, u"privet"},
        {u"\u043f\u0440\u0438\u0432\u0435\u0442", tecmUpper, tetmTranslit, u"PRIVET"},
        {u"privet", tecmNone, tetmDetranslit, u"\u043f\u0440\u0438\u0432\u0435\u0442"},
        {u"Mixed Text", tecmNone, tetmNone, u"Mixed Text"},
    };
    for (const Case& c : cases) {
        UnicodeString s = c.in;
        // The string is changed in place, so each row starts from a fresh copy of its input.
        TagsTranslateString(s, c.caseMode, c.translit);
        EXPECT_EQ(U8(s), U8(c.out)) << U8(c.in) << " " << int(c.caseMode) << " " << int(c.translit);
    }
}

TEST(TagEditorMask, AutoTagTemplatesFillFieldsFromFilePaths) {
    struct Case {
        const char16_t* templ;
        const char16_t* file;
        // What Prepare returns. It is true even for a template that matches nothing in the path;
        // in this table just the empty template gives false.
        bool prepared;
        // Serves as both the expected field set and the expected values. A field listed with an
        // empty text must be in the set and be empty, while a field not listed must be missing
        // from the set.
        std::vector<std::pair<TQEKQuickSetMaskField, const char16_t*>> fields;
    };
    const Case cases[] = {
        {u"%artist% - %title%", u"/music/Foo - Bar.mp3", true, {{qsArtist, u"Foo"}, {qsTitle, u"Bar"}}},
        {u"%album%\\%track% %title%",
         u"/music/Album/05 Song.mp3",
         true,
         {{qsAlbum, u"Album"}, {qsTrackNumber, u"05"}, {qsTitle, u"Song"}}},
        {u"%artist%/%album%/%track%. %title%",
         u"/m/The Band/Live/01. Intro.flac",
         true,
         {{qsArtist, u"The Band"}, {qsAlbum, u"Live"}, {qsTrackNumber, u"01"}, {qsTitle, u"Intro"}}},
        // Names and literals ignore case.
        {u"%ARTIST% x %Title%", u"/m/Foo X Bar.mp3", true, {{qsArtist, u"Foo"}, {qsTitle, u"Bar"}}},
        // A first literal that is missing gives nothing.
        {u"[%artist%] %title%", u"/m/Foo - Bar.mp3", true, {}},
        // A literal that is missing empties the field before it, the search stays where it was.
        {u"%artist% - %title% (%year%)",
         u"/m/A - B.mp3",
         true,
         {{qsArtist, u"A"}, {qsTitle, u""}, {qsYear, u""}}},
        {u"%year% %genre%", u"/m/1999 Rock.ogg", true, {{qsYear, u"1999"}, {qsGenre, u"Rock"}}},
        // Without folder levels in the template only the file's own name counts.
        {u"%title%", u"/m/Folder - Name/Song.mp3", true, {{qsTitle, u"Song"}}},
        // More template levels than the path has: the pairs run out.
        {u"%genre%\\%artist%\\%album%\\%title%", u"/Song.mp3", true, {{qsTitle, u"Song"}}},
        {u"%unknown% - %title%", u"/m/A - B.mp3", true, {{qsTitle, u"B"}}},
        {u"", u"/m/A - B.mp3", false, {}},
    };
    for (const Case& c : cases) {
        TQEKAutoTag autoTag;
        // The row with the empty template expects an empty set too, so this preset has to go even
        // when Prepare returns false.
        autoTag.Mask->Fields = {qsComment}; // cleared by every Prepare
        autoTag.Template = c.templ;
        EXPECT_EQ(autoTag.Prepare(c.file), c.prepared) << U8(c.templ);
        TQEKQuickSetMaskFields expected;
        for (const auto& [bit, value] : c.fields) {
            expected += bit;
            TQEKTag probe;
            TQEKQuickSetMask only;
            // Works on a copy because Fields is narrowed next, while the full set in autoTag.Mask
            // is still needed for the comparison after the loop.
            only.Assign(autoTag.Mask.get());
            only.Fields = {bit};
            only.Apply(&probe);
            // A field without a branch here falls through to GetTrackNumber, so a new row that
            // uses another field needs its own branch or it compares the wrong value.
            const UnicodeString got = bit == qsArtist  ? probe.GetArtist()
                                      : bit == qsTitle ? probe.GetTitle()
                                      : bit == qsAlbum ? probe.GetAlbum()
                                      : bit == qsYear  ? probe.GetDate()
                                      : bit == qsGenre ? probe.GetGenre()
                                                       : probe.GetTrackNumber();
            EXPECT_EQ(U8(got), U8(value)) << U8(c.templ) << " field " << int(bit);
        }
        // Comparing whole sets also catches a field that was set but not expected, which the loop
        // above cannot see.
        EXPECT_EQ(autoTag.Mask->Fields, expected) << U8(c.templ);
    }
}
