// The data columns on a library that the sqlite3 tool filled: for every kind, each group the
// tree would show has a condition whose text carries only placeholders, and the rows Python's
// sqlite3 returns for it with the bound values are exactly the rows filed under that group; the
// interning of values (order, case, flags, reloads) and the column filters; cell texts.

#include "tools/library/mediagrid/ZOLVMediaGridDataItem.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/controls/VUX.ListView.Columns.h"
#include "runtime/foundation/VUX.INI.h"
#include "tools/library/mediagrid/ZOLVMediaGridLocalization.h"
#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

#include <map>

namespace librarytest {
namespace {

// Days are counted from 1899-12-30, so a whole number is a midnight. The rows give their dates as
// offsets from this one: kToday - 0.0001 is about nine seconds before it, the latest edge of the
// day before.
constexpr double kToday = 45000.0; // 2023-03-15
// The fixed clock stands at 09:36 (0.4 of a day), not at midnight, so a date column that took the
// clock's fraction into its day limits would file the rows on the midnights wrongly.
TDateTime FakeToday() {
    return kToday + 0.4;
}

// One MediaBase row in plain C types. The fields' order matters twice: the kRows initialisers are
// positional, and SetUp prints the numbers in the order of its INSERT list.
struct TRow {
    const char* name;
    const char* genre;
    const char* artist;
    // Duration is in milliseconds and size in bytes: 60000 is one minute and 1048576 one megabyte,
    // and the rows put neighbours such as 59999 and 60001 on both sides of such limits.
    Int64 bitrate, duration, size;
    // The mark is a real number, so rounding decides its group: 2.49, 2.5 and 4.51 lie close to or
    // on the halves.
    double added, mark;
    // Label IDs joined by "/". The ID 12 is there beside 1 and 2, so a condition that looked for
    // label 1 as a mere substring would also pick the row labelled 12.
    const char* labels;
};

// Values on every side of every boundary the kinds have.
const TRow kRows[] = {
    {"/m/a.mp3", "Rock", "AC/DC", 128, 0, 0, kToday + 0.5, 0, ""},
    {"/m/b.MP3", "rock", "AC", 128, 1, 1, kToday, 0.5, "1"},
    {"/m/c.flac", "Rock", "DC", 320, 59999, 1048575, kToday - 0.0001, 0.51, "1/2"},
    {"/m/d.flac", "", "", 320, 60000, 1048576, kToday - 1, 1.5, "2//1"},
    {"/m/e.ogg", "Pop", "A//B", 192, 60001, 1048577, kToday - 1.0001, 2.5, "12"},
    {"/m/album.cue:3", "Pop", "\xC3\x84", 0, 600000, 10485760, kToday - 7, 2.49, "2"},
    {"/m/noext", "Jazz", "a/b", 64, 600001, 52428800, kToday - 7.5, 3.5, ""},
    {"/m/f.Mp3", "Jazz ", "\xC3\x89", 64, 1800000, 104857600, kToday - 30, 4.5, "1"},
    {"/m/g.wav", "jazz", "e", 96, 3600000, 524288000, kToday - 30.5, 4.51, ""},
    {"/m/h.m4a", "Blues", "Zed", 96, 3600001, 524288001, kToday - 90, 5, ""},
    {"/m/i.m4a", "/Blues", "z", -1, -5, -1, kToday - 180, -1, "0"},
    {"/m/j.m4a", "Blues/", "AC/DC", 1, 7, 7, kToday - 180.5, 3, ""},
    {"/m/k.opus", "a%b", "a_b", 2, 8, 8, kToday - 365, 4, ""},
    {"/m/l.opus", "a_b", "'quoted'", 3, 9, 9, kToday - 365.5, 2, ""},
    {"/m/m.opus", "x", "y", 4, 10, 10, kToday - 366, 1, ""},
    {"/m/n.opus", "x", "y", 4, 10, 10, 29221.0, 1, ""},     // 1980-01-01: the first DOS date
    {"/m/o.opus", "x", "y", 4, 10, 10, 29220.999, 1, ""},   // 1979
    {"/m/p.opus", "x", "y", 4, 10, 10, 0.0, 1, ""},         // never
    {"/m/q.opus", "x", "y", 4, 10, 10, 76701.99999, 1, ""}, // 2107-12-31 23:59:59
    {"/m/r.opus", "x", "y", 4, 10, 10, 76702.0, 1, ""},     // 2108-01-01
};

// Builds an SQL string literal by doubling each single quote: the artist 'quoted' becomes
// '''quoted'''. Other bytes, UTF-8 and backslashes included, need no escape in SQLite and pass
// unchanged.
std::string Literal(const std::string& text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? "''" : std::string(1, c);
    return out + "'";
}

class DataColumns : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        ZOLV_REQUIRE_TOOL("sqlite3");
        TZOLVMediaGridDataColumnDateTime::SetToday(&FakeToday);
        // The fixture library, written by the sqlite3 tool while the engine is closed.
        Close();
        // One transaction holds all the inserts; without it SQLite would commit each INSERT by
        // itself.
        std::string script = "BEGIN;";
        for (const TRow& r : kRows) {
            char numbers[200];
            // Seventeen significant digits bring a double back bit for bit, which the dates a
            // fraction off a limit need. The buffer suffices: three integers of at most 20
            // characters, two reals of at most 24 and 8 of separators make 116, plus the
            // terminator.
            std::snprintf(numbers, sizeof numbers, "%lld, %lld, %lld, %.17g, %.17g", (long long)r.bitrate,
                          (long long)r.duration, (long long)r.size, r.added, r.mark);
            script +=
                "INSERT INTO MediaBase(sName, sGenre, sArtist, iBitrate, iDuration, iSize, dAdded, iMark, "
                "sLabels) VALUES(" +
                Literal(r.name) + ", " + Literal(r.genre) + ", " + Literal(r.artist) + ", " + numbers + ", " +
                Literal(r.labels) + ");";
        }
        // The IDs are given explicitly because the rows' sLabels texts refer to them by number.
        // Row i.m4a carries the ID 0, which has no record here.
        script += "INSERT INTO Labels(ID, sName) VALUES(1, 'Rock'), (2, 'Pop'), (12, 'Jazz');COMMIT;";
        Sql(script);
        Open();
        columns.AddStandardColumns();
    }
    // The clock hook is static and outlives the fixture, so it is taken out here; otherwise later
    // tests in the same process would still run on the fixed day.
    void TearDown() override {
        TZOLVMediaGridDataColumnDateTime::SetToday(nullptr);
        LibraryFixture::TearDown();
    }

