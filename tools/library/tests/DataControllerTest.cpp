// The data controller over a library of 300 rows the sqlite3 tool wrote: every default view's
// tree against sqlite3's GROUP BY, every group's rows against the rows filtered here from
// sqlite3's dump and against what Python's sqlite3 returns for the bound condition, the folder
// view over two mount points (folders "a_b" and "a%b"), the back history, mark changes and the
// one refill of the table inside an update. Headless window back end with a fake clock.

#include "tools/library/ZOLVLib.DataController.h"

#include "platform/vcl/Forms.h"
#include "platform/win/Clock.h"
#include "platform/win/WindowBackend.h"
#include "runtime/controls/VUX.Forms.h"
#include "runtime/foundation/VUX.INI.h"
#include "tools/library/mediagrid/ZOLVMediaGridDataItem.h"
#include "tools/library/mediagrid/ZOLVMediaGridTable.h"
#include "tools/library/mediagrid/ZOLVMediaGridTree.h"
#include "tools/library/mediagrid/ZOLVMediaGridUtils.h"
#include "tools/library/mediagrid/tests/LibraryTestSupport.h"

#include <algorithm>
#include <map>
#include <set>

namespace {
using namespace librarytest;

// Splits at each separator and keeps empty parts, so a row with empty values still has all its
// columns: "a//b" gives "a", "" and "b", and an empty line gives one empty part.
std::vector<std::string> SplitLine(const std::string& line, char c) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = line.find(c, from);
        // For "x|y" the first round finds 1, stores "x" and moves to 2; the second finds no
        // separator and stores the rest, "y".
        parts.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos) return parts;
        from = to + 1;
    }
}

// The 300 rows: two mount points, folders whose names hold LIKE's wildcards, values joined by
// "/", empty values.
const char* kFixture = R"SQL(
INSERT OR IGNORE INTO MountPoints(ID, sPath) VALUES (1, '/'), (2, '/mnt/usb');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO MediaBase(iDriveID, sName, sTitle, sArtist, sAlbumArtist, sAlbum, sGenre, sDate, iMark, iDuration)
SELECT CASE WHEN i % 7 = 0 THEN 2 ELSE 1 END,
       CASE WHEN i % 7 = 0 THEN '/mnt/usb/' ELSE '/music/' END || 'd' || (i % 3) || '/' ||
         CASE i % 4 WHEN 0 THEN 'a_b' WHEN 1 THEN 'a%b' WHEN 2 THEN 'axb' ELSE 'a_b/deep' END || '/t' || i || '.mp3',
       'Title ' || i,
       CASE WHEN i % 11 = 0 THEN 'Ann/Bob' ELSE 'Artist ' || (i % 13) END,
       CASE WHEN i % 17 = 0 THEN '' WHEN i % 29 = 0 THEN 'Cat/Dan' ELSE 'Band ' || (i % 9) END,
       CASE WHEN i % 19 = 0 THEN '' ELSE 'Album ' || (i % 23) END,
       CASE i % 4 WHEN 0 THEN 'Rock' WHEN 1 THEN 'Jazz/Blues' WHEN 2 THEN '' ELSE 'Pop' END,
       CASE WHEN i % 6 = 0 THEN '' ELSE CAST(1990 + i % 10 AS TEXT) END,
       i % 6, 1000 * i
FROM n;
)SQL";

