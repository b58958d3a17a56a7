// The file-information adapter through the API, as a plug-in sees it: every property identifier
// of the table round-trips to its record field, the statistics come from the file manager.
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"

#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <map>

namespace {
// The marker keeps a failed read apart from a property that holds an empty text.
UnicodeString GetText(IZOLVPropertyList* list, Integer id) {
    ComPtr<IZOLVString> s;
    if (FAILED(list->GetValueAsObject(id, IZOLVString::IID, s.ReleaseAndGetAddressOf()))) return u"<none>";
    return TZOLVStringHelper::GetData(s.Get());
}
// The temporary adapter lives until the call returns, so passing its raw pointer is enough; a list
// that stores the object needs a reference of its own.
HRESULT SetText(IZOLVPropertyList* list, Integer id, const UnicodeString& text) {
    return list->SetValueAsObject(id, MakeStringAdapter(text).Get());
}

// Statistics of one known file.
class TFakeStatistics : public TInterfacedObject, public IZOLVFileStatisticsLibrary {
    // This declaration is completed by ZOLV_CLASS_IMPL below, after the unnamed namespace is
    // closed.
    ZOLV_CLASS(TFakeStatistics, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileStatisticsLibrary)
public:
    // Keyed by the full file name. Tests read this map directly to see what a mark write
    // delivered.
    std::map<UnicodeString, TZOLVFileMark> marks;
    // Counts the queries that get through to this library, which lets a test tell a remembered
    // result from a new lookup.
    Integer statisticsAsked = 0;
    bool GetMark(const UnicodeString& name, TZOLVFileMark& mark) override {
        auto it = marks.find(name);
        if (it == marks.end()) return false;
        mark = it->second;
        return true;
    }
    // The counter goes up before the name is checked, so failed lookups count too. The values are,
    // in order, adding date, last play date, mark, play count and rating.
    bool GetStatistics(const UnicodeString& name, TZOLVFileStatistics& s) override {
        ++statisticsAsked;
        if (name != u"/music/known.mp3") return false;
        s = {44000.5, 45000.25, 4, 17, 0.75};
        return true;
    }
    void SetMark(const UnicodeString& name, TZOLVFileMark mark) override { marks[name] = mark; }
    void Update(TNUQFileInfo*) override {}
};

// The tests write through the API object and check the record behind it, or the other way round.
// The file manager stands between that object and the fake statistics.
class FileInfoAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        manager = TZOLVFileManager::CreateInstance(&core);
        // The raw pointer is kept only to look inside the fake. The reference held by the manager
        // keeps the object alive, so stats must not be used once the library is replaced.
        stats = new TFakeStatistics();
        manager->SetStatisticsLibrary(ComPtr<IZOLVFileStatisticsLibrary>(stats));
        ASSERT_EQ(core.CreateObject(IZOLVFileInfo::IID, info.ReleaseAndGetAddressOf()), S_OK);
        // A borrowed pointer to the record inside info, valid as long as info is.
        record = TZOLVFileInfoHelper::GetData(info.Get());
        ASSERT_NE(record, nullptr);
    }
    // The API object goes first, because it turns to the file manager for marks and statistics.
    void TearDown() override {
        info = nullptr;
        TZOLVFileManager::FreeInstance();
    }
    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    TFakeStatistics* stats = nullptr;
    ComPtr<IZOLVFileInfo> info;
    TNUQCustomFileInfo* record = nullptr;
};
} // namespace
ZOLV_CLASS_IMPL(TFakeStatistics)