    // The keys the group tree files a grouping value under: the non-empty "/"-separated parts of
    // a key that holds "/", else the key itself.
    static std::vector<UnicodeString> TreeKeys(const UnicodeString& key) {
        // A key without "/" is returned whole even when it is empty, so rows with an empty genre
        // form a group of their own. A key of separators alone would yield no group at all.
        if (key.find(u'/') == UnicodeString::npos) return {key};
        std::vector<UnicodeString> parts;
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = key.find(u'/', start);
            // For the last part slash is npos, and npos - start is a huge count that substr cuts
            // at the end of the text. With "Blues/" the last start equals the length, which substr
            // accepts and answers with an empty part, dropped below.
            const UnicodeString part = key.substr(start, slash - start);
            if (!part.empty()) parts.push_back(part);
            if (slash == UnicodeString::npos) break;
            start = slash + 1;
        }
        return parts;
    }

    // GoogleTest makes a new fixture object for each test, so values interned by one test never
    // reach another.
    TZOLVMediaGridDataColumns columns;
};

// Works out each group's members twice and compares them: once by reading every row and splitting
// its key with TreeKeys, once by running the column's condition for that key. Keys are compared
// exactly, so "Jazz " and "jazz" are different groups. The genres a%b and a_b catch a LIKE with
// unescaped wildcards, as the pattern a_b also matches a%b.
TEST_F(DataColumns, EachGroupsConditionSelectsExactlyItsMembers) {
    for (const char16_t* field : {u"sGenre", u"sArtist", u"iBitrate", u"iDuration", u"iSize", u"dAdded",
                                  u"iMark", u"sFormat", u"sLabels"}) {
        SCOPED_TRACE(N(field));
        TZOLVMediaGridDataColumn* column = columns.Find(field);
        ASSERT_NE(column, nullptr);
        // The same expression goes into both queries, because GetGroupValue reads the column's
        // value out of whatever row it is handed.
        const UnicodeString expression = column->GetFieldExpression();
        // The keys the tree shows: the grouping query of the data controller.
        std::set<UnicodeString> groups;
        std::unique_ptr<TZOLVAudioLibraryTable> row;
        ASSERT_TRUE(library->Exec(
            TZOLVAudioLibraryQuery(u"SELECT DISTINCT " + expression + u" FROM MediaBase"), row));
        // A true result from Exec leaves the first record current, so the loop reads before it
        // calls NextRecord; a plain while would lose that record.
        do {
            UnicodeString display, key;
            column->GetGroupValue(row.get(), display, key);
            for (const UnicodeString& k : TreeKeys(key))
                groups.insert(k);
        } while (row->NextRecord());
        // The rows filed under each key.
        std::map<UnicodeString, std::set<std::string>> members;
        ASSERT_TRUE(
            library->Exec(TZOLVAudioLibraryQuery(u"SELECT ID, " + expression + u" FROM MediaBase"), row));
        do {
            UnicodeString display, key;
            column->GetGroupValue(row.get(), display, key);
            // A row may be filed under several keys: AC/DC goes under AC, beside the row whose
            // artist is AC, and under DC. The IDs are kept as text to compare directly with what
            // PyRows returns.
            for (const UnicodeString& k : TreeKeys(key))
                members[k].insert(std::to_string(row->ReadID()));
        } while (row->NextRecord());
        // The DISTINCT query and the full scan must lead to the same keys; otherwise members[key]
        // below would silently create an empty set.
        ASSERT_EQ(groups.size(), members.size());
        // Keeps the loop below from passing on nothing, should a column file all rows under a few
        // keys.
        ASSERT_GT(groups.size(), 3u);

        for (const UnicodeString& key : groups) {
            SCOPED_TRACE("key '" + N(key) + "'");
            const TZOLVAudioLibraryCondition condition = column->BuildCondition(key);
            // Placeholders only: no digit, no quoted value (the separator literal '/' aside).
            UnicodeString text = condition.Text;
            // The separator literal is the one quoted text a condition may hold, so each '/' is
            // cut out first. What remains must have no digit and no quote, which would betray a
            // value or a bucket limit written into the SQL.
            for (std::size_t at; (at = text.find(u"'/'")) != UnicodeString::npos;)
                text.erase(at, 3);
            EXPECT_EQ(text.find_first_of(u"0123456789'\""), UnicodeString::npos) << N(condition.Text);
            // Each placeholder must have its own bound value; one too many or too few would fail
            // at binding or shift the values after it.
            EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), u'?')), condition.Params.size());
            const std::vector<std::string> rows =
                PyRows(u"SELECT ID FROM MediaBase WHERE " + condition.Text, condition.Params);
            EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), members[key]) << N(condition.Text);
            // The engine itself selects the same.
            std::set<std::string> ours;
            // When Exec finds nothing the do loop is skipped and ours stays empty, which then
            // fails the comparison, since each key here has at least one row.
            if (library->Exec(TZOLVAudioLibraryQueryBuilder::Select({u"ID"}, condition), row)) do
                    ours.insert(std::to_string(row->ReadID()));
                while (row->NextRecord());
            EXPECT_EQ(ours, members[key]);
        }
    }
}