// Builds a form with the group combo, the tree and the table, joins them through the controller
// and fills them from the fixture rows. The helpers work out the expected rows without the
// controller, from sqlite3's dump or from Python, so a test can hold the table against them.
class DataController : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The library is closed while the sqlite3 tool, a separate process, writes to its
        // database, and opened again once the rows are in.
        Close();
        ASSERT_EQ(Sql(kFixture), "");
        ASSERT_EQ(Sql("SELECT count(*) FROM MediaBase"), "300");
        // Stands in for the machine's own mount table, so "/mnt/usb" needn't exist. It is set
        // before Open so that the library opens with it.
        TZOLVAudioLibraryMounts::SetTable({u"/", u"/mnt/usb"});
        Open();
        // The old clock and back end are kept for TearDown. Both are replaced before the form is
        // created, so its windows belong to the headless back end.
        previousClock_ = win::SetClock(&clock_);
        previous_ = win::SetWindowBackend(backend_);
        form_.reset(rtl::New<TVUXForm>(static_cast<TComponent*>(nullptr)));
        form_->SetBorderStyle(bsNone);
        form_->SetBounds(100, 100, 900, 600);
        // The form owns the combo, the tree, the table and the controller, so the plain pointers
        // are valid until the form is released.
        auto* owner = static_cast<TComponent*>(form_.get());
        combo = rtl::New<TZOLVMediaGridGroupCombo>(owner);
        combo->SetParent(form_.get());
        combo->SetBounds(0, 0, 250, 24);
        tree = rtl::New<TZOLVMediaGridTree>(owner);
        tree->SetParent(form_.get());
        tree->SetBounds(0, 24, 250, 570);
        table = rtl::New<TZOLVMediaGridTable>(owner);
        table->SetParent(form_.get());
        table->SetBounds(250, 0, 650, 600);
        // Attached before the controller gets the table, so fills during SetUp are counted too; a
        // test that counts sets it back to zero first.
        table->OnContentChanged = TNotifyEvent(&refills, &Counter::On);
        controller = rtl::New<TZOLVAudioLibraryDataController>(owner);
        controller->SetGroupCombo(combo);
        controller->SetGroupTree(tree);
        controller->SetTable(table);
        form_->Show();
        Pump();
        // Activation and loading share one update, so the table isn't filled for the states in
        // between.
        controller->BeginUpdate();
        controller->SetActive(true);
        // Without an ini file there is no stored view or place, and the tests start from the
        // default views.
        controller->ConfigLoad(nullptr, u"DataController", U(folder));
        controller->EndUpdate();
        Pump();
    }
    void TearDown() override {
        // The form is released and the messages left over are handled while the headless back end
        // is still installed; only then do the old back end and clock return.
        form_.reset();
        Pump();
        win::SetWindowBackend(previous_);
        win::SetClock(previousClock_);
        LibraryFixture::TearDown();
    }
    void Pump() { Application->ProcessMessages(); }

    // Finds a view by its exact list of fields, order included: {sAlbum} doesn't find the view by
    // album artist and album. Views without a filter are passed over, and the result is null if
    // none fits.
    TZOLVAudioLibraryDataView* View(const std::vector<UnicodeString>& fields) {
        TZOLVAudioLibraryDataViewList* views = controller->Views();
        for (Integer i = 0; i < views->Count(); ++i)
            if (views->Item(i)->GetFilter() && views->Item(i)->GetFilter()->Fields == fields)
                return views->Item(i);
        return nullptr;
    }
    // Each leaf of the data tree as its display texts from the top, joined by "\".
    static void Leaves(const TZOLVMediaGridDataTreeNode* node, const std::string& path,
                       std::set<std::string>& out) {
        // A node without children is a leaf, so an empty tree yields a single empty path and not
        // an empty set.
        if (node->Count() == 0) {
            out.insert(path);
            return;
        }
        // The root adds no text of its own, so the separator is left out at the top: "Jazz", then
        // "Cat", then "Album 6" becomes "Jazz\Cat\Album 6".
        for (Integer i = 0; i < node->Count(); ++i)
            Leaves(node->Child(i), path + (path.empty() ? "" : "\\") + N(node->Child(i)->GetDisplayText()),
                   out);
    }
    // The rows' ID and field values of the whole library.
    std::map<Int64, std::vector<std::string>> Dump(const std::vector<std::string>& fields) {
        // Joins the ID and the fields into one tab-separated column. In SQL, joining with NULL
        // gives NULL, which would lose the whole line, ID included; the fixture therefore has
        // empty strings, not NULL, in the fields dumped here.
        std::string select = "SELECT ID";
        for (const std::string& f : fields)
            select += " || char(9) || " + f;
        std::map<Int64, std::vector<std::string>> rows;
        const std::string out = Sql(select + " FROM MediaBase;");
        std::istringstream all(out);
        for (std::string line; std::getline(all, line);) {
            std::vector<std::string> parts = SplitLine(line, '\t');
            const Int64 id = std::stoll(parts[0]);
            // With the ID gone, the values are numbered like the fields passed in.
            parts.erase(parts.begin());
            rows[id] = parts;
        }
        return rows;
    }
    // A set, as the tests compare which rows are shown and not their order.
    std::set<Int64> TableIDs() {
        const std::vector<Int64> ids = table->GetIDs(false);
        return {ids.begin(), ids.end()};
    }
    // Runs the condition outside the program, with its parameters bound and not pasted into the
    // text. An empty condition gets no WHERE and so returns the whole library.
    std::set<Int64> PyIDs(const TZOLVAudioLibraryCondition& condition) {
        std::set<Int64> ids;
        for (const std::string& row :
             PyRows(u"SELECT ID FROM MediaBase" +
                        (condition.IsEmpty() ? UnicodeString() : u" WHERE " + condition.Text),
                    condition.Params))
            ids.insert(std::stoll(row));
        return ids;
    }
    // Every tree view node below a node, depth first.
    static void Nodes(TVUXTreeViewNode* node, std::vector<TVUXTreeViewNode*>& out) {
        for (Integer i = 0; i < node->GetCount(); ++i) {
            // The parent goes in before its children, and the starting node itself is left out.
            out.push_back(node->GetNode(i));
            Nodes(node->GetNode(i), out);
        }
    }
    // The keys of the node's path, top level first.
    static std::vector<std::string> Keys(TVUXTreeViewNode* node) {
        // Walks up from the node and puts each key in front. The root has no parent and ends the
        // walk, so its key is left out. A node without data, such as "(Show All)", gives an empty
        // list, which callers take as no restriction.
        std::vector<std::string> keys;
        for (auto* data = static_cast<TZOLVMediaGridDataTreeNode*>(node->Data); data && data->Parent();
             data = data->Parent())
            keys.insert(keys.begin(), N(data->Key));
        return keys;
    }
    // Pumps after selecting, so that work the selection has queued is done before the caller reads
    // the table.
    void SelectNode(TVUXTreeViewNode* node) {
        tree->TreeView()->SetSelected(node);
        Pump();
    }
    // Builds the condition for the group now selected from the tree's own path, for comparison
    // with the rows the table shows. It has to be called while that selection stands.
    TZOLVAudioLibraryCondition CurrentCondition() {
        TZOLVAudioLibraryTreePath path;
        TVUXStringList* list = tree->SelectedPathList();
        for (Integer i = 0; i < list->Count(); ++i) {
            const UnicodeString line = list->GetString(i);
            // Each line is "field=value" and is cut at the first "=", so a value may hold one
            // itself: "sAlbum=A=B" gives "sAlbum" and "A=B".
            path.emplace_back(line.substr(0, line.find(u'=')), line.substr(line.find(u'=') + 1));
        }
        return controller->CurrentView()->GetCondition(library.get(), tree->GetSelectedAlphaItem(), path,
                                                       controller->Columns());
    }

    win::FakeClock clock_{10000};
    std::shared_ptr<win::HeadlessBackend> backend_ = std::make_shared<win::HeadlessBackend>();
    win::Clock* previousClock_ = nullptr;
    std::shared_ptr<win::WindowBackend> previous_;
    std::unique_ptr<TVUXForm> form_;
    TZOLVMediaGridGroupCombo* combo = nullptr;
    TZOLVMediaGridTree* tree = nullptr;
    TZOLVMediaGridTable* table = nullptr;
    TZOLVAudioLibraryDataController* controller = nullptr;
    // Counts the calls of a notify event. As a fixture member it is destroyed before the form,
    // being declared after it, which is one more reason for TearDown to release the form by hand.
    struct Counter {
        int count = 0;
        void On(TObject*) { ++count; }
    } refills;
};

