#pragma once
// The album-art page of the options dialog: the album-art manager's searches on the internet
// (with the largest picture taken) and in the file's folder (with the file masks), and its
// cache (the age of entries, its size, emptying it at once).
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

struct IZOLVAlbumArtManager;

class TZOLVOptionsFrameAlbumArtManager : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameAlbumArtManager, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameAlbumArtManager(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameAlbumArtManager"; }
    void SaveConfig() override;
    void LangChange() override;

    TVUXCategory* C1 = nullptr;
    TVUXGroupBox* GB1 = nullptr;
    TVUXLabel* L2 = nullptr;
    TVUXSpinEdit* seMaxSize = nullptr; // KB
    TVUXValidationLabel* L1 = nullptr;
    TVUXGroupBox* GB3 = nullptr;
    TVUXMemo* meMask = nullptr;
    TVUXPopup* pmLegend = nullptr;
    TVUXGroupBox* GB2 = nullptr;
    TVUXLabel* L4 = nullptr;
    TVUXSpinEdit* seObsolete = nullptr; // days
    TVUXLabel* L5 = nullptr;            // the unit of seObsolete's display
    TVUXLabel* L6 = nullptr;
    TVUXButton* B1 = nullptr;

    // Empties the cache now (whatever the dialog does afterwards) and shows its size again.
    void FlushCache();

protected:
    void DoLoadConfig() override;

private:
    static IZOLVAlbumArtManager* Manager();
    void UpdateCacheSize();
    void LegendClick(TObject* sender);
    void FlushClick(TObject* sender) { FlushCache(); }
    UnicodeString loadedMasks_;
    UnicodeString cacheCaption_;
};
