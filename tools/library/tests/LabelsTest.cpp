// The labels of selected tracks, edited and saved into a library the sqlite3 tool reads back:
// unsetting, setting to all, partial labels left alone, new, renamed and deleted labels; a
// dialog that is cancelled leaves the database's bytes as they were.

#include "tools/library/ZOLVLib.Labels.h"

#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

#include <fstream>
#include <sstream>

namespace {
using namespace librarytest;

class Labels : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Four tracks; "Red" on all, "Blue" on the first two, "Green" on none.
        red = library->LabelAdd(u"Red");
        blue = library->LabelAdd(u"Blue");
        green = library->LabelAdd(u"Green");
        Close();
        ASSERT_EQ(Sql("INSERT INTO MediaBase(ID, sName, sLabels) VALUES (1, '/m/1.mp3', '" + L({red, blue}) +
                      "'), (2, '/m/2.mp3', '" + L({blue, red}) + "'), (3, '/m/3.mp3', '" + L({red}) +
                      "'), (4, '/m/4.mp3', '" + L({red}) + "'), (5, '/m/5.mp3', '" + L({blue}) + "');"),
                  "");
        Open();
    }
    static std::string L(std::initializer_list<Int64> ids) {
        std::string s;
        for (const Int64 id : ids)
            s += (s.empty() ? "" : "/") + std::to_string(id);
        return s;
    }
    // The label names of a track as sqlite3 reads them, sorted.
    std::string NamesOf(int id) {
        return Sql(
            "WITH RECURSIVE s(rest, part) AS (SELECT sLabels || '/', '' FROM MediaBase WHERE ID = " +
            std::to_string(id) +
            " UNION ALL SELECT substr(rest, instr(rest, '/') + 1), substr(rest, 1, instr(rest, '/') - 1) "
            "FROM s WHERE rest <> '') SELECT group_concat(Labels.sName, ',') FROM (SELECT sName FROM s "
            "JOIN Labels ON Labels.ID = CAST(s.part AS INTEGER) ORDER BY sName) AS Labels;");
    }
    std::string Bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Int64 red = 0, blue = 0, green = 0;
};

} // namespace

TEST_F(Labels, UnsetAndSetToAllReachExactlyTheSelectedTracks) {
    TZOLVLibLabelsEditor editor;
    editor.Load(library.get(), {1, 2, 3, 4});
    ASSERT_EQ(editor.TrackCount(), 4);
    ASSERT_EQ(editor.Assigned().size(), 2u);
    EXPECT_EQ(editor.Assigned()[0].Name, u"Blue");
    EXPECT_EQ(editor.Assigned()[0].Usage, 2);
    EXPECT_EQ(editor.Assigned()[1].Usage, 4);
    ASSERT_EQ(editor.Available().size(), 1u);
    EXPECT_EQ(editor.Available()[0].Name, u"Green");
    EXPECT_TRUE(editor.SetToAllIsSet({u"Red"}));
    EXPECT_FALSE(editor.SetToAllIsSet({u"Blue"}));

    // "Red" was on all and is unset; "Green" is given to all; "Blue" (on two) is left alone.
    editor.Unset({u"Red"});
    editor.Assign({u"Green"});
    UnicodeString error;
    ASSERT_TRUE(editor.Save(library.get(), error)) << N(error);
    EXPECT_EQ(NamesOf(1), "Blue,Green");
    EXPECT_EQ(NamesOf(2), "Blue,Green");
    EXPECT_EQ(NamesOf(3), "Green");
    EXPECT_EQ(NamesOf(4), "Green");
    EXPECT_EQ(NamesOf(5), "Blue"); // not selected

    // Set to all, then undone: nothing changes for the partial label.
    TZOLVLibLabelsEditor again;
    again.Load(library.get(), {1, 3});
    again.SetToAll({u"Blue"});
    EXPECT_TRUE(again.SetToAllCanUndo({u"Blue"}));
    again.SetToAllUndo({u"Blue"});
    EXPECT_FALSE(again.SetToAllCanUndo({u"Blue"}));
    again.SetToAll({u"Blue"});
    ASSERT_TRUE(again.Save(library.get(), error));
    EXPECT_EQ(NamesOf(3), "Blue,Green");
}

TEST_F(Labels, NewRenamedAndDeletedLabels) {
    TZOLVLibLabelsEditor editor;
    editor.Load(library.get(), {1, 2});
    EXPECT_FALSE(editor.AddLabel(u"red")); // taken, ignoring case
    EXPECT_TRUE(editor.AssignByName(u"Yellow"));
    // Renaming to its own name gives the suffix 1.
    UnicodeString renamed;
    ASSERT_TRUE(editor.Rename(u"Blue", u"  Blue ", &renamed));
    EXPECT_EQ(renamed, u"Blue1");
    EXPECT_FALSE(editor.Rename(u"Red", u"   "));
    // Renamed and then deleted: deleted, and no rename reaches the engine.
    ASSERT_TRUE(editor.Rename(u"Green", u"Lime"));
    editor.Remove({u"Lime"});
    UnicodeString error;
    ASSERT_TRUE(editor.Save(library.get(), error)) << N(error);
    EXPECT_EQ(Sql("SELECT sName FROM Labels ORDER BY ID;"), "Red\nBlue1\nYellow");
    EXPECT_EQ(NamesOf(1), "Blue1,Red,Yellow");
    EXPECT_EQ(NamesOf(2), "Blue1,Red,Yellow");
    EXPECT_EQ(NamesOf(3), "Red");
}

TEST_F(Labels, CancelLeavesTheDatabaseBytesUnchanged) {
    Close();
    const std::string db = Bytes(DataBase()), wal = Bytes(DataBase() + "-wal");
    Open();
    {
        TZOLVLibLabelsEditor editor;
        editor.Load(library.get(), {1, 2, 3});
        editor.AddLabel(u"Purple");
        editor.Assign({u"Purple"});
        editor.Remove({u"Red"});
        editor.Rename(u"Blue", u"Navy");
        // Cancel: the editor goes without Save.
    }
    Close();
    EXPECT_TRUE(Bytes(DataBase()) == db);
    EXPECT_TRUE(Bytes(DataBase() + "-wal") == wal);
    Open();
    EXPECT_EQ(Sql("SELECT sName FROM Labels ORDER BY ID;"), "Red\nBlue\nGreen");
}