// Fields in the order of the tree's levels, top level first, as View expects them.
const std::vector<std::vector<UnicodeString>> kDefaultViews = {{u"sAlbum"},
                                                               {u"sAlbumArtist", u"sAlbum"},
                                                               {u"sDate", u"sAlbumArtist", u"sAlbum"},
                                                               {u"sGenre", u"sAlbumArtist", u"sAlbum"}};

} // namespace

TEST_F(DataController, DefaultViewsGroupAsSqliteAndEveryGroupShowsItsRows) {
    EXPECT_EQ(controller->Views()->Count(), 5); // the folder view and the four defaults
    EXPECT_EQ(combo->Items()->Count(), 5);
    for (const auto& fields : kDefaultViews) {
        TZOLVAudioLibraryDataView* view = View(fields);
        ASSERT_TRUE(view);
        SCOPED_TRACE(N(view->GetName()));
        controller->SelectView(view);
        Pump();
        EXPECT_EQ(combo->Selected()->Data, view);
        // All groups: the alphabet bar's "All" item.
        tree->AlphaBar()->SetSelected(tree->AlphaBar()->AllItem());
        Pump();

        std::vector<std::string> names;
        for (const UnicodeString& f : fields)
            names.push_back(N(f));
        // The same column list serves SELECT and GROUP BY, so sqlite3 prints each combination of
        // values once.
        std::string columns;
        for (const std::string& n : names)
            columns += (columns.empty() ? "" : ", ") + n;
        std::set<std::string> expected;
        std::istringstream groups(Sql("SELECT " + columns + " FROM MediaBase GROUP BY " + columns + ";"));
        for (std::string line; std::getline(groups, line);) {
            // Each level files the row under every "/"-part of its value, "< none >" when empty.
            std::vector<std::string> paths{""};
            // Each level multiplies the paths by the parts of its value. The line
            // "Jazz/Blues|Cat/Dan|Album 6" from row 29 grows from one path to two, four and again
            // four, among them "Blues\Dan\Album 6".
            for (const std::string& value : SplitLine(line, '|')) {
                std::vector<std::string> parts;
                // An empty value still needs one part; with none, the product would be empty and
                // the path would vanish.
                if (value.empty())
                    parts.push_back("< none >");
                else
                    for (const std::string& p : SplitLine(value, '/'))
                        if (!p.empty()) parts.push_back(p);
                std::vector<std::string> next;
                for (const std::string& path : paths)
                    for (const std::string& p : parts)
                        next.push_back(path + (path.empty() ? "" : "\\") + p);
                paths = next;
            }
            expected.insert(paths.begin(), paths.end());
        }
        std::set<std::string> leaves;
        Leaves(&tree->DataSource()->Root, "", leaves);
        EXPECT_EQ(leaves, expected);

        // Every node's rows: those whose values hold its keys, as sqlite3 dumps them.
        const std::map<Int64, std::vector<std::string>> rows = Dump(names);
        std::vector<TVUXTreeViewNode*> nodes;
        Nodes(tree->TreeView()->GetRoot(), nodes);
        // Keeps the loop below from passing because the tree is empty.
        ASSERT_GT(nodes.size(), 10u);
        // Every top-level group and an even spread of the deeper ones (a refill costs).
        const std::size_t stride = std::max<std::size_t>(1, nodes.size() / 40);
        // Counts the nodes visited, not their index, so that every eighth visited node is also
        // checked through Python whatever the stride is.
        int checked = 0;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            TVUXTreeViewNode* node = nodes[n];
            // With 400 nodes the stride is 10 and every tenth deeper node is visited; below 80
            // nodes it is 1 and none is skipped.
            if (node->GetParent() != tree->TreeView()->GetRoot() && n % stride != 0) continue;
            SelectNode(node);
            const std::vector<std::string> keys = Keys(node);
            std::set<Int64> want;
            for (const auto& [id, values] : rows) {
                bool match = true;
                // A node high in the tree has fewer keys than the view has fields, and the levels
                // below it don't restrict the rows. "(Show All)" has no keys and so expects every
                // row.
                for (std::size_t k = 0; k < keys.size() && match; ++k) {
                    const std::vector<std::string> parts = SplitLine(values[k], '/');
                    // The "< none >" group has an empty key and takes rows whose value is empty.
                    // Any other key has to equal one whole part: "Cat" finds "Cat/Dan", but "Album
                    // 1" doesn't find "Album 12".
                    match = keys[k].empty() ? values[k].empty()
                                            : std::find(parts.begin(), parts.end(), keys[k]) != parts.end();
                }
                if (match) want.insert(id);
            }
            ASSERT_EQ(TableIDs(), want) << N(node->Caption);
            // The same rows as Python's sqlite3 gives for the bound condition (a sample: one call each).
            if (checked++ % 8 == 0) EXPECT_EQ(PyIDs(CurrentCondition()), want) << N(node->Caption);
        }
    }
}