TEST_F(DataColumns, GroupTextsOfBucketsDatesMarksFormatsAndLabels) {
    // The bucket texts as the tree shows them.
    auto* duration = dynamic_cast<TZOLVMediaGridDataColumnBuckets*>(columns.Find(u"iDuration"));
    auto* size = dynamic_cast<TZOLVMediaGridDataColumnBuckets*>(columns.Find(u"iSize"));
    // Both casts are checked before use: Find hands out the base column, while BucketText and
    // BucketOf are called on the bucket kind.
    ASSERT_TRUE(duration && size);
    const char16_t* durations[] = {u" < 1 Min",    u"0 - 1 Min",   u"1 - 10 Min",
                                   u"10 - 30 Min", u"30 - 60 Min", u" > 60 Min"};
    const char16_t* sizes[] = {u" < 1 MB",     u"0 - 1 MB",     u"1 - 10 MB", u"10 - 50 MB",
                               u"50 - 100 MB", u"100 - 500 MB", u" > 500 MB"};
    for (Integer k = 0; k < 6; ++k)
        EXPECT_EQ(duration->BucketText(k), durations[k]);
    for (Integer k = 0; k < 7; ++k)
        EXPECT_EQ(size->BucketText(k), sizes[k]);
    EXPECT_EQ(duration->BucketOf(60000), 1) << "a minute exactly is in the first minute's bucket";
    // The upper limit belongs to the lower bucket, so one millisecond more than a minute already
    // moves a file from bucket 1 to bucket 2.
    EXPECT_EQ(duration->BucketOf(60001), 2);
    // Compares the SQL texts and not the bound values: a key that is no number still yields the
    // condition shape of the key 0.
    EXPECT_EQ(duration->BuildCondition(u"not a number").Text, duration->BuildCondition(u"0").Text);

    // Display texts and keys of one row per kind.
    std::map<UnicodeString, std::pair<UnicodeString, UnicodeString>> seen;
    std::unique_ptr<TZOLVAudioLibraryTable> row;
    // The format is taken from the file name's extension, so the query selects ExtractExt(sName)
    // beside the stored columns for the sFormat column to read.
    ASSERT_TRUE(library->Exec(
        TZOLVAudioLibraryQuery(u"SELECT *, ExtractExt(sName) FROM MediaBase WHERE sName = ?", {u"/m/e.ogg"}),
        row));
    for (const char16_t* field : {u"dAdded", u"iMark", u"sFormat", u"sLabels", u"sArtist"}) {
        UnicodeString display, key;
        columns.Find(field)->GetGroupValue(row.get(), display, key);
        seen[field] = {display, key};
    }
    // Date groups show the language file's texts, empty until it gives them.
    EXPECT_EQ(seen[u"dAdded"], std::make_pair(UnicodeString(), UnicodeString(u"2")));
    // The date group's key doubles as the name in the language file: the row from a little more
    // than one day ago has the key 2, and the entry "2" gives its text.
    TVUXIniFile language;
    language.WriteString(u"Grid.MSG", u"2", u"This week");
    Localizations()->Load(&language, u"Grid.MSG");
    UnicodeString display, key;
    // The same row is read a second time with nothing rebuilt, so the date text must be looked up
    // on each call and not remembered from before the load.
    columns.Find(u"dAdded")->GetGroupValue(row.get(), display, key);
    EXPECT_EQ(display, u"This week");
    // Localizations() is one shared object, so the text loaded here has to be taken away again for
    // the tests that follow.
    Localizations()->Load(nullptr, u"Grid.MSG");
    EXPECT_EQ(seen[u"iMark"], std::make_pair(UnicodeString(u"2"), UnicodeString(u"2")))
        << "2.5 rounds to even";
    EXPECT_EQ(seen[u"sFormat"], std::make_pair(UnicodeString(u"OGG"), UnicodeString(u"OGG")));
    // The display text is the label's name from the Labels table, while the key stays the ID, the
    // value the condition is built from.
    EXPECT_EQ(seen[u"sLabels"], std::make_pair(UnicodeString(u"Jazz"), UnicodeString(u"12")));
    // The column leaves a key with separators whole; splitting it into A and B is the tree's part,
    // which TreeKeys plays in the test above.
    EXPECT_EQ(seen[u"sArtist"], std::make_pair(UnicodeString(u"A//B"), UnicodeString(u"A//B")));
}

