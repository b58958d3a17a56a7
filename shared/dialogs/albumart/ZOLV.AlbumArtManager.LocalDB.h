#pragma once
// The album-art cache: an SQLite file ("AlbumArts.db" in the profile) with the pictures found
// for albums and files (table Cache) and the logos of radio stations by stream address (table
// RadioLogos). Keys are stored upper-cased; every value travels as a bound parameter.
//
// A failed statement makes its operation do nothing: a lookup reports not found, a write or a
// delete is lost. The journal is off and the file is held in exclusive locking mode while open.
//
// Threading story: one object serves every search task of the process; each statement runs
// under the wrapper's database lock, so statements of different threads never interleave.

#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.SQLite3.h"
#include "zolv/apiObjects.h"

class TZOLVAlbumArtLocalDataBase : public TVUXSQLiteBase {
    ZOLV_CLASS(TZOLVAlbumArtLocalDataBase, TVUXSQLiteBase)
public:
    explicit TZOLVAlbumArtLocalDataBase(const UnicodeString& fileName);

    // By the artist and album (or title) pair, then by the file name; an empty or NULL image
    // counts as not found.
    bool GetFromCache(TNUQCustomFileInfo* fileInfo, ComPtr<IZOLVImageContainer>& container);
    // Replaces the row of the record's key; without a container the row holds NULL.
    void UpdateCache(TNUQCustomFileInfo* fileInfo, IZOLVImageContainer* container);
    void FlushCacheFor(const UnicodeString& artist, const UnicodeString& album);
    void FlushCacheFor(const UnicodeString& fileName);
    // The album artist's, the artist's and the file name's rows.
    void FlushCacheFor(TNUQCustomFileInfo* fileInfo);
    // Empties the cache (the logos stay) and compacts the file.
    void FlushCacheForAll();
    // Rows older than maxAge days.
    void FlushCacheForObsolete(Integer maxAge);

    void URLAdd(const UnicodeString& url, IZOLVImageContainer* container);
    void URLRemove(const UnicodeString& url);
    bool GetForURL(const UnicodeString& url, ComPtr<IZOLVImageContainer>& container);

    // The artist and album-or-title of a record; false unless both are there.
    static bool GetArtistAndAlbum(TNUQCustomFileInfo* fileInfo, UnicodeString& artist, UnicodeString& album);

protected:
    void InitializeTables() override;

private:
    // The Image column of the first row; true only for at least one byte.
    bool TryGetImage(const UnicodeString& sql, const TVUXSQLiteParams& params,
                     ComPtr<IZOLVImageContainer>& container);
};
