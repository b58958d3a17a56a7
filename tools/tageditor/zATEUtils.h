#pragma once
// Writing the analyser's results and removing ReplayGain: each file is loaded into a tag editor
// engine and every tag of it gets the values; a file that fails to save gets a message.
//
// Threading: main thread only.

#include "shared/core/QEK.Editor.Tools.Forms.h"
#include "tools/tageditor/zATEFileAnalyser.h"

class TVUXStringList;

// The language file's message, else the English text given.
UnicodeString ATEMessage(Integer number, const UnicodeString& english);

// Writes the entries that were measured (not skipped, not failed): the four ReplayGain values in
// modes 0 to 2, the BPM (truncated) in mode 3. Returns how many files were written.
Integer ATEWriteAnalysisResults(const TATEFileAnalyzerFileInfoList& files, TATEFileAnalyzerMode mode,
                                TVUXStringList* messages, const TQEKToolsProgress& progress = {});
// Clears the four ReplayGain values in every tag of each file.
Integer ATERemoveReplayGain(const std::vector<UnicodeString>& files, TVUXStringList* messages,
                            const TQEKToolsProgress& progress = {});
