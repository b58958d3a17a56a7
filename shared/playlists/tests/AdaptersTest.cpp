// The playlist objects of the plug-in API: property and result tables, cut links, foreign and
// wrong objects, other threads, listeners, sorting and adding through the API.

#include "PlaylistTestSupport.h"

#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/playlists/ZOLV.Playlists.Adapters.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win/Clock.h"

#include <thread>

using namespace plstest;
using ::testing::ElementsAre;

namespace {

// Writes each notification down as text in order of arrival, so a test can compare the whole
// sequence and notice extra or repeated calls.
class Listener : public TInterfacedObject, public IZOLVPlaylistListener {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVPlaylistListener)
public:
    std::vector<std::string> heard;
    HRESULT Activated() noexcept override { return heard.push_back("activated"), S_OK; }
    HRESULT Changed(uint32_t flags) noexcept override {
        // The comma operator records the call first and then yields S_OK. The flags are written in
        // decimal, so a value of 2 reads "changed 2".
        return heard.push_back("changed " + std::to_string(flags)), S_OK;
    }
    HRESULT Removed() noexcept override { return heard.push_back("removed"), S_OK; }
};

// A property list of someone else's.
class Foreign : public TZOLVPropertyList, public IZOLVPlaylistItem {
    // Implements the entry interface without being the playlist's own adapter. The tests pass it
    // in to check that calls recognize their own objects and do not rely on the interface alone.
    ZOLV_INTERFACES(TZOLVPropertyList, IZOLVPlaylistItem)
public:
    ZOLV_PROPERTY_LIST_METHODS
    HRESULT RereadFileInfo() noexcept override { return S_OK; }
};

// Gives each test a core, a file manager and a playlist of three entries that stands outside the
// controller, together with its API adapter.
class PlaylistAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings left by an earlier test are dropped first, so that each test starts from the
        // defaults.
        PlaylistCommonSettingsFree();
        PlaylistCommonSettings()->SetAutoScanPlaylists(false);
        manager = TZOLVFileManager::CreateInstance(&core);
        // Only these two extensions are known as audio, which is what later keeps a .txt file out
        // of a folder that is added.
        manager->KnownFormats()->Add(u"Audio", u"*.mp3;*.wav;", ffcAudio);
        playlist = std::make_unique<TZOLVPlaylistStorage>();
        playlist->Initialize(u"Test", u"");
        TVUXStringList files;
        // The names are chosen so that the orders differ: as added b10, b2, a; in natural order a,
        // b2, b10; in plain text order a, b10, b2. A sort that does nothing or compares digits as
        // text is noticed.
        for (const char16_t* n : {u"/m/b10.mp3", u"/m/b2.mp3", u"/m/a.mp3"})
            files.Add(n);
        ASSERT_TRUE(playlist->AddNoExpand(&files, 0, -1));
        api = TZOLVPlaylistAdapters::Get(playlist.get());
    }
    void TearDown() override {
        // The adapter reference goes before the playlist, and the playlist before the file manager
        // and the settings it was created under.
        api = nullptr;
        playlist.reset();
        TZOLVFileManager::FreeInstance();
        PlaylistCommonSettingsFree();
    }
    ComPtr<IZOLVPlaylistItem> Item(Integer index) {
        ComPtr<IZOLVPlaylistItem> item;
        // EXPECT is used because ASSERT cannot return from a function with a result; on failure
        // the caller gets whatever the call left in the pointer.
        EXPECT_EQ(api->GetItem(index, IZOLVPlaylistItem::IID,
                               reinterpret_cast<void**>(item.ReleaseAndGetAddressOf())),
                  S_OK);
        return item;
    }
    IZOLVPropertyList* Props() {
        // The cast goes through TZOLVPropertyList to name the base from which the interface is
        // taken.
        return static_cast<IZOLVPropertyList*>(static_cast<TZOLVPropertyList*>(api.Get()));
    }
    static std::string Text(IZOLVPropertyList* list, Integer id) {
        ComPtr<IUnknown> value;
        // Reads a string property as a plug-in would: it asks for an object and then takes the
        // text out of it.
        EXPECT_EQ(list->GetValueAsObject(id, IUnknown::IID,
                                         reinterpret_cast<void**>(value.ReleaseAndGetAddressOf())),
                  S_OK);
        return S(TZOLVStringHelper::GetData(value.Get()));
    }
    // Reads the playlist directly and not through the API, so that checks of the order do not
    // depend on the adapters under test.
    std::vector<std::string> Names() const {
        std::vector<std::string> r;
        for (Integer i = 0; i < playlist->GetItemsCount(); ++i)
            r.push_back(S(playlist->GetItem(i)->GetFileName()));
        return r;
    }

    // Members are destroyed in reverse order, so the core outlives the playlist and the adapter.
    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    std::unique_ptr<TZOLVPlaylistStorage> playlist;
    ComPtr<TZOLVPlaylistStorageAdapter> api;
};