TEST_F(DataColumns, CellValuesOfEveryKindFromTheTableQuery) {
    std::unique_ptr<TZOLVAudioLibraryTable> row;
    // The field list is empty, yet the query has to supply what every standard column reads, the
    // format and rating included, because the loop below goes through them all.
    ASSERT_TRUE(
        library->Exec(TZOLVAudioLibraryQueryBuilder::Select({}, {u"(sName = ?)", {u"/m/d.flac"}}), row));
    columns.BeginLoad();
    std::map<UnicodeString, UnicodeString> cells;
    for (Integer i = 0; i < columns.Count(); ++i) {
        TZOLVMediaGridDataColumn* column = columns.GetItem(i);
        // AddValue interns the row's value in the column and GetValueText turns that record into
        // the cell's text. The texts are copied into cells before EndLoad, which may drop values.
        cells[column->FieldName] = column->GetValueText(column->AddValue(row.get()));
    }
    columns.EndLoad();
    // The expected cells follow from the row d.flac: 60000 ms is one minute, 1048576 bytes one
    // megabyte, the mark 1.5 rounds to the even 2, and the labels 2//1 become Pop, an empty part
    // and Rock.
    EXPECT_EQ(cells[u"iDuration"], u"01:00");
    EXPECT_EQ(cells[u"iSize"], u"1.00 MB");
    EXPECT_EQ(cells[u"iMark"], u"2");
    EXPECT_EQ(cells[u"sLabels"], u"Pop//Rock") << "the empty part keeps its separator";
    EXPECT_EQ(cells[u"sFormat"], u"FLAC");
    EXPECT_EQ(cells[u"sName"], u"/m/d.flac");
    EXPECT_EQ(cells[u"dPlaying"], u"-");
    EXPECT_EQ(cells[u"dAdded"], u"2023.03.14 00:00:00");
    EXPECT_EQ(cells[u"dRating"], FormatFloat(u"0.00", 0.0));

    // Dates keep two seconds; the time of day is shown on the 24-hour clock.
    TZOLVMediaGridDataColumnDateTime date(nullptr);
    // The column finds its value by field name, so the name must equal the alias given in the
    // query below.
    date.FieldName = u"d";
    ASSERT_TRUE(library->Exec(
        TZOLVAudioLibraryQuery(u"SELECT ? AS d", {double(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0))}),
        row));
    // Nine seconds are four whole units of two seconds, hence 08 and not 09.
    EXPECT_EQ(date.GetValueText(date.AddValue(row.get())), u"2024.03.05 14:07:08");

    // The play counts decide the ratings: the most played file has 5.
    library->FilePlayed(u"/m/a.mp3", Now());
    library->FilePlayed(u"/m/a.mp3", Now());
    library->FilePlayed(u"/m/b.MP3", Now());
    TZOLVMediaGridDataColumn* rating = columns.Find(u"dRating");
    // The row is queried again after the plays, since the rating comes with the row.
    ASSERT_TRUE(
        library->Exec(TZOLVAudioLibraryQueryBuilder::Select({}, {u"(sName = ?)", {u"/m/b.MP3"}}), row));
    // The rating is relative to the most played file: one play against two gives 1 / 2 * 5 = 2.5.
    // FormatFloat builds the expected text so that the decimal separator agrees.
    EXPECT_EQ(rating->GetValueText(rating->AddValue(row.get())), FormatFloat(u"0.00", 2.5));
}

