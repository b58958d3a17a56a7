#pragma once
// One album-art request as a task of the dispatcher. Threading story: see
// ZOLV.AlbumArtManager.Service.h.

#include "runtime/foundation/VUX.Threading.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"

class TZOLVAlbumArtSearchTask : public TVUXTask {
    ZOLV_CLASS(TZOLVAlbumArtSearchTask, TVUXTask)
public:
    TZOLVAlbumArtSearchTask(TZOLVAlbumArtManager* manager, IZOLVAlbumArtReceiver* receiver);

    void Execute() override;
    // Hands the result to the receiver on the main thread and waits for it.
    void Complete() override;

    TZOLVAlbumArtSearchTaskOptions Options;
    TNUQFileInfo FileInfo;
    // The picture the caller's record brought (a copy of its bytes); may stay nil.
    ComPtr<IZOLVImageContainer> StartImage;

private:
    // Steps 4 of the search: tags, then the providers by category.
    bool FindImage(ComPtr<IZOLVImageContainer>& found);
    bool AskProviders(ComPtr<IZOLVImageContainer>& found);

    ComPtr<TZOLVAlbumArtManager> manager_;
    ComPtr<IZOLVAlbumArtReceiver> receiver_;
    ComPtr<IZOLVImageContainer> resultContainer_;
    ComPtr<IZOLVImage> resultImage_;
};

// Fills the target's empty values from the source: the artist from the source's artist or,
// when that is empty, its album artist; then every other empty value. The album art is not
// taken.
void AlbumArtMergeFileInfo(TNUQFileInfo& target, TNUQCustomFileInfo* source);