TEST_F(DataController, FolderViewSelectsEachFolderOnItsMountPointOnly) {
    controller->SelectView(controller->FileView());
    Pump();
    const TZOLVMediaGridDataTreeNode& root = tree->DataSource()->Root;
    // Asserted because both children are read next.
    ASSERT_EQ(root.Count(), 2);
    EXPECT_EQ(root.Child(0)->Key, u"/");
    EXPECT_EQ(root.Child(1)->Key, u"/mnt/usb");
    // In each dumped row, value 0 is the drive's ID as text and value 1 the full file name.
    const std::map<Int64, std::vector<std::string>> rows = Dump({"iDriveID", "sName"});
    std::vector<TVUXTreeViewNode*> nodes;
    Nodes(tree->TreeView()->GetRoot(), nodes);
    int folders = 0;
    for (TVUXTreeViewNode* node : nodes) {
        const std::vector<std::string> keys = Keys(node);
        if (keys.empty()) continue; // "(Show All)"
        SelectNode(node);
        // The mount point "/" already ends in a separator and the other doesn't. The keys
        // "/mnt/usb", "d1" and "a_b" become "/mnt/usb/d1/a_b/".
        std::string prefix = keys[0] == "/" ? "/" : keys[0] + "/";
        for (std::size_t k = 1; k < keys.size(); ++k)
            prefix += keys[k] + "/";
        // The IDs the fixture gave the two mount points.
        const std::string drive = keys[0] == "/" ? "1" : "2";
        std::set<Int64> want;
        for (const auto& [id, values] : rows)
            if (values[0] == drive && values[1].compare(0, prefix.size(), prefix) == 0) want.insert(id);
        // Folders come from file names, so a folder without files would be an error in the tree.
        // It also keeps two empty sets from passing as equal.
        ASSERT_FALSE(want.empty()) << prefix;
        ASSERT_EQ(TableIDs(), want) << prefix;
        // In a LIKE pattern "a_b" would match "axb" too, and "a%b" would match all three names.
        // The expected rows come from a literal comparison, so a wildcard left unescaped shows up
        // as extra rows.
        if (keys.back() == "a_b" || keys.back() == "a%b") {
            ++folders;
            EXPECT_EQ(PyIDs(CurrentCondition()), want) << prefix;
        }
    }
    // d0..d2 on both mount points, each with "a_b" and "a%b".
    EXPECT_EQ(folders, 12);
    // The index bar's "!" (mount points begin with '/') selects every drive.
    TZOLVAudioLibraryDataControllerQueryBuilder::QueryFolderCondition(library.get(), {}, nullptr);
    TZOLVMediaGridAlphabeticItem bang(u'!');
    EXPECT_TRUE(TZOLVAudioLibraryDataControllerQueryBuilder::QueryFolderCondition(library.get(), {}, &bang)
                    .IsEmpty());
    // A mount point alone: only the drive.
    const TZOLVAudioLibraryCondition drive =
        TZOLVAudioLibraryDataControllerQueryBuilder::QueryFolderCondition(library.get(), {{u"", u"/mnt/usb"}},
                                                                          nullptr);
    // The drive's ID is a bound parameter, so the text is the same for any mount point.
    EXPECT_EQ(drive.Text, u"iDriveID = ?");
    // Every seventh row lies on the second mount point: rows 7 to 294, which makes 42.
    EXPECT_EQ(PyIDs(drive).size(), std::size_t(300 / 7));
}