// SetupColumn copies a data column's properties onto a list view column. The checks below address
// the columns by position, in the order of the field list: 0 is sTitle, 3 is iMark, 4 is
// iDuration.
TEST_F(DataColumns, SetupGivesTheTableColumnsTheirSortingAndTheMarkItsStars) {
    TVUXListViewColumns tableColumns(nullptr);
    for (const char16_t* field : {u"sTitle", u"sAlbumArtist", u"iBitrate", u"iMark", u"iDuration"}) {
        TVUXListViewColumn* c = tableColumns.Add();
        columns.Find(field)->SetupColumn(c);
    }
    EXPECT_EQ(tableColumns.GetItem(0)->SortType(), vlstHybrid);
    EXPECT_TRUE(tableColumns.GetItem(0)->Visible());
    EXPECT_FALSE(tableColumns.GetItem(1)->Visible());
    EXPECT_EQ(tableColumns.GetItem(2)->SortType(), vlstInteger);
    EXPECT_EQ(tableColumns.GetItem(3)->SortType(), vlstInteger);
    EXPECT_FALSE(tableColumns.GetItem(3)->CanResize);
    EXPECT_EQ(tableColumns.GetItem(3)->Width(), 84);
    // A duration is sorted by its number and not by its cell text, in which hours and minutes
    // would mix.
    EXPECT_EQ(tableColumns.GetItem(4)->SortType(), vlstInteger);
    EXPECT_TRUE(tableColumns.GetItem(2)->CanResize);

    // The kinds' flags as the tree and the editor read them.
    for (auto [field, useGroupChar, canGroup] : {std::tuple{u"sTitle", true, true},
                                                 {u"iBitrate", true, true},
                                                 {u"iMark", true, true},
                                                 {u"iDuration", false, true},
                                                 {u"iSize", false, true},
                                                 {u"dAdded", false, true},
                                                 {u"sFormat", false, true},
                                                 {u"sLabels", false, true},
                                                 {u"dRating", false, false}}) {
        EXPECT_EQ(columns.Find(field)->UseGroupChar, useGroupChar) << N(field);
        EXPECT_EQ(columns.Find(field)->CanGroup, canGroup) << N(field);
    }
    // This count has to change together with AddStandardColumns.
    EXPECT_EQ(columns.Count(), 24);
    // Field names are found whatever their case, and an unknown name gives null, so callers have
    // to check the result.
    EXPECT_EQ(columns.Find(u"SGENRE"), columns.Find(u"sGenre"));
    EXPECT_EQ(columns.Find(u"nothing"), nullptr);
}

