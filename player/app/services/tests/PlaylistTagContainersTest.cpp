// The quick tag editor over playlist entries, driven as its window drives the controller: an MP3
// of a playlist edited from the playlist changes the file (read back by mutagen) and the entry; an
// entry no reader takes opens read-only from what the playlist knows; an address is edited in the
// entry alone, and not at all once its playlist was closed; the playing radio stream's entry
// carries the station's headers as its log, another address none.

#include "player/app/services/ZOLV.Playlists.TagContainers.h"

#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/audioinfo/tests/EditorTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Controller.h"
#include "shared/sound/tests/RadioTestSupport.h"

using namespace playertest;

namespace {

// Runs the helper script's "dump" command and returns the fields it read from the file, so a saved
// tag is checked by a reader other than the editor under test.
interop::TDump Mutagen(const fs::path& p) {
    return interop::RunDump({"/usr/bin/python3",
                             ZOLV_TEST_SOURCE_DIR
                             "/../../../../runtime/audioinfo/tests/helpers/mutagen_fields.py",
                             "dump", p.string()});
}

// The editor as its window runs it: one edit page per tag with the 18 fields, what is saved or
// renamed handed to the owner.
class ScriptedEditor : public IZOLVQuickTagEditorControllerEvents {
public:
    // The body runs once all members are built, so callbacks arriving while the file loads can
    // already use root_ and owner_. The owner is a plain pointer and must outlive this editor.
    ScriptedEditor(TVUXStringList* files, TZOLVPlaylistQteOwner* owner, Integer index) : owner_(owner) {
        root_->SetBounds(0, 0, 400, 600);
        controller_.Files()->Append(files);
        controller_.FileLoad(index);
    }
    // Drops the pages while the edits and check boxes they refer to still exist under root_.
    ~ScriptedEditor() override { controller_.ClearPages(); }

    // Builds a page for each page of the loaded editor, in the same order. ShowPage relies on that
    // order, since it looks a name up by the editor's index and activates the controller's page of
    // that index.
    void CreatePages() override {
        TQEKEditor* editor = controller_.Editor();
        for (Integer i = 0; i < editor->GetPageCount(); ++i) {
            auto page = std::make_unique<TZOLVQuickTagEditorEditPage>(editor->GetPage(i));
            for (Integer t = 0; t < QEKQuickSetMaskFieldCount; ++t) {
                auto* edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(root_.get()));
                edit->SetParent(root_.get());
                auto* box = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(root_.get()));
                box->SetParent(root_.get());
                // Each edit and check box pair is filed under its field type, the key by which Set
                // finds it again.
                page->Fields().Add(edit, box, TQEKQuickSetMaskField(t));
            }
            // The controller takes the page over here, so it must be filled before this call.
            controller_.RegisterPage(std::move(page));
        }
    }
    void FileIndexChanged() override {}
    void FileInfoChanged(TNUQCustomFileInfo* info, TObject* object) override {
        owner_->FileInfoChanged(info, object);
    }
    void FileRenamed(const UnicodeString& oldName, const UnicodeString& newName, TObject* object) override {
        owner_->FileRenamed(oldName, newName, object);
    }
    // The tab of that tag, as a click on it chooses.
    void ShowPage(const UnicodeString& tag) {
        // A tag with no page leaves the active page as it was, which the assertion below then
        // reports. That assertion leaves only this helper; the calling test runs on.
        for (Integer i = 0; i < controller_.GetPageCount(); ++i)
            if (controller_.Editor()->GetPage(i)->Name == tag) controller_.SetActivePageIndex(i);
        ASSERT_EQ(controller_.GetActivePageMask()->Name, tag);
    }
    // Puts the value into the active page's field, so the page has to be chosen first where the
    // tag matters. Nothing is stored until the controller's SaveChanges is called.
    void Set(TQEKQuickSetMaskField type, const UnicodeString& value) {
        auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(controller_.GetActivePage());
        TZOLVQuickTagEditorEditField* f = nullptr;
        ASSERT_TRUE(page && page->Fields().FindByValueType(type, f));
        f->SetEditValue(value);
    }

    TZOLVQuickTagEditorController& Controller() { return controller_; }
    TQEKEditor* Editor() { return controller_.Editor(); }