TEST_F(DataController, SevenLinkJumpsLeaveSixSnapshotsThatGoBackNewestFirst) {
    Counter changes;
    controller->OnGrouppingHistoryChanged = TNotifyEvent(&changes, &Counter::On);
    // Links alternate between the album and the album artist columns, each to a value other
    // than the group shown, so every place differs from the one before.
    struct TPlace {
        // The view and the group path together tell one place from another.
        TZOLVAudioLibraryDataView* view;
        UnicodeString path;
    };
    std::vector<TPlace> places;
    for (int jump = 1; jump <= 7; ++jump) {
        // Odd jumps follow an album, even ones an album artist, so the view changes with each
        // jump.
        TZOLVMediaGridTableColumn* column = table->FindTableColumn(jump % 2 ? u"sAlbum" : u"sAlbumArtist");
        ASSERT_TRUE(column);
        const Integer index = column->DataColumn->Index();
        TZOLVMediaGridTableRow* row = nullptr;
        UnicodeString value;
        // Stops at the first row that fits, which leaves its text in the variable for the checks
        // below.
        for (Integer i = 0; i < table->GetCount() && !row; ++i) {
            TZOLVMediaGridTableRow* r = table->Row(i);
            value = column->DataColumn->GetValueText(r->DataRow->Values[std::size_t(index)]);
            // Empty values and values with "/" are skipped because their groups aren't named by
            // the whole value, and the path check below expects just that. The group now shown is
            // skipped because a jump to it would lead nowhere new.
            if (!value.empty() && value.find(u'/') == UnicodeString::npos &&
                value + u"\\" != tree->GetSelectedPath())
                row = r;
        }
        ASSERT_TRUE(row) << jump;
        // Copied before the jump, as the refill may replace the table's rows.
        const UnicodeString file = row->DataRow->FileName;
        ASSERT_TRUE(controller->FollowLink(row, column));
        Pump();
        // The link leads to a view whose top level is the clicked column.
        EXPECT_EQ(controller->CurrentView()->GetFilter()->Fields.front(), column->DataColumn->FieldName);
        EXPECT_EQ(tree->GetSelectedPath(), value + u"\\");
        // The clicked file keeps the focus in the new group.
        EXPECT_EQ(table->FocusedFileName(), file);
        places.push_back({controller->CurrentView(), tree->GetSelectedPath()});
    }
    // The seventh jump pushes out the oldest snapshot, the place from before the first jump. The
    // event still comes once per jump.
    EXPECT_EQ(controller->HistoryCount(), 6);
    EXPECT_EQ(changes.count, 7);
    // The place after jump 7 is the current one, so the first step back leads to index 5, the
    // place after jump 6, and the last to index 0, the place after jump 1.
    for (int back = 6; back >= 1; --back) {
        ASSERT_TRUE(controller->CanGoBack());
        controller->GoBack();
        Pump();
        EXPECT_EQ(controller->CurrentView(), places[std::size_t(back - 1)].view);
        EXPECT_EQ(tree->GetSelectedPath(), places[std::size_t(back - 1)].path);
    }
    EXPECT_FALSE(controller->CanGoBack());
    // Seven jumps and six steps back, with one event each.
    EXPECT_EQ(changes.count, 13);
    // A column no view begins with is no link.
    EXPECT_FALSE(controller->FollowLink(table->Row(0), table->FindTableColumn(u"sTitle")));
}