// --- Interning and filters (no library needed) ---

TEST(MediaGridValues, TextsAreInternedInLocaleOrderAndCaseMakesTwoValues) {
    // The order checked below depends on the locale's collation, so the test fixes one instead of
    // taking the machine's.
    rtl::SetUserLocale("en_US.UTF-8");
    TZOLVMediaGridCustomDataList list;
    // This record is kept while other texts are inserted before it. Rows hold such pointers, so an
    // insertion must not move or replace an existing record.
    TZOLVMediaGridDataValue* rock = list.FindOrAddText(u"Rock");
    for (const char16_t* t : {u"banana", u"rock", u"Apple", u"cherry", u"Rock", u"e\u0301", u"\u00E9"})
        list.FindOrAddText(t);
    EXPECT_EQ(list.FindOrAddText(u"Rock"), rock) << "an existing value is found again";
    // Case-sensitive locale order: a before B whatever the case; identical texts only are one.
    std::vector<UnicodeString> order;
    for (Integer i = 0; i < list.Count(); ++i)
        order.push_back(list.GetItem(i)->Text);
    ASSERT_EQ(order.size(), 7u) << "'Rock' and 'rock' are two values, and so are the two spellings of \u00E9";
    EXPECT_EQ(order[0], u"Apple");
    EXPECT_EQ(order[1], u"banana");
    EXPECT_EQ(order[2], u"cherry");
    // The two spellings of the same letter may collate as equal, so the test asks that both are
    // there and leaves their order open.
    EXPECT_TRUE((order[3] == u"e\u0301" && order[4] == u"\u00E9") ||
                (order[4] == u"e\u0301" && order[3] == u"\u00E9"));
    EXPECT_EQ(order[5], u"rock");
    EXPECT_EQ(order[6], u"Rock");
    EXPECT_EQ(list.GetItem(7), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);

    TZOLVMediaGridCustomDataList numbers;
    // The repeated 2 is one value, so five numbers give four records. They stand in numeric order,
    // where text order would put 100 before 2.
    for (Int64 v : {10, 2, -3, 2, 100})
        numbers.FindOrAddInteger(v);
    ASSERT_EQ(numbers.Count(), 4);
    EXPECT_EQ(numbers.GetItem(0)->Integer, -3);
    EXPECT_EQ(numbers.GetItem(1)->Integer, 2);
    EXPECT_EQ(numbers.GetItem(2)->Integer, 10);
    EXPECT_EQ(numbers.GetItem(3)->GetText(), u"100");
    rtl::SetUserLocale("");
}