private:
    // Declared before controller_ and so destroyed after it: the controls outlast the controller
    // that works with them.
    std::unique_ptr<BareRoot> root_ = std::make_unique<BareRoot>();
    TZOLVPlaylistQteOwner* owner_;
    TZOLVQuickTagEditorController controller_{this};
};

class PlaylistTagContainersTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // Replaces the window with a scripted editor. The lambda holds the fixture's address, so
        // TearDown has to take it out again.
        SetQuickTagEditorLauncher(
            [this](TVUXStringList* files, TZOLVPlaylistQteOwner* owner, bool multiple, Integer index) {
                EXPECT_FALSE(multiple);
                // The new editor is fully loaded before the assignment destroys the previous one,
                // so for a moment both exist.
                editor = std::make_unique<ScriptedEditor>(files, owner, index);
            });
    }
    void TearDown() override {
        // The editor goes first because it still points to its owner and works on entries of the
        // playlists the base fixture is about to take down.
        editor.reset();
        SetQuickTagEditorLauncher(nullptr);
        ControllerFixture::TearDown();
    }
    // Null has two meanings here: the editor has no container, or it has one that is not a
    // playlist item container. Tests that expect null therefore also check that the file is loaded
    // or editable.
    TZOLVCustomPlaylistItemTagContainer* Container() {
        return dynamic_cast<TZOLVCustomPlaylistItemTagContainer*>(editor->Editor()->GetContainer());
    }
    std::unique_ptr<ScriptedEditor> editor;
};

TEST_F(PlaylistTagContainersTest, AnEntryEditedFromThePlaylistChangesTheFileAndTheEntry) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path mp3 = dir / "song.mp3";
    editortest::MakeAudio(mp3, {{"title", "Old"}, {"artist", "Band"}, {"album", "LP"}});
    // Taken before the edit as the baseline for the comparison after saving.
    const auto before = Mutagen(mp3);
    TZOLVPlaylistStorage* list = AddPlaylist("list", {mp3});
    TZOLVPlaylistItem* entry = list->GetItem(0);

    EditEntryTags(entry);
    ASSERT_TRUE(editor);
    EXPECT_EQ(Container(), nullptr) << "a real file is read by its own container";
    ASSERT_TRUE(editor->Controller().GetCanEdit());
    editor->ShowPage(u"ID3v2");
    editor->Set(qsTitle, u"Neu – ü");
    // An empty text means the save succeeded; a failed one returns a message, as the closed
    // playlist below shows.
    EXPECT_EQ(editor->Controller().SaveChanges(), u"");

    // The whole dump is compared with only the title replaced, so a save that dropped or altered
    // the artist or album would fail too.
    auto expected = before;
    expected["id3:TIT2"] = "Neu – ü";
    EXPECT_EQ(Mutagen(mp3), expected);
    EXPECT_EQ(entry->GetTitle(), u"Neu – ü");
    EXPECT_EQ(entry->GetArtist(), u"Band");
}

TEST_F(PlaylistTagContainersTest, AnEntryNoReaderTakesOpensReadOnly) {
    TZOLVPlaylistStorage* list = AddPlaylist("list", {});
    TNUQFileInfo info;
    info.SetTitle(u"Track Three");
    info.SetArtist(u"Someone");
    // The file is never created, so the title and artist can only come from the info handed over
    // here.
    TZOLVPlaylistItem* entry = list->InternalAddItem(U(dir / "missing.xyz"), &info, -1);
    EditEntryTags(entry);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->Editor()->GetIsLoaded());
    ASSERT_NE(dynamic_cast<TZOLVPlaylistItemTagContainer*>(Container()), nullptr);
    EXPECT_FALSE(editor->Controller().GetCanEdit());
    EXPECT_EQ(editor->Editor()->GetMixedInfo()->GetTitle(), u"Track Three");
    // Asks the container directly, so the refusal does not rest on the controller's own check
    // alone.
    EXPECT_FALSE(Container()->SaveChanges());
    // Without this, the check for an editor after the next call would pass on the old one.
    editor.reset();

    // Without its entry the name alone opens nothing.
    EditFileTags(U(dir / "missing.xyz"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->Editor()->GetIsLoaded());
}

