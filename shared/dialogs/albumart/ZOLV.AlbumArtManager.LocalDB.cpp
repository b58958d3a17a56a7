// The album-art cache database. Threading story: see the header.

#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.LocalDB.h"

#include "platform/rtl/DateUtils.h"
#include "runtime/audioinfo/NUQ.Images.Container.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"

// Keeps found covers and stream logos as blobs in an SQLite file, so that a later search can skip
// the work. A Cache row is keyed either by artist and album, with an empty file name, or by file
// name, with empty artist and album; UpdateCache chooses, GetFromCache tries both and the
// FlushCacheFor overloads clear either kind. Texts pass through Key() on writing, lookup and
// deletion alike, so matching does not depend on case. Lookups in both tables end in TryGetImage,
// which turns the blob into a container.
ZOLV_CLASS_IMPL(TZOLVAlbumArtLocalDataBase)

namespace {

UnicodeString Key(const UnicodeString& text) {
    return vuxUpperCase(text);
}

} // namespace

TZOLVAlbumArtLocalDataBase::TZOLVAlbumArtLocalDataBase(const UnicodeString& fileName)
    : TVUXSQLiteBase(fileName) {
    // The first statement runs the wrapper's set-up (tables included) before these.
    Exec(u"PRAGMA journal_mode=OFF");
    Exec(u"PRAGMA locking_mode=EXCLUSIVE");
    Exec(u"PRAGMA temp_store=MEMORY");
}

// Runs during the first statement of the constructor's body, when virtual calls already reach this
// class. The unique indexes are what let INSERT OR REPLACE overwrite an old row; without them each
// write would add another.
void TZOLVAlbumArtLocalDataBase::InitializeTables() {
    Exec(u"CREATE TABLE IF NOT EXISTS Cache(FileName TEXT COLLATE UNICODE, Artist TEXT COLLATE UNICODE, "
         u"Album TEXT COLLATE UNICODE, Added DOUBLE, Image BLOB)");
    // Fails on a file that has the index already; that is expected.
    Exec(u"CREATE UNIQUE INDEX CacheIndex ON Cache(FileName,Artist,Album);");
    Exec(u"CREATE TABLE IF NOT EXISTS RadioLogos(FileName TEXT COLLATE UNICODE, Image BLOB)");
    Exec(u"CREATE UNIQUE INDEX RadioLogosIndex ON RadioLogos(FileName);");
}

// The title stands in for a missing album: artist "A" and title "Song" without an album give the
// pair A, Song. The record must not be null. On false one of the outputs may still be filled.
bool TZOLVAlbumArtLocalDataBase::GetArtistAndAlbum(TNUQCustomFileInfo* fileInfo, UnicodeString& artist,
                                                   UnicodeString& album) {
    artist = fileInfo->GetArtist();
    album = fileInfo->GetAlbum();
    if (album.empty()) album = fileInfo->GetTitle();
    return !artist.empty() && !album.empty();
}

bool TZOLVAlbumArtLocalDataBase::TryGetImage(const UnicodeString& sql, const TVUXSQLiteParams& params,
                                             ComPtr<IZOLVImageContainer>& container) {
    container = nullptr;
    TVUXSQLiteTable* raw = nullptr;
    if (!Exec(sql, params, raw) || !raw) return false;
    // The result table is owned here from now on, so both returns below free it.
    std::unique_ptr<TVUXSQLiteTable> table(raw);
    ComPtr<TNUQImageContainer> image(new TNUQImageContainer());
    // NULL and zero-length blobs both stop here, which is how a row written without a picture
    // counts as a miss.
    if (table->ReadBlob(u"Image", image->GetData()) <= 0) return false;
    image->GetData()->SetPosition(0);
    container =
        ComPtr<IZOLVImageContainer>(new TZOLVImageContainerAdapter(ComPtr<INUQImageContainer>(image.Get())));
    return true;
}

bool TZOLVAlbumArtLocalDataBase::GetFromCache(TNUQCustomFileInfo* fileInfo,
                                              ComPtr<IZOLVImageContainer>& container) {
    container = nullptr;
    if (!fileInfo) return false;
    UnicodeString artist, album;
    if (GetArtistAndAlbum(fileInfo, artist, album) &&
        TryGetImage(u"SELECT Image FROM Cache WHERE Album=?1 AND Artist=?2", {Key(album), Key(artist)},
                    container))
        return true;
    // Also reached when the pair is known but has no picture, since a row may have been stored
    // under the file name while the tags were missing.
    const UnicodeString& fileName = fileInfo->GetFileName();
    return !fileName.empty() &&
           TryGetImage(u"SELECT Image FROM Cache WHERE FileName=?1", {Key(fileName)}, container);
}