TEST_F(DataController, MarkChangeRebuildsTheTreeOnlyWhenGroupedByMark) {
    TZOLVAudioLibraryDataView* albums = View({u"sAlbum"});
    controller->SelectView(albums);
    Pump();
    tree->TreeView()->SetSelected(tree->TreeView()->GetRoot()->GetNode(0)); // "(Show All)"
    Pump();
    // The node's address serves as the test: a rebuilt tree would have new nodes, so finding the
    // same pointer later shows that the tree was left alone.
    const TZOLVMediaGridDataTreeNode* before = tree->DataSource()->Root.Child(0);
    TZOLVMediaGridTableRow* row = table->Row(0);
    const Int64 id = row->DataRow->ID;
    // SetMark is given no row; it works on the table's selection.
    table->SetSelected(row);
    controller->SetMark(5.0);
    // Runs what other threads have queued for the main thread, before the messages that may follow
    // from it.
    CheckSynchronize();
    Pump();
    // The mark arrives as a floating-point number, so the tool prints "5.0" where the fixture had
    // written an integer.
    EXPECT_EQ(Sql("SELECT iMark FROM MediaBase WHERE ID = " + std::to_string(id)), "5.0");
    EXPECT_EQ(tree->DataSource()->Root.Child(0), before); // not rebuilt
    TZOLVMediaGridTableRow* found = nullptr;
    // The row is looked up again by file name, so that the value checked is the one the table
    // holds now.
    ASSERT_TRUE(table->FindRow(row->DataRow->FileName, found));
    const TZOLVMediaGridDataColumn* mark = table->DataSource()->Columns.Find(u"iMark");
    EXPECT_EQ(found->DataRow->Values[std::size_t(mark->Index())]->Integer, 5);

    // A view by mark: the tree follows.
    auto filter = std::make_unique<TZOLVAudioLibraryGroupFilter>();
    filter->Fields = {u"iMark"};
    filter->Caption = u"Marks";
    // The list takes ownership of the filter. The returned pointer is used until the view is
    // removed at the end.
    TZOLVAudioLibraryDataView* marks = controller->Views()->AddUserView(std::move(filter));
    controller->SelectView(marks);
    Pump();
    const TZOLVMediaGridDataTreeNode* first = tree->DataSource()->Root.Child(0);
    // Every file of mark 0 gets 1: the group "0" goes.
    EXPECT_EQ(N(first->Key), "0");
    // The tree view puts "(Show All)" in front, so the first group, child 0 in the data tree, is
    // node 1 here.
    tree->TreeView()->SetSelected(tree->TreeView()->GetRoot()->GetNode(1)); // the group "0"
    Pump();
    // The fixture has 50 rows of mark 0, one fewer if the first half of the test changed one of
    // them.
    table->SelectAll();
    controller->SetMark(1.0);
    CheckSynchronize();
    Pump();
    EXPECT_EQ(Sql("SELECT count(*) FROM MediaBase WHERE iMark = 0"), "0");
    // With its last file gone the group "0" is dropped, and "1" moves up to first place.
    EXPECT_EQ(N(tree->DataSource()->Root.Child(0)->Key), "1");

    // A view deleted while current: the first view of the list becomes current.
    controller->Views()->Remove(marks);
    Pump();
    EXPECT_EQ(controller->CurrentView(), controller->Views()->Item(0));
    // The combo follows the list back to the folder view and the four defaults.
    EXPECT_EQ(combo->Items()->Count(), 5);
}