TEST(MediaGridValues, AReloadKeepsOnlyTheUncheckedValuesItNoLongerHas) {
    TZOLVMediaGridDataColumns columns;
    // The third argument is what tells the two columns apart: sTrack passes false there, and
    // BuildFilter refuses it further down. Its null creator still gives a usable column.
    TZOLVMediaGridDataColumn* genre = columns.Add(u"sGenre", &TZOLVMediaGridDataColumn::Create, true, true);
    TZOLVMediaGridDataColumn* track = columns.Add(u"sTrack", nullptr, false, true);
    EXPECT_EQ(genre->Index(), 0);
    EXPECT_EQ(track->Index(), 1);
    TZOLVMediaGridDataValue* rock = genre->Values->FindOrAddText(u"Rock");
    TZOLVMediaGridDataValue* pop = genre->Values->FindOrAddText(u"Pop");
    // No pointer to Jazz is kept, because the reload below takes this value out of the list.
    genre->Values->FindOrAddText(u"Jazz");
    EXPECT_EQ(rock->Flags, TZOLVMediaGridDataValue::Present | TZOLVMediaGridDataValue::Checked);

    // Nothing unchecked: no filter, and an old one goes.
    EXPECT_FALSE(BuildFilter(genre));
    pop->SetChecked(false);
    ASSERT_TRUE(BuildFilter(genre));
    ASSERT_TRUE(genre->Filter);
    EXPECT_EQ(genre->Filter->ColumnIndex, 0);
    // The filter lists the values that stay visible, here Rock and Jazz, and not the unchecked
    // one.
    EXPECT_EQ(genre->Filter->Values.size(), 2u);
    // The second argument is a row's values, indexed by the filter's ColumnIndex. Interned values
    // are compared as records, and a row too short to have that column does not match.
    EXPECT_TRUE(FilterMatches(genre->Filter.get(), {rock, nullptr}));
    EXPECT_FALSE(FilterMatches(genre->Filter.get(), {pop, nullptr}));
    EXPECT_FALSE(FilterMatches(genre->Filter.get(), {}));
    pop->SetChecked(true);
    EXPECT_FALSE(BuildFilter(genre));
    EXPECT_FALSE(genre->Filter);
    // A column that cannot filter never gets one.
    track->Values->FindOrAddText(u"1")->SetChecked(false);
    EXPECT_FALSE(BuildFilter(track));

    // A reload without Pop and Jazz: the unchecked Pop stays (unchecked), the checked Jazz goes.
    pop->SetChecked(false);
    // BeginLoad takes the Present flag from the values, FindOrAddText gives it back to those met
    // again, and EndLoad removes those that are neither present nor unchecked. So the user's
    // choice about Pop survives a load in which it has no row.
    columns.BeginLoad();
    EXPECT_EQ(genre->Values->FindOrAddText(u"Rock"), rock);
    columns.EndLoad();
    ASSERT_EQ(genre->Values->Count(), 2);
    EXPECT_EQ(genre->Values->GetItem(0), pop);
    EXPECT_FALSE(pop->IsChecked());
    EXPECT_EQ(pop->Flags & TZOLVMediaGridDataValue::Present, 0);
    EXPECT_TRUE(genre->Values->HasUnchecked());
    ASSERT_TRUE(BuildFilter(genre));
    EXPECT_TRUE(FilterMatches(genre->Filter.get(), {rock, nullptr}));
    // It comes back as the same record, present again.
    columns.BeginLoad();
    EXPECT_EQ(genre->Values->FindOrAddText(u"Pop"), pop);
    EXPECT_NE(pop->Flags & TZOLVMediaGridDataValue::Present, 0);
    // Checks every value, whether or not the current load has met it.
    genre->Values->CheckAll();
    EXPECT_FALSE(genre->Values->HasUnchecked());
}

