#pragma once
// The analyser's results for confirmation: one row per file in analysis order, its BPM or its
// four ReplayGain values; files that were passed over as analysed already are tinted.
//
// Threading: main thread only.

#include "shared/core/QEK.Editor.Tools.Forms.h"
#include "tools/tageditor/zATEFileAnalyser.h"

class TVUXListView;

class TZOLVATEAnalysisResultPreview : public TQEKToolDialog {
    ZOLV_CLASS(TZOLVATEAnalysisResultPreview, TQEKToolDialog)
public:
    explicit TZOLVATEAnalysisResultPreview(TComponent* owner);

    void Fill(const TATEFileAnalyzerFileInfoList& files, TATEFileAnalyzerMode mode);
    // Light yellow: red and green 255, blue 234.
    static constexpr TColor SkippedRowColor = TColor(15400959);

    TVUXListView* lvResults = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"ATEAnalysisResultPreview"; }

private:
    void GetRowBackground(TObject* sender, Integer index, TColor& color);
    std::vector<bool> skipped_;
};

// Shows the results modally; true on OK.
bool ATEShowAnalysisResults(TComponent* owner, const TATEFileAnalyzerFileInfoList& files,
                            TATEFileAnalyzerMode mode);