TEST_F(DataController, SelectionChangesInsideAnUpdateRefillTheTableOnce) {
    controller->SelectView(View({u"sGenre", u"sAlbumArtist", u"sAlbum"}));
    Pump();
    std::vector<TVUXTreeViewNode*> nodes;
    Nodes(tree->TreeView()->GetRoot(), nodes);
    // The loop below uses the indexes 1 to 6.
    ASSERT_GT(nodes.size(), 6u);
    // Drops the fills counted during SetUp and the change of view.
    refills.count = 0;
    controller->BeginUpdate();
    for (std::size_t i = 1; i <= 6; ++i)
        SelectNode(nodes[i]);
    // SelectNode has pumped the messages six times by now, so it is the open update that holds the
    // refill back and not a lack of processing.
    EXPECT_EQ(refills.count, 0);
    controller->EndUpdate();
    // No Pump in between: the refill happens inside EndUpdate itself.
    EXPECT_EQ(refills.count, 1);
    // The single refill shows the last of the six groups, not the first.
    EXPECT_EQ(TableIDs(), PyIDs(CurrentCondition()));
    // Outside an update each selection refills.
    SelectNode(nodes[1]);
    SelectNode(nodes[2]);
    // One from EndUpdate and one for each of the two selections after it.
    EXPECT_EQ(refills.count, 3);
}

TEST_F(DataController, ConfigSaveAndLoadKeepTheViewsAndThePlace) {
    controller->SelectView(View({u"sAlbumArtist", u"sAlbum"}));
    Pump();
    // With "All" chosen no initial letter limits the tree, so the group "Band 3" can be selected.
    tree->AlphaBar()->SetSelected(tree->AlphaBar()->AllItem());
    Pump();
    tree->SetSelectedPath(u"Band 3\\");
    Pump();
    const fs::path ini = folder / "settings.ini";
    auto settings = std::unique_ptr<TVUXIniFile>(rtl::New<TVUXIniFile>(U(ini)));
    // The name of the current view goes into the ini section, and the list of views into a
    // database in the folder.
    controller->ConfigSave(settings.get(), u"DataController", U(folder));
    EXPECT_EQ(N(settings->ReadString(u"DataController", u"DataView", {})),
              N(controller->CurrentView()->GetName()));
    EXPECT_TRUE(fs::exists(folder / "ZOLV3-DataViews.db"));

    // Moves to another view, so that the one found after loading has to come from the settings.
    controller->SelectView(controller->FileView());
    Pump();
    // Reads from the same ini object, so the values needn't have been written to disk.
    controller->ConfigLoad(settings.get(), u"DataController", U(folder));
    Pump();
    // The view is searched for again and not compared with a pointer from before, as loading may
    // build new view objects.
    EXPECT_EQ(controller->CurrentView(), View({u"sAlbumArtist", u"sAlbum"}));
    // Still five: the loaded views replace those in the list and aren't added to them.
    EXPECT_EQ(controller->Views()->Count(), 5);
    EXPECT_EQ(tree->GetSelectedPath(), u"Band 3\\");
    // The table has to follow the restored group as well, not just the tree.
    EXPECT_EQ(TableIDs(), PyIDs(CurrentCondition()));
}
