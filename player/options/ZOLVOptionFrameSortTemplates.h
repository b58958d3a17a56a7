#pragma once
// The sort-templates page of the options dialog: the playlist tools' sort patterns, one a line
// ("<Caption> template"), with the preview of the line under the caret and the macro legend.
//
// Threading: main thread only.

#include "player/options/ZOLVOptionFrameCommon.h"

class TZOLVOptionsFrameSort : public TZOLVPlayerOptionsFrame {
    ZOLV_CLASS(TZOLVOptionsFrameSort, TZOLVPlayerOptionsFrame)
public:
    explicit TZOLVOptionsFrameSort(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameSort"; }
    void SaveConfig() override;
    void UpdateStates() override;

    // The memo's lines joined with "|" and back (an empty line is an empty pattern).
    static UnicodeString JoinPatterns(TStrings* lines);
    static void SplitPatterns(const UnicodeString& patterns, TStrings* lines);

    TVUXCategory* C1 = nullptr;
    TVUXMemo* meSortTemplates = nullptr;
    TVUXLabel* lbSortTemplate = nullptr;
    TVUXButton* btnLegend = nullptr;

protected:
    void DoLoadConfig() override;

private:
    void MemoKeyUp(TObject* sender, Word& key, TShiftState shift);
    void MemoMouseUp(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y);
    void LegendClick(TObject* sender);
};