void TZOLVAlbumArtLocalDataBase::UpdateCache(TNUQCustomFileInfo* fileInfo, IZOLVImageContainer* container) {
    if (!fileInfo) return;
    UnicodeString fileName, artist, album;
    if (!GetArtistAndAlbum(fileInfo, artist, album)) {
        // One of the two may be filled. A file-name row must carry neither, or REPLACE would not
        // meet the earlier row of the same file.
        artist.clear();
        album.clear();
        fileName = fileInfo->GetFileName();
        // Stream addresses never key the cache: their logos have a table of their own.
        if (fileName.empty() || IsUrlFileName(fileName)) return;
    }
    const void* data = container ? container->GetData() : nullptr;
    const Int64 size = container ? container->GetDataSize() : 0;
    static const char kNone = 0;
    if (container && !data) data = &kNone;
    ExecWithBlob(u"INSERT OR REPLACE INTO Cache(FileName,Artist,Album,Added,Image) VALUES(?1,?2,?3,?4,?5)",
                 {Key(fileName), Key(artist), Key(album), double(Now())}, data, size);
}

void TZOLVAlbumArtLocalDataBase::FlushCacheFor(const UnicodeString& artist, const UnicodeString& album) {
    // Rows stored by file name have an empty artist and album, so an empty pair must not reach the
    // DELETE.
    if (artist.empty() || album.empty()) return;
    Exec(u"DELETE FROM Cache WHERE Album=?1 AND Artist=?2", {Key(album), Key(artist)});
}

void TZOLVAlbumArtLocalDataBase::FlushCacheFor(const UnicodeString& fileName) {
    // Album rows have an empty file name, so an empty argument must not reach the DELETE either.
    if (fileName.empty()) return;
    Exec(u"DELETE FROM Cache WHERE FileName=?1", {Key(fileName)});
}

void TZOLVAlbumArtLocalDataBase::FlushCacheFor(TNUQCustomFileInfo* fileInfo) {
    if (!fileInfo) return;
    const UnicodeString album = fileInfo->GetAlbum().empty() ? fileInfo->GetTitle() : fileInfo->GetAlbum();
    // A search may have put the album artist in place of a missing artist before the row was
    // written, so both names are flushed.
    FlushCacheFor(fileInfo->GetAlbumArtist(), album);
    FlushCacheFor(fileInfo->GetArtist(), album);
    FlushCacheFor(fileInfo->GetFileName());
}

void TZOLVAlbumArtLocalDataBase::FlushCacheForAll() {
    Exec(u"DELETE FROM Cache;");
    Compress();
}

// Now() counts in days: with a maxAge of 30, a row added at 45000.5 goes once the clock reads
// 45030.5.
void TZOLVAlbumArtLocalDataBase::FlushCacheForObsolete(Integer maxAge) {
    // At or past the age: with an age of 0 an entry added in the same clock tick must go too.
    Exec(u"DELETE FROM Cache WHERE (?1 - Added) >= ?2", {double(Now()), double(maxAge)});
}

void TZOLVAlbumArtLocalDataBase::URLAdd(const UnicodeString& url, IZOLVImageContainer* container) {
    const void* data = container ? container->GetData() : nullptr;
    const Int64 size = container ? container->GetDataSize() : 0;
    static const char kNone = 0;
    if (container && !data) data = &kNone;
    ExecWithBlob(u"INSERT OR REPLACE INTO RadioLogos(FileName,Image) VALUES(?1,?2)", {Key(url)}, data, size);
}

void TZOLVAlbumArtLocalDataBase::URLRemove(const UnicodeString& url) {
    Exec(u"DELETE FROM RadioLogos WHERE FileName=?1", {Key(url)});
}

bool TZOLVAlbumArtLocalDataBase::GetForURL(const UnicodeString& url, ComPtr<IZOLVImageContainer>& container) {
    return TryGetImage(u"SELECT Image FROM RadioLogos WHERE FileName=?1", {Key(url)}, container);
}
