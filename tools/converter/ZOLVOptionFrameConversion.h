#pragma once
// The converter's page of the options dialog: the number of encoding threads (1 to the number of
// processors), the threads' priority (highest, normal, idle) and whether the file manager splits
// files with cue sheets into their tracks; and, while the MP3 encoder's library is missing, the
// notice about it with the encoders folder as a link. The values are process-wide: the window
// hands them to the conversion manager at each start and keeps them in its settings.
//
// Threading: main thread only.

#include "shared/core/ZOLVOptionsDialogClasses.h"

class TVUXCategory;
class TVUXCheckBox;
class TVUXLabel;
class TVUXSlider;
class TVUXSpinEdit;

// What the page edits (the file manager's SplitFilesToSubTracks is the third value).
struct TZOLVConverterOptions {
    Integer ThreadsNumber = 1;
    // 0 highest, 1 normal, 2 idle.
    Integer Priority = 1;
};
TZOLVConverterOptions& ConverterOptions();
// The processors the threads may use: the upper bound of ThreadsNumber.
Integer ConverterMaxThreads();

// The patented-codecs notice's title and text (the folder as given, e.g. a link's markup).
UnicodeString ConverterPatentedCodecsTitle();
UnicodeString ConverterPatentedCodecsText(const UnicodeString& folder);
// The encoders' library folder (System/Encoders/ of the program folder).
UnicodeString ConverterEncodersFolder();

class TZOLVOptionsFrameConvertor : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameConvertor, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameConvertor(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameConvertor"; }
    void LoadConfig() override;
    void SaveConfig() override;

    TVUXCategory* cgThreads = nullptr;
    TVUXSpinEdit* seThreads = nullptr;
    TVUXSpinEdit* seMaxThreads = nullptr;
    TVUXLabel* lbPriority = nullptr;
    TVUXSlider* tbPriority = nullptr;
    TVUXCheckBox* cbSplitFiles = nullptr;
    TVUXCategory* cgPatented = nullptr;
    TVUXLabel* lbPatented = nullptr;

private:
    void DoModified(TObject*) { Modified(); }
    void PriorityDrawBackground(TObject* sender, TCanvas* canvas, const TRect& r, bool& handled);
};

// Adds the page once to the registry (a second call finds it there).
void ZOLVRegisterOptionsFrameConvertor(TZOLVCustomOptionsDialogFrames* frames);