TEST_F(PlaylistTagContainersTest, AnAddressIsEditedInItsEntryUntilThePlaylistCloses) {
    TZOLVPlaylistStorage* list = AddPlaylist("list", {});
    list->AddURL(u"http://radio.example/live", u"Radio One");
    TZOLVPlaylistItem* entry = list->GetItem(0);
    // A list of one entry takes the plural call, yet the launcher still expects multiple to be
    // false.
    EditEntriesTags({entry});
    ASSERT_TRUE(editor && editor->Editor()->GetIsLoaded());
    auto* url = dynamic_cast<TZOLVPlaylistItemTagContainerURL*>(Container());
    ASSERT_NE(url, nullptr);
    // Nothing is playing, so the entry gets the plain address container, without a station log.
    EXPECT_EQ(dynamic_cast<TZOLVPlaylistItemTagContainerPlayableURL*>(Container()), nullptr);
    EXPECT_EQ(url->GetFormatType(), u"-");
    ASSERT_TRUE(editor->Controller().GetCanEdit());
    // No page is chosen first: the edit goes to the page that is active after loading.
    editor->Set(qsTitle, u"Radio Two");
    editor->Set(qsGenre, u"Jazz");
    EXPECT_EQ(editor->Controller().SaveChanges(), u"");
    EXPECT_EQ(entry->GetTitle(), u"Radio Two");
    EXPECT_EQ(entry->GetGenre(), u"Jazz");
    EXPECT_EQ(entry->GetFileName(), u"http://radio.example/live");

    // Edited again, but the playlist goes before the save: nothing is written anywhere.
    TZOLVPlaylistStorage* other = AddPlaylist("other", {});
    other->AddURL(u"http://radio.example/other", u"Other");
    EditEntryTags(other->GetItem(0));
    ASSERT_TRUE(editor->Editor()->GetIsLoaded());
    editor->Set(qsTitle, u"Lost");
    // The editor stays open on an entry whose playlist is now gone. Neither other nor its item may
    // be used from here on.
    PlaylistController()->CloseStorage(other, cmRemove);
    EXPECT_NE(editor->Controller().SaveChanges(), u"");
    // The entry edited first must not receive the lost title either.
    EXPECT_EQ(entry->GetTitle(), u"Radio Two");
}

TEST_F(PlaylistTagContainersTest, ThePlayingStationsEntryCarriesItsHeadersAsLog) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    radiotest::StationScript script;
    script.audio = radiotest::MakeAudio(dir);
    ASSERT_FALSE(script.audio.empty());
    radiotest::Station station(script);
    radiotest::PatientNetwork patience;
    TZOLVPlaylistStorage* list = AddPlaylist("radio", {});
    const UnicodeString address = rtl::Utf8ToUtf16(station.Url("/stream"));
    list->AddURL(address, u"Test Radio");
    list->AddURL(u"http://radio.example/elsewhere", u"Elsewhere");
    ASSERT_TRUE(controller->PlayStorage(list, 0, 0));
    // Playing alone is not enough: the stream must also be known as remote before the entry is
    // opened as the playing station's.
    ASSERT_TRUE(PumpUntil(
        [&] { return Player().GetState() == opsPlay && Player().StreamInfo().GetIsRemoteStream(); }));

    EditEntryTags(list->GetItem(0));
    auto* playing = dynamic_cast<TZOLVPlaylistItemTagContainerPlayableURL*>(Container());
    ASSERT_NE(playing, nullptr);
    EXPECT_TRUE(playing->LogValid());
    EXPECT_NE(playing->GetLog().find(u"icy-name: Test Radio"), UnicodeString::npos) << S(playing->GetLog());
    {
        // The editor's log page asks the container for its log (held no longer than it lives).
        ComPtr<IZOLVQuickTagEditorFileLog> log;
        // The log is reached through the object's interface, and must be the same text the
        // container returns directly.
        ASSERT_TRUE(Supports(static_cast<TObject*>(playing), log) && log);
        EXPECT_EQ(log->GetLog(), playing->GetLog());
    }
    EXPECT_EQ(playing->GetFormatType(), u"MP3");

    // The station still plays while this neighbour is opened, so the choice of container has to go
    // by the entry's address, not by its playlist.
    EditEntryTags(list->GetItem(1));
    EXPECT_EQ(dynamic_cast<TZOLVPlaylistItemTagContainerPlayableURL*>(Container()), nullptr);
    EXPECT_NE(dynamic_cast<TZOLVPlaylistItemTagContainerURL*>(Container()), nullptr);
    // Playback has to end before the local station is destroyed at the end of the test.
    ASSERT_EQ(CoreSend(cmd::Stop), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Stopped(); }));
}

} // namespace