// Asking twice for the adapter of one object must give the same pointer, since plug-ins may
// compare entries by it. A null entry gives a null adapter, and a foreign object is refused with
// E_INVALIDARG.
TEST_F(PlaylistAdapters, OneAdapterPerObjectKeptByTheObject) {
    EXPECT_EQ(TZOLVPlaylistAdapters::Get(playlist.get()).Get(), api.Get());
    ComPtr<IZOLVPlaylistItem> a = Item(0), b = Item(0);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(TZOLVPlaylistAdapters::Get(static_cast<TZOLVPlaylistItem*>(nullptr)), nullptr);
    TZOLVPlaylistItem* entry;
    HRESULT result;
    EXPECT_TRUE(TZOLVPlaylistAdapters::GetItem(a.Get(), entry, result));
    // The way back from adapter to entry gives the playlist's own object, not a copy.
    EXPECT_EQ(entry, playlist->GetItem(0));
    ComPtr<Foreign> foreign(new Foreign());
    EXPECT_FALSE(
        TZOLVPlaylistAdapters::GetItem(static_cast<IZOLVPlaylistItem*>(foreign.Get()), entry, result));
    EXPECT_EQ(result, E_INVALIDARG);
    EXPECT_EQ(api->DeleteItem(foreign.Get()), E_INVALIDARG);
}