// Notes its id in a shared vector at each Localize call, so one list shows who was called and in
// what order. The calls pointer must be set before a load can reach the listener.
class TTextsListener : public TInterfacedObject, public IZOLVMediaGridLocalization {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMediaGridLocalization)
public:
    std::vector<int>* calls = nullptr;
    int id = 0;
    void Localize() override { calls->push_back(id); }
};

TEST(MediaGridLocalizations, DefaultsTheLanguageFileAndListenersInOrder) {
    using TListener = TTextsListener;
    std::vector<int> calls;
    TListener a, b;
    a.calls = b.calls = &calls;
    a.id = 1;
    b.id = 2;
    TZOLVMediaGridLocalizations* texts = Localizations();
    EXPECT_EQ(texts, Localizations());
    const char16_t* defaults[] = {u"Apply",         u"Cancel",        u"Values",
                                  u"< none >",      u"(Show All)",    u"Remove All Filters",
                                  u"Add to \"%s\"", u"Move to \"%s\""};
    // Loading without a file brings the built-in texts back, whatever an earlier test left in the
    // shared object. Date texts have no built-in form and are empty.
    texts->Load(nullptr, u"Main.MSG");
    for (Integer i = 0; i < 8; ++i) {
        EXPECT_EQ(texts->GetText(i), defaults[i]);
        EXPECT_EQ(texts->GetDateText(i), u"");
    }
    EXPECT_EQ(texts->GetText(8), u"");
    texts->AddListener(&b);
    texts->AddListener(&a);
    texts->AddListener(&b); // once only
    TVUXIniFile language;
    // Apply is taken from the entry 69 of the common MSG section, although the load names
    // Main.MSG; the grid's own texts are the L entries and the date texts the plain numbers of the
    // named section.
    language.WriteString(u"MSG", u"69", u"Anwenden");
    language.WriteString(u"Main.MSG", u"L1", u"Alle Filter entfernen");
    language.WriteString(u"Main.MSG", u"7", u"\u00C4lter");
    language.WriteString(u"Other.MSG", u"L4", u"not this one");
    texts->Load(&language, u"Main.MSG");
    // The second registration of b adds nothing, so each listener is called once, in the order of
    // its first registration: b with 2, then a with 1.
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    EXPECT_EQ(texts->GetText(mgtApply), u"Anwenden");
    EXPECT_EQ(texts->GetText(mgtRemoveAllFilters), u"Alle Filter entfernen");
    EXPECT_EQ(texts->GetText(mgtValues), u"Values");
    EXPECT_EQ(texts->GetDateText(7), u"\u00C4lter");
    EXPECT_EQ(texts->GetDateText(6), u"");
    // Both listeners live on this test's stack and the text object outlasts them, so they must
    // leave its list before the test ends.
    texts->RemoveListener(&b);
    texts->RemoveListener(&a);
    calls.clear();
    texts->Load(nullptr, u"Main.MSG");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(texts->GetText(mgtApply), u"Apply");
}

} // namespace
} // namespace librarytest