TEST_F(FileInfoAdapter, TextPropertiesMapToTheirRecordFields) {
    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no other wrapper.
    struct Case {
        Integer id;
        UnicodeString (*read)(TNUQCustomFileInfo*);
    };
    const Case cases[] = {
        {ZOLV_FILEINFO_ALBUM, [](TNUQCustomFileInfo* r) { return r->GetAlbum(); }},
        {ZOLV_FILEINFO_ALBUMARTIST, [](TNUQCustomFileInfo* r) { return r->GetAlbumArtist(); }},
        {ZOLV_FILEINFO_ARTIST, [](TNUQCustomFileInfo* r) { return r->GetArtist(); }},
        {ZOLV_FILEINFO_COMMENT, [](TNUQCustomFileInfo* r) { return r->GetComment(); }},
        {ZOLV_FILEINFO_COMPOSER, [](TNUQCustomFileInfo* r) { return r->GetComposer(); }},
        {ZOLV_FILEINFO_COPYRIGHT, [](TNUQCustomFileInfo* r) { return r->GetCopyright(); }},
        {ZOLV_FILEINFO_CUESHEET, [](TNUQCustomFileInfo* r) { return r->GetCueSheet(); }},
        {ZOLV_FILEINFO_DATE, [](TNUQCustomFileInfo* r) { return r->GetDate(); }},
        {ZOLV_FILEINFO_DISKNUMBER, [](TNUQCustomFileInfo* r) { return r->GetDiskNumber(); }},
        {ZOLV_FILEINFO_DISKTOTAL, [](TNUQCustomFileInfo* r) { return r->GetDiskTotal(); }},
        {ZOLV_FILEINFO_FILENAME, [](TNUQCustomFileInfo* r) { return r->GetFileName(); }},
        {ZOLV_FILEINFO_GENRE, [](TNUQCustomFileInfo* r) { return r->GetGenre(); }},
        {ZOLV_FILEINFO_LYRICS, [](TNUQCustomFileInfo* r) { return r->GetLyrics(); }},
        {ZOLV_FILEINFO_PUBLISHER, [](TNUQCustomFileInfo* r) { return r->GetPublisher(); }},
        {ZOLV_FILEINFO_TITLE, [](TNUQCustomFileInfo* r) { return r->GetTitle(); }},
        {ZOLV_FILEINFO_TRACKNUMBER, [](TNUQCustomFileInfo* r) { return r->GetTrackNumber(); }},
        {ZOLV_FILEINFO_TRACKTOTAL, [](TNUQCustomFileInfo* r) { return r->GetTrackTotal(); }},
        {ZOLV_FILEINFO_WEBADDRESS, [](TNUQCustomFileInfo* r) { return r->GetLink(); }},
        {ZOLV_FILEINFO_CODEC, [](TNUQCustomFileInfo* r) { return r->StreamInfo().Codec; }},
    };
    // Each value is checked in the record and through the API before the next one is written.
    // Writing a total must leave the number written before it in place, which the joined track
    // text after the loop confirms.
    for (const Case& c : cases) {
        // The letter comes from the identifier: 1 gives "vB", 25 gives "vZ", and 27 wraps round to
        // "vB" again.
        const UnicodeString value = u"v" + UnicodeString(1, char16_t(u'A' + c.id % 26));
        ASSERT_EQ(SetText(info.Get(), c.id, value), S_OK) << c.id;
        EXPECT_EQ(c.read(record), value) << c.id;
        EXPECT_EQ(GetText(info.Get(), c.id), value) << c.id;
    }
    // Number and total share one record text.
    EXPECT_EQ(record->GetTrack(), record->GetTrackNumber() + u"/" + record->GetTrackTotal());
    // An identifier outside the table fails with E_FAIL, while a null object for a known text
    // property is a bad argument. Reading the unknown identifier fails as well.
    EXPECT_EQ(SetText(info.Get(), 99, u"x"), E_FAIL);
    EXPECT_EQ(info->SetValueAsObject(ZOLV_FILEINFO_TITLE, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetText(info.Get(), 99), u"<none>");
    // Property 0 is the caller's own slot.
    ComPtr<IZOLVString> mine = MakeStringAdapter(u"mine");
    EXPECT_EQ(info->SetValueAsObject(0, mine.Get()), S_OK);
    EXPECT_EQ(GetText(info.Get(), 0), u"mine");
}

TEST_F(FileInfoAdapter, NumericPropertiesFollowTheirRules) {
    // Seconds in the API, whole milliseconds in the record: 2.5 is stored as 2500 and reads back
    // as 2.5.
    EXPECT_EQ(info->SetValueAsFloat(ZOLV_FILEINFO_DURATION, 2.5), S_OK);
    EXPECT_EQ(record->StreamInfo().Duration, 2500u);
    double d = 0;
    EXPECT_EQ(info->GetValueAsFloat(ZOLV_FILEINFO_DURATION, &d), S_OK);
    EXPECT_EQ(d, 2.5);
    // The record field is unsigned, so a negative duration has to be stored as 0 instead of
    // wrapping to a huge value.
    EXPECT_EQ(info->SetValueAsFloat(ZOLV_FILEINFO_DURATION, -7), S_OK);
    EXPECT_EQ(record->StreamInfo().Duration, 0u);

    // One write sets two fields: the file size and the stream size.
    EXPECT_EQ(info->SetValueAsInt64(ZOLV_FILEINFO_FILESIZE, 1000), S_OK);
    EXPECT_EQ(record->GetFileSize(), 1000);
    EXPECT_EQ(record->StreamInfo().StreamSize, 1000);

    Integer v = 0;
    // The sign carries the sample format: -32 means 32-bit floating point, and the sign must
    // survive the round trip.
    EXPECT_EQ(info->SetValueAsInt32(ZOLV_FILEINFO_BITDEPTH, -32), S_OK);
    EXPECT_EQ(info->GetValueAsInt32(ZOLV_FILEINFO_BITDEPTH, &v), S_OK);
    EXPECT_EQ(v, -32);
    EXPECT_TRUE(record->StreamInfo().BitDepth.IsFloat());
    // A negative tempo is accepted with S_OK but stored as 0.
    EXPECT_EQ(info->SetValueAsInt32(ZOLV_FILEINFO_BPM, -3), S_OK);
    EXPECT_EQ(record->GetBPM(), 0);
    EXPECT_EQ(info->SetValueAsInt32(ZOLV_FILEINFO_BPM, 128), S_OK);
    EXPECT_EQ(info->GetValueAsInt32(ZOLV_FILEINFO_BPM, &v), S_OK);
    EXPECT_EQ(v, 128);

    struct IntCase {
        Integer id;
        Integer value;
        Int64 (*read)(TNUQCustomFileInfo*);
    };
    // The readers widen to Int64 so that record fields of different integer types fit one
    // signature.
    const IntCase ints[] = {
        {ZOLV_FILEINFO_BITRATE, 320, [](TNUQCustomFileInfo* r) { return Int64(r->StreamInfo().Bitrate); }},
        {ZOLV_FILEINFO_CHANNELS, 6, [](TNUQCustomFileInfo* r) { return Int64(r->StreamInfo().Channels); }},
        {ZOLV_FILEINFO_SAMPLERATE, 96000,
         [](TNUQCustomFileInfo* r) { return Int64(r->StreamInfo().SampleRate); }},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(info->SetValueAsInt32(c.id, c.value), S_OK) << c.id;
        EXPECT_EQ(c.read(record), c.value) << c.id;
        EXPECT_EQ(info->GetValueAsInt32(c.id, &v), S_OK);
        EXPECT_EQ(v, c.value);
    }
    struct FloatCase {
        Integer id;
        float (TNUQCustomFileInfo::*read)() const;
    };
    const FloatCase floats[] = {{ZOLV_FILEINFO_ALBUMGAIN, &TNUQCustomFileInfo::GetAlbumGain},
                                {ZOLV_FILEINFO_ALBUMPEAK, &TNUQCustomFileInfo::GetAlbumPeak},
                                {ZOLV_FILEINFO_TRACKGAIN, &TNUQCustomFileInfo::GetTrackGain},
                                {ZOLV_FILEINFO_TRACKPEAK, &TNUQCustomFileInfo::GetTrackPeak}};
    // -6.5 is exact in both float and double, so plain equality holds after the narrowing to the
    // record's float. Negative values pass unchanged, for peaks too.
    for (const FloatCase& c : floats) {
        EXPECT_EQ(info->SetValueAsFloat(c.id, -6.5), S_OK);
        EXPECT_EQ((record->*c.read)(), -6.5f);
        EXPECT_EQ(info->GetValueAsFloat(c.id, &d), S_OK);
        EXPECT_EQ(d, -6.5);
    }
    // A property of another type, or none at all.
    EXPECT_EQ(info->GetValueAsInt32(ZOLV_FILEINFO_DURATION, &v), E_INVALIDARG);
    // Getters do not convert between types: an integer property is refused as a float, and also as
    // a 64-bit integer although the value would fit.
    EXPECT_EQ(info->GetValueAsFloat(ZOLV_FILEINFO_BITRATE, &d), E_INVALIDARG);
    Int64 big = 0;
    EXPECT_EQ(info->GetValueAsInt64(ZOLV_FILEINFO_BITRATE, &big), E_INVALIDARG);
    // Statistics can be read through the API but not written.
    EXPECT_EQ(info->SetValueAsInt32(ZOLV_FILEINFO_STATS_PLAYCOUNT, 1), E_INVALIDARG);
}

TEST_F(FileInfoAdapter, MarkAndStatisticsComeFromTheFileManager) {
    // Statistics are looked up by file name, so the name has to be set before the reads.
    ASSERT_EQ(SetText(info.Get(), ZOLV_FILEINFO_FILENAME, u"/music/other.mp3"), S_OK);
    Integer count = 0;
    double d = 0;
    EXPECT_EQ(info->GetValueAsInt32(ZOLV_FILEINFO_STATS_PLAYCOUNT, &count), E_FAIL);
    EXPECT_EQ(info->GetValueAsFloat(ZOLV_FILEINFO_STATS_RATING, &d), E_FAIL);
    EXPECT_EQ(stats->statisticsAsked, 1); // the failure is remembered

    // A new file name discards the remembered failure, so the next read asks the library again.
    ASSERT_EQ(SetText(info.Get(), ZOLV_FILEINFO_FILENAME, u"/music/known.mp3"), S_OK);
    EXPECT_EQ(info->GetValueAsInt32(ZOLV_FILEINFO_STATS_PLAYCOUNT, &count), S_OK);
    EXPECT_EQ(count, 17);
    struct Case {
        Integer id;
        double value;
    };
    for (const Case& c :
         {Case{ZOLV_FILEINFO_STATS_ADDINGDATE, 44000.5}, Case{ZOLV_FILEINFO_STATS_LASTPLAYDATE, 45000.25},
          Case{ZOLV_FILEINFO_STATS_MARK, 4.0}, Case{ZOLV_FILEINFO_STATS_RATING, 0.75}}) {
        EXPECT_EQ(info->GetValueAsFloat(c.id, &d), S_OK) << c.id;
        EXPECT_EQ(d, c.value) << c.id;
    }
    // One query for the other file and one for this one: the play count and the four values above
    // all came from a single answer.
    EXPECT_EQ(stats->statisticsAsked, 2);

    // The mark is the file manager's, not the record's.
    EXPECT_EQ(info->SetValueAsFloat(ZOLV_FILEINFO_MARK, 3.5), S_OK);
    // The library is keyed by the record's file name. Had the write not arrived, the lookup here
    // would create an entry of 0 and the comparison would fail.
    EXPECT_EQ(stats->marks[u"/music/known.mp3"], 3.5f);
    EXPECT_EQ(info->GetValueAsFloat(ZOLV_FILEINFO_MARK, &d), S_OK);
    EXPECT_EQ(d, 3.5);
    EXPECT_EQ(static_cast<TNUQFileInfo*>(record)->GetMark(), 0);

    // Without the engine marks read 0 and statistics fail.
    manager->SetStatisticsLibrary(nullptr);
    // Reset empties the record, so the reads below do not rest on what was fetched for known.mp3.
    EXPECT_EQ(info->Reset(), S_OK);
    EXPECT_EQ(info->GetValueAsFloat(ZOLV_FILEINFO_MARK, &d), S_OK);
    EXPECT_EQ(d, 0.0);
    // Reading a mark without the library quietly gives 0, but writing one reports failure, since
    // there is nowhere to keep it.
    EXPECT_EQ(info->SetValueAsFloat(ZOLV_FILEINFO_MARK, 1), E_FAIL);
    EXPECT_EQ(info->GetValueAsInt32(ZOLV_FILEINFO_STATS_PLAYCOUNT, &count), E_FAIL);
}

TEST_F(FileInfoAdapter, AlbumArtTakesContainersAndImages) {
    // Album art belongs to the full record type, so the base pointer is cast down to reach it.
    auto* full = static_cast<TNUQFileInfo*>(record);
    ComPtr<IZOLVImageContainer> art;
    // With no art set, the read fails instead of returning an empty container.
    EXPECT_EQ(info->GetValueAsObject(ZOLV_FILEINFO_ALBUMART, IZOLVImageContainer::IID,
                                     art.ReleaseAndGetAddressOf()),
              E_INVALIDARG);

    TVUXBitmap bitmap(8, 4);
    ComPtr<IZOLVImage> image(new TZOLVImageAdapter(bitmap));
    // An image given to any property but 0 becomes the album art, encoded in its own format.
    EXPECT_EQ(info->SetValueAsObject(ZOLV_FILEINFO_TITLE, image.Get()), S_OK);
    // The kind of object decides here, not the identifier: the title was named, yet the image went
    // to the album art.
    ASSERT_TRUE(full->GetAlbumArt());
    TSize size;
    full->GetAlbumArt()->GetInfo(size);
    EXPECT_EQ(size, TSize(8, 4));

    ASSERT_EQ(info->GetValueAsObject(ZOLV_FILEINFO_ALBUMART, IZOLVImageContainer::IID,
                                     art.ReleaseAndGetAddressOf()),
              S_OK);
    // Comparing addresses shows that a read wraps the record's own container and makes no copy.
    EXPECT_EQ(TZOLVImageContainerHelper::GetContainer(art.Get()).Get(), full->GetAlbumArt().Get());
    // A container is shared with the record, not copied.
    ComPtr<IZOLVImageContainer> other(static_cast<IZOLVImageContainer*>(new TZOLVImageContainerAdapter()));
    EXPECT_EQ(info->SetValueAsObject(ZOLV_FILEINFO_ALBUMART, other.Get()), S_OK);
    EXPECT_EQ(full->GetAlbumArt().Get(), TZOLVImageContainerHelper::GetContainer(other.Get()).Get());
    // Null clears the album art, whereas for a text property such as the title it is refused.
    EXPECT_EQ(info->SetValueAsObject(ZOLV_FILEINFO_ALBUMART, nullptr), S_OK);
    EXPECT_FALSE(full->GetAlbumArt());

    // A record that is not a full one has no album art.
    TNUQCustomFileInfo plain;
    EXPECT_FALSE(TZOLVFileInfoHelper::GetAlbumArt(&plain));
}

TEST_F(FileInfoAdapter, AssignAndCloneWorkOnTheSystemsOwnRecordsOnly) {
    ASSERT_EQ(SetText(info.Get(), ZOLV_FILEINFO_TITLE, u"Song"), S_OK);
    info->SetValueAsInt32(ZOLV_FILEINFO_SAMPLERATE, 44100);
    ComPtr<IZOLVFileInfo> clone;
    ASSERT_EQ(info->Clone(clone.Out()), S_OK);
    EXPECT_EQ(GetText(clone.Get(), ZOLV_FILEINFO_TITLE), u"Song");
    // The clone has a record of its own: changing its title leaves the source alone until Assign
    // copies it back.
    ASSERT_EQ(SetText(clone.Get(), ZOLV_FILEINFO_TITLE, u"Changed"), S_OK);
    EXPECT_EQ(record->GetTitle(), u"Song");
    EXPECT_EQ(info->Assign(clone.Get()), S_OK);
    EXPECT_EQ(record->GetTitle(), u"Changed");
    EXPECT_EQ(record->StreamInfo().SampleRate, 44100u);

    // An object that only looks like file information is refused and nothing changes.
    ComPtr<TZOLVPropertyList> foreign(new TZOLVPropertyList());
    // The cast forces a plain property list through the parameter type. Calling a method that only
    // IZOLVFileInfo has on this object would be undefined, so the refusal must come before any
    // such call.
    EXPECT_EQ(info->Assign(reinterpret_cast<IZOLVFileInfo*>(static_cast<IZOLVPropertyList*>(foreign.Get()))),
              E_INVALIDARG);
    EXPECT_EQ(record->GetTitle(), u"Changed");
    EXPECT_EQ(TZOLVFileInfoHelper::Assign(nullptr, record), E_INVALIDARG);

    // One change notice for a batch.
    auto* full = static_cast<TNUQFileInfo*>(record);
    int notices = 0;
    // Holds a pointer to the test's count, which must be set before the handler is hooked up.
    struct Counter : TObject {
        int* n;
        void Changed(TObject*) { ++*n; }
    } counter;
    counter.n = &notices;
    // The event keeps the address of a local object, while the record lives on until TearDown. The
    // handler is therefore removed at the end of the test, or a later notice would reach a dead
    // counter.
    full->OnChange = TNotifyEvent(&counter, &Counter::Changed);
    // Two writes inside the batch raise a single notice when it closes. The count is checked
    // before Reset, which may raise more.
    info->BeginUpdate();
    SetText(info.Get(), ZOLV_FILEINFO_ARTIST, u"A");
    SetText(info.Get(), ZOLV_FILEINFO_ALBUM, u"B");
    info->EndUpdate();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(info->Reset(), S_OK);
    EXPECT_EQ(record->GetTitle(), u"");
    full->OnChange = TNotifyEvent();
}

TEST(FileManagerStatisticsLib, MarksConvertForTemplates) {
    // Marks are rounded to the nearest whole number and held within 0 to 5: 3.6 gives 4, 7 gives 5
    // and -1 gives 0.
    EXPECT_EQ(FileMarkToInteger(3.6), 4);
    EXPECT_EQ(FileMarkToInteger(7), 5);
    EXPECT_EQ(FileMarkToInteger(-1), 0);
    // The format settings are global, so they are saved and put back for the tests that follow.
    // The check in between is an EXPECT, which does not return early and skip the restore.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    // Two decimals, rounded, with the separator from the global settings: 3.456 becomes "3,46".
    EXPECT_EQ(FileMarkToString(3.456), u"3,46");
    FormatSettings = saved;
}