// Follows one entry through reading, changing, moving and renaming, and then through its deletion
// while the plug-in still holds the adapter.
TEST_F(PlaylistAdapters, EntryPropertiesAndADeletedEntry) {
    ComPtr<IZOLVPlaylistItem> item = Item(1);
    EXPECT_EQ(Text(item.Get(), ZOLV_PLITEM_FILENAME), "/m/b2.mp3");
    // Starts at a value that no property here returns, so a call that succeeds without writing its
    // result is noticed.
    Integer v = -2;
    const struct {
        Integer id, expected;
    } ints[] = {{ZOLV_PLITEM_INDEX, 1}, {ZOLV_PLITEM_SWITCH, 1}, {ZOLV_PLITEM_SELECTED, 0}};
    for (const auto& c : ints) {
        EXPECT_EQ(item->GetValueAsInt32(c.id, &v), S_OK) << c.id;
        EXPECT_EQ(v, c.expected) << c.id;
    }
    // 77 is not a property of an entry, and an unknown id is an invalid argument.
    EXPECT_EQ(item->GetValueAsInt32(77, &v), E_INVALIDARG);
    EXPECT_EQ(item->SetValueAsInt32(ZOLV_PLITEM_SWITCH, 0), S_OK);
    EXPECT_FALSE(playlist->GetItem(1)->GetFlag(pifSwitchedOn));
    // Writing the index moves the entry: b10, b2, a becomes b2, b10, a. The same adapter now
    // stands for entry 0, which is why the checks below look there.
    EXPECT_EQ(item->SetValueAsInt32(ZOLV_PLITEM_INDEX, 0), S_OK);
    EXPECT_THAT(Names(), ElementsAre("/m/b2.mp3", "/m/b10.mp3", "/m/a.mp3"));
    // A file name must be a string of this system.
    EXPECT_EQ(item->SetValueAsObject(ZOLV_PLITEM_FILENAME, static_cast<IZOLVPlaylist*>(api.Get())),
              E_INVALIDARG);
    EXPECT_EQ(item->SetValueAsObject(ZOLV_PLITEM_FILENAME, MakeStringAdapter(u"/m/c.mp3").Get()), S_OK);
    EXPECT_EQ(S(playlist->GetItem(0)->GetFileName()), "/m/c.mp3");
    ComPtr<IUnknown> owner;
    EXPECT_EQ(item->GetValueAsObject(ZOLV_PLITEM_PLAYLIST, IZOLVPlaylist::IID,
                                     reinterpret_cast<void**>(owner.ReleaseAndGetAddressOf())),
              S_OK);
    // The two pointers may be different interfaces of one object, so identity is compared through
    // SameObject and not by address.
    EXPECT_TRUE(SameObject(owner.Get(), static_cast<IZOLVPlaylist*>(api.Get())));
    ComPtr<IZOLVFileInfo> info;
    EXPECT_EQ(item->GetValueAsObject(ZOLV_PLITEM_FILEINFO, IZOLVFileInfo::IID,
                                     reinterpret_cast<void**>(info.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_TRUE(info);
    // The information object shows the name set a moment ago through the entry.
    EXPECT_EQ(Text(info.Get(), ZOLV_FILEINFO_FILENAME), "/m/c.mp3");

    // The entry goes; the plug-in keeps its objects.
    EXPECT_EQ(api->DeleteItem(item.Get()), S_OK);
    EXPECT_EQ(playlist->GetItemsCount(), 2);
    // The adapter outlives its entry but is cut off from it: reading, writing and rereading all
    // answer E_HANDLE.
    EXPECT_EQ(item->GetValueAsInt32(ZOLV_PLITEM_INDEX, &v), E_HANDLE);
    EXPECT_EQ(item->SetValueAsInt32(ZOLV_PLITEM_SELECTED, 1), E_HANDLE);
    EXPECT_EQ(item->RereadFileInfo(), E_HANDLE);
    ComPtr<IUnknown> none;
    EXPECT_EQ(item->GetValueAsObject(ZOLV_PLITEM_FILENAME, IUnknown::IID,
                                     reinterpret_cast<void**>(none.ReleaseAndGetAddressOf())),
              E_HANDLE);
    EXPECT_EQ(info->GetValueAsObject(ZOLV_FILEINFO_TITLE, IUnknown::IID,
                                     reinterpret_cast<void**>(none.ReleaseAndGetAddressOf())),
              E_HANDLE)
        << "the live view went with the entry";
    // Deleting again gives E_HANDLE, not the E_INVALIDARG of a foreign object: the adapter is the
    // playlist's own, but its entry is gone.
    EXPECT_EQ(api->DeleteItem(item.Get()), E_HANDLE);
}

// Collects the refusals of the playlist in one table. None of the calls may change the entries,
// which the check of the names after the loop confirms.
TEST_F(PlaylistAdapters, PlaylistResultsTable) {
    ComPtr<IUnknown> obj;
    void** out = reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf());
    // The calls run while the array is being initialized, in the order written; the loop below
    // only compares the stored results. With three entries the valid indexes are 0 to 2, so 3 and
    // -1 are the nearest ones outside.
    const struct {
        const char* what;
        HRESULT result;
        HRESULT expected;
    } cases[] = {
        {"item outside", api->GetItem(3, IZOLVPlaylistItem::IID, out), E_INVALIDARG},
        {"item -1", api->GetItem(-1, IZOLVPlaylistItem::IID, out), E_INVALIDARG},
        {"group outside", api->GetGroup(api->GetGroupCount(), IZOLVPlaylistGroup::IID, out), E_INVALIDARG},
        {"delete index outside", api->DeleteByIndex(5), E_INVALIDARG},
        {"sort mode 0", api->SortByMode(0), E_INVALIDARG},
        {"sort mode 7", api->SortByMode(7), E_INVALIDARG},
        {"nil template", api->SortByTemplate(nullptr), E_INVALIDARG},
        {"nil compare", api->SortByCompare(nullptr, nullptr), E_INVALIDARG},
        {"nil filter", api->DeleteByFilter(ZOLV_FALSE, nullptr, nullptr), E_INVALIDARG},
        {"nil object", api->AddObject(nullptr, 0, -1), E_INVALIDARG},
        {"nil list", api->AddObjects(nullptr, 0, -1), E_INVALIDARG},
        {"unpaired end", static_cast<IZOLVPlaylist*>(api.Get())->EndUpdate(), E_FAIL},
        {"no preimage", api->ReloadFromPreimage(), E_FAIL},
        {"foreign group",
         api->MergeGroup(reinterpret_cast<IZOLVPlaylistGroup*>(
             static_cast<IZOLVPlaylistItem*>(ComPtr<Foreign>(new Foreign()).Get()))),
         E_INVALIDARG},
        {"focus index outside", Props()->SetValueAsInt32(ZOLV_PL_FOCUSEDINDEX, 9), E_INVALIDARG},
        {"unknown id", Props()->SetValueAsInt32(99, 1), E_INVALIDARG},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_THAT(Names(), ElementsAre("/m/b10.mp3", "/m/b2.mp3", "/m/a.mp3")) << "failed sorts left the order";

    // From another thread every checked call is refused; the counts answer.
    HRESULT fromThread = S_OK;
    Integer count = 0;
    // The thread is joined before its results are read, so the captured variables need no lock.
    std::thread([&] {
        fromThread = api->SortByMode(ZOLV_PL_SORT_INVERT);
        count = api->GetItemCount();
    }).join();
    EXPECT_EQ(fromThread, E_ACCESSDENIED);
    // The count is answered from the other thread too, where the sort was refused.
    EXPECT_EQ(count, 3);
}

// Each step starts from the order the previous one left, so the steps cannot be rearranged without
// changing the expected names.
TEST_F(PlaylistAdapters, SortsByModeTemplateAndCompare) {
    EXPECT_EQ(api->SortByMode(ZOLV_PL_SORT_FILENAME), S_OK);
    EXPECT_THAT(Names(), ElementsAre("/m/a.mp3", "/m/b2.mp3", "/m/b10.mp3")) << "natural order of names";
    // Inverting reverses the current order and does not sort, which brings back the order in which
    // the files were added.
    EXPECT_EQ(api->SortByMode(ZOLV_PL_SORT_INVERT), S_OK);
    EXPECT_THAT(Names(), ElementsAre("/m/b10.mp3", "/m/b2.mp3", "/m/a.mp3"));
    // A stable sort by the caller's compare: all equal keeps the order.
    EXPECT_EQ(api->SortByCompare([](IZOLVPlaylistItem*, IZOLVPlaylistItem*, void*) -> int32_t { return 0; },
                                 nullptr),
              S_OK);
    EXPECT_THAT(Names(), ElementsAre("/m/b10.mp3", "/m/b2.mp3", "/m/a.mp3"));
    // Orders entries by the length of their names: "/m/a.mp3" has 8 characters, "/m/b2.mp3" 9 and
    // "/m/b10.mp3" 10. It has no captures, so it converts to the plain function pointer the API
    // takes.
    auto byLength = [](IZOLVPlaylistItem* a, IZOLVPlaylistItem* b, void* data) -> int32_t {
        // Counting through the pointer shows that the caller's data reaches the compare function
        // unchanged.
        ++*static_cast<int*>(data);
        return int32_t(Text(a, ZOLV_PLITEM_FILENAME).size()) - int32_t(Text(b, ZOLV_PLITEM_FILENAME).size());
    };
    int calls = 0;
    EXPECT_EQ(api->SortByCompare(byLength, &calls), S_OK);
    EXPECT_GT(calls, 0);
    EXPECT_THAT(Names(), ElementsAre("/m/a.mp3", "/m/b2.mp3", "/m/b10.mp3"));
    EXPECT_EQ(api->SortByTemplate(MakeStringAdapter(u"%F").Get()), S_OK);
    // The filter answers ZOLV_TRUE for the entry to delete; one of three matches, so two remain.
    EXPECT_EQ(api->DeleteByFilter(
                  ZOLV_FALSE,
                  [](IZOLVPlaylistItem* item, void*) -> ZOLV_BOOL {
                      return Text(item, ZOLV_PLITEM_FILENAME) == "/m/b2.mp3" ? ZOLV_TRUE : ZOLV_FALSE;
                  },
                  nullptr),
              S_OK);
    EXPECT_EQ(api->GetItemCount(), 2);
}

// Each group of settings has an override switch. The test turns it on before checking that the
// playlist's own values are what the properties read.
TEST_F(PlaylistAdapters, SettingPropertiesWriteOwnBitsAndReadTheEffectiveOnes) {
    TZOLVPlaylistSettings* settings = playlist->Settings();
    Integer v = -1;
    // Following the global grouping (bit 128 set by default): property 11 reads 0.
    ASSERT_TRUE(settings->GetSetting(psbFollowGlobalGrouping));
    EXPECT_EQ(Props()->GetValueAsInt32(ZOLV_PL_GROUPING_OVERRIDE, &v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Props()->SetValueAsInt32(ZOLV_PL_GROUPING_OVERRIDE, 1), S_OK);
    // The property is the opposite of the stored bit: writing 1 to the override clears the bit for
    // following the global grouping.
    EXPECT_FALSE(settings->GetSetting(psbFollowGlobalGrouping));
    EXPECT_EQ(Props()->SetValueAsInt32(ZOLV_PL_GROUPING, 0), S_OK);
    EXPECT_EQ(Props()->GetValueAsInt32(ZOLV_PL_GROUPING, &v), S_OK);
    EXPECT_EQ(v, 0) << "the playlist's own grouping bit";
    EXPECT_FALSE(settings->GetSetting(psbGroupMode));

    // Pairs each layout property with the bit it must change, so a mix-up between two properties
    // shows up under its id.
    const struct {
        Integer id;
        Cardinal bit;
    } layout[] = {{ZOLV_PL_SHOW_DURATION, psbShowDuration},
                  {ZOLV_PL_SHOW_EXPANDBUTTONS, psbShowExpandButtons},
                  {ZOLV_PL_SHOW_MARKS, psbShowMarks},
                  {ZOLV_PL_SHOW_NUMBERS, psbShowNumbers},
                  {ZOLV_PL_ABSOLUTE_NUMERATION, psbAbsoluteNumeration},
                  {ZOLV_PL_SHOW_SECONDLINE, psbShowSecondLine},
                  {ZOLV_PL_SHOW_SWITCHES, psbShowSwitches}};
    EXPECT_EQ(Props()->SetValueAsInt32(ZOLV_PL_LAYOUT_OVERRIDE, 1), S_OK);
    for (const auto& c : layout) {
        // The value is flipped from whatever it was, so the check does not depend on the defaults:
        // a bit that was set gets 0 and must then read as clear, and the other way round.
        const bool before = settings->GetSetting(c.bit);
        EXPECT_EQ(Props()->SetValueAsInt32(c.id, before ? 0 : 1), S_OK) << c.id;
        EXPECT_NE(settings->GetSetting(c.bit), before) << c.id;
        EXPECT_EQ(Props()->GetValueAsInt32(c.id, &v), S_OK);
        EXPECT_EQ(v != 0, !before) << c.id;
    }
    EXPECT_EQ(Props()->SetValueAsObject(ZOLV_PL_NAME, MakeStringAdapter(u"Renamed").Get()), S_OK);
    EXPECT_EQ(Text(Props(), ZOLV_PL_NAME), "Renamed");
    EXPECT_EQ(Props()->SetValueAsObject(ZOLV_PL_LINE1_TEMPLATE, MakeStringAdapter(u"%T").Get()), S_OK);
    // The template is written before its override is turned on, and the text read afterwards is
    // the one written earlier.
    EXPECT_EQ(Props()->SetValueAsInt32(ZOLV_PL_LINES_OVERRIDE, 1), S_OK);
    EXPECT_EQ(Text(Props(), ZOLV_PL_LINE1_TEMPLATE), "%T");
    EXPECT_EQ(Props()->SetValueAsInt32(ZOLV_PL_FOCUSEDINDEX, 2), S_OK);
    EXPECT_EQ(Props()->GetValueAsInt32(ZOLV_PL_FOCUSEDINDEX, &v), S_OK);
    EXPECT_EQ(v, 2);
    // A null object removes the focus, which the index property reports as -1.
    EXPECT_EQ(Props()->SetValueAsObject(ZOLV_PL_FOCUSEDOBJECT, nullptr), S_OK);
    EXPECT_EQ(Props()->GetValueAsInt32(ZOLV_PL_FOCUSEDINDEX, &v), S_OK);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(Props()->SetValueAsObject(ZOLV_PL_FOCUSEDOBJECT, Item(1).Get()), S_OK);
    EXPECT_EQ(playlist->GetFocusedObject(), playlist->GetItem(1));
}

// Checks which flags listeners receive, how internal changes are translated for the API, how
// groups behave, and what is left once the playlist is destroyed under its adapters.
TEST_F(PlaylistAdapters, ListenersHearChangesAndTheEnd) {
    ComPtr<Listener> listener(new Listener());
    EXPECT_EQ(api->ListenerAdd(listener.Get()), S_OK);
    playlist->GetItem(0)->SetSelected(true);
    playlist->SetName(u"New name");
    // Selecting an entry is reported as 2 and renaming the playlist as 1, one call for each
    // change.
    EXPECT_THAT(listener->heard, ElementsAre("changed 2", "changed 1"));
    EXPECT_EQ(api->Close(0), E_FAIL) << "a playlist outside the controller";
    // Changes that mean nothing to a plug-in translate to 0; the pair below combines to 32 + 512 =
    // 544.
    EXPECT_EQ(TZOLVPlaylistStorageAdapter::TranslateChanges(pscModified | pscDeadState), 0u);
    EXPECT_EQ(TZOLVPlaylistStorageAdapter::TranslateChanges(pscVisibleItems | pscPreimage), 32u | 512u);

    listener->heard.clear();
    ComPtr<IZOLVPlaylistItem> kept = Item(0);
    ComPtr<IZOLVPlaylistGroup> group;
    ASSERT_EQ(
        api->GetGroup(0, IZOLVPlaylistGroup::IID, reinterpret_cast<void**>(group.ReleaseAndGetAddressOf())),
        S_OK);
    // All three files lie in /m, so grouping by folder gives a single group that holds them all.
    EXPECT_EQ(group->GetItemCount(), 3);
    EXPECT_EQ(Text(group.Get(), ZOLV_PLGROUP_TITLE), "m") << "the folder, as the default group template says";
    Integer v = -1;
    EXPECT_EQ(group->GetValueAsInt32(ZOLV_PLGROUP_INDEX, &v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(group->SetValueAsInt32(ZOLV_PLGROUP_SELECTED, 1), S_OK);
    // Selecting the group selects its entries; the last one stands for the rest.
    EXPECT_TRUE(playlist->GetItem(2)->GetSelected());
    ComPtr<IZOLVPlaylistItem> first;
    EXPECT_EQ(
        group->GetItem(3, IZOLVPlaylistItem::IID, reinterpret_cast<void**>(first.ReleaseAndGetAddressOf())),
        E_INVALIDARG);
    EXPECT_EQ(
        group->GetItem(0, IZOLVPlaylistItem::IID, reinterpret_cast<void**>(first.ReleaseAndGetAddressOf())),
        S_OK);
    // An entry reached through its group has the same adapter as when it is reached through the
    // playlist.
    EXPECT_EQ(first.Get(), kept.Get());
    // Drops what the selection of the group reported, so that the list below shows nothing but the
    // end of the playlist.
    listener->heard.clear();
    playlist.reset();
    EXPECT_THAT(listener->heard, ElementsAre("removed"));
    // After the end the count answers 0, as it has no way to return an error, while calls with a
    // result code answer E_HANDLE.
    EXPECT_EQ(api->GetItemCount(), 0);
    EXPECT_EQ(api->DeleteAll(), E_HANDLE);
    EXPECT_EQ(kept->SetValueAsInt32(ZOLV_PLITEM_SELECTED, 1), E_HANDLE);
}

// A playlist of the controller: its adapter hears it through the controller.
TEST(PlaylistAdaptersOfTheController, ActivatedChangedAndRemovedOnce) {
    // The controller and the settings are shared by the whole process, so both are freed before
    // and after the test to keep other tests' state out.
    PlaylistControllerFree();
    PlaylistCommonSettingsFree();
    PlaylistCommonSettings()->SetAutoScanPlaylists(false);
    // The controller stores its files in a temporary folder of this test.
    const auto dir = zolv::testing::MakeTempDir("controller");
    TZOLVPlaylistController* controller = PlaylistController();
    controller->SetStoragePath(U(dir) + u"/");
    TZOLVPlaylistStorage* first = controller->AddStorage(u"First", true);
    TZOLVPlaylistStorage* second = controller->AddStorage(u"Second", false);
    ASSERT_TRUE(first && second);
    // The second playlist must start out inactive, or making it active below would be no change to
    // report.
    ASSERT_EQ(controller->GetActiveStorage(), first);
    TVUXStringList files;
    files.Add(u"/m/1.mp3");
    second->AddNoExpand(&files, 0, -1);

    ComPtr<TZOLVPlaylistStorageAdapter> api = TZOLVPlaylistAdapters::Get(second);
    ComPtr<Listener> listener(new Listener());
    ASSERT_EQ(api->ListenerAdd(listener.Get()), S_OK);
    controller->SetActiveStorage(second);
    second->GetItem(0)->SetSelected(true);
    // Renaming the other playlist must not reach this listener, though both belong to one
    // controller.
    first->SetName(u"Not this one");
    EXPECT_THAT(listener->heard, ElementsAre("activated", "changed 2"));

    listener->heard.clear();
    // The pointer to the second playlist is no longer valid after this call; from here on it is
    // passed by value and not dereferenced.
    EXPECT_EQ(api->Close(ZOLV_PL_CLOSE_UNLOAD), S_OK);
    EXPECT_FALSE(controller->IsValid(second));
    EXPECT_THAT(listener->heard, ElementsAre("removed"));
    EXPECT_EQ(api->GetItemCount(), 0);
    // A closed playlist answers E_HANDLE, unlike the E_FAIL of a live playlist that no controller
    // holds.
    EXPECT_EQ(api->Close(0), E_HANDLE);
    PlaylistControllerFree();
    PlaylistCommonSettingsFree();
}

// Adds real files from a temporary folder, first within the call and then in the background, and
// afterwards a ready record, a refused addition and the export of the files.
TEST_F(PlaylistAdapters, AddObjectsNowOrLater) {
    auto dir = zolv::testing::MakeTempDir("add");
    // The set covers number order (2 before 10), a subfolder and an extension that is not known as
    // audio. The content is a single letter, as the checks concern names alone.
    for (const char* f : {"x/2.mp3", "x/10.mp3", "x/sub/1.mp3", "x/notes.txt"}) {
        std::filesystem::create_directories((dir / f).parent_path());
        zolv::testing::WriteFileBytes(dir / f, "x");
    }
    api->DeleteAll();
    // With this flag the files are in the list when the call returns, so the names can be read at
    // once.
    EXPECT_EQ(api->AddObject(MakeStringAdapter(U(dir / "x")).Get(), ZOLV_PL_ADD_NOTHREADING, -1), S_OK);
    std::vector<std::string> names = Names();
    for (auto& n : names)
        n = n.substr(dir.string().size() + 1);
    EXPECT_THAT(names, ElementsAre("x/2.mp3", "x/10.mp3", "x/sub/1.mp3")) << "recursive and sorted";

    // Without flag 4 the call returns at once and the files arrive from a background task.
    api->DeleteAll();
    EXPECT_EQ(api->AddObject(MakeStringAdapter(U(dir / "x")).Get(), 0, -1), S_OK);
    EXPECT_EQ(playlist->GetItemsCount(), 0);
    // Nothing sets this event; waiting on it is a way to let the main thread's queue run for 10 ms
    // at a time.
    TVUXEvent never;
    // The loop ends as soon as three files have arrived; the 60 seconds are a limit for a slow
    // machine and not the expected time.
    for (const auto until = win::MonotonicMs() + 60000;
         playlist->GetItemsCount() < 3 && win::MonotonicMs() < until;)
        never.WaitFor(10); // serves the main thread's queue meanwhile
    EXPECT_EQ(playlist->GetItemsCount(), 3);

    // A file-information object of this system comes with its record.
    ComPtr<TZOLVFileInfoAdapter> info(new TZOLVFileInfoAdapter());
    info->GetData()->SetFileName(u"/m/tagged.mp3");
    info->GetData()->SetTitle(u"Tagged");
    ComPtr<IZOLVObjectList> list(new TZOLVObjectListAdapter());
    list->Add(static_cast<IZOLVFileInfo*>(info.Get()));
    // With the flag for file information a plain string in the list is skipped, so two objects add
    // one entry.
    list->Add(MakeStringAdapter(u"ignored without the flag's kind").Get());
    EXPECT_EQ(api->AddObjects(list.Get(),
                              ZOLV_PL_ADD_FILEINFO | ZOLV_PL_ADD_NOTHREADING | ZOLV_PL_ADD_NOCHECKEXT, 0),
              S_OK);
    // Three files from the background task and one record make four; position 0 puts the record in
    // front.
    ASSERT_EQ(playlist->GetItemsCount(), 4);
    EXPECT_EQ(playlist->GetItem(0)->GetTitle(), u"Tagged");

    playlist->SetReadOnly(true);
    // A read-only playlist refuses the addition with E_FAIL, and the four files counted below show
    // that nothing was added.
    EXPECT_EQ(api->AddObject(MakeStringAdapter(u"/m/z.mp3").Get(), ZOLV_PL_ADD_NOTHREADING, -1), E_FAIL);
    playlist->SetReadOnly(false);

    ComPtr<IZOLVObjectList> files;
    EXPECT_EQ(api->GetFiles(0, files.Out()), S_OK);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->GetCount(), 4);
}

// Uses a queue item through both its interfaces: the internal one that deals in entries and
// playlists, and the property list a plug-in sees.
TEST_F(PlaylistAdapters, QueueItemCarriesAnEntryOfThisSystem) {
    ComPtr<TZOLVPlaybackQueueItem> queueItem(new TZOLVPlaybackQueueItem());
    IZOLVPlaybackQueueItemEx2* ex = queueItem.Get();
    ex->SetItem(playlist->GetItem(2), playlist.get());
    EXPECT_TRUE(ex->CheckOwner(playlist.get()));
    EXPECT_EQ(ex->GetItem(), playlist->GetItem(2));
    ex->SetTag(7);
    ex->SetIsLastInQueue(true);
    EXPECT_EQ(ex->GetTag(), 7);
    EXPECT_TRUE(ex->GetItemIsLastInQueue());
    // Being last in the queue and being last in the playlist are separate marks; setting the first
    // leaves the second alone.
    EXPECT_FALSE(ex->GetItemIsLastInPlaylist());
    // Unlinking drops the playlist but not the entry, which the property below still returns.
    ex->UnlinkOwner();
    EXPECT_FALSE(ex->CheckOwner(playlist.get()));

    IZOLVPlaybackQueueItem* props = queueItem.Get();
    ComPtr<IUnknown> entry;
    EXPECT_EQ(props->GetValueAsObject(ZOLV_QUEUEITEM_ENTRY, IZOLVPlaylistItem::IID,
                                      reinterpret_cast<void**>(entry.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_TRUE(SameObject(entry.Get(), Item(2).Get()));
    ComPtr<Foreign> foreign(new Foreign());
    // The entry property takes adapters of this system's entries and refuses a foreign object,
    // even one with the right interface.
    EXPECT_EQ(props->SetValueAsObject(ZOLV_QUEUEITEM_ENTRY, static_cast<IZOLVPlaylistItem*>(foreign.Get())),
              E_INVALIDARG);
    EXPECT_EQ(props->SetValueAsObject(ZOLV_QUEUEITEM_ENTRY, Item(0).Get()), S_OK);
    EXPECT_EQ(ex->GetItem(), playlist->GetItem(0));
    // The caller's own object in property 0.
    EXPECT_EQ(props->SetValueAsObject(0, static_cast<IZOLVPlaylistItem*>(foreign.Get())), S_OK);
    HRESULT fromThread = S_OK;
    std::thread([&] { fromThread = props->SetValueAsObject(0, nullptr); }).join();
    // The thread rule holds for the caller's property as well.
    EXPECT_EQ(fromThread, E_ACCESSDENIED);
    // The entry goes: the item holds none.
    playlist->DeleteItem(playlist->GetItem(0));
    // The deleted entry is the one set through the property above, so the queue item must have let
    // go of it and not keep a dangling pointer.
    EXPECT_EQ(ex->GetItem(), nullptr);
}

} // namespace
