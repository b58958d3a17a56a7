#pragma once
// Batch operations over the tag editor engine: automatic track numbering, file names generated
// from a template and a file's tags, the case and transliteration editor with its settings, and
// writing a whole file-information record into a file's tags (the encoders tag their output so).
//
// Generated file names come from tags, which are outside input: every macro value is made a
// valid file-name part (no '/', '\\', control characters or leading dots), and the result is a
// relative path that cannot climb out of the folder it is placed in (PlaceInFolder checks it).
//
// Threading: one thread at a time, like the engine.

#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"
#include "runtime/audioinfo/QEK.Editor.h"

#include <memory>

class TVUXIniFile;

enum TQEKEditorNumerationFormat : Byte { tnX, tnXX, tnXX_XX, tnXXX, tnXXX_XXX };

// A number below 0 (or a total below 0) is the tag's own; false when nothing changed. The new
// Track text is stored in the tag and returned through trackText.
bool TagsAutoNumerate(TQEKTag* tag, TQEKEditorNumerationFormat format, UnicodeString& trackText,
                      Integer number, Integer total);
// Numbers every tag of the file and saves it (locked) when one changed; the save's result.
bool TagsAutoNumerate(const UnicodeString& fileName, TQEKEditorNumerationFormat format,
                      UnicodeString& trackText, Integer number, Integer total);
// Writes every field of the record (and its lyrics, cue sheet and album art) into the file's
// tags; whether the file could be loaded, edited and saved.
bool TagsSaveToFile(const UnicodeString& fileName, TNUQCustomFileInfo* record);

class TQEKCaseEditor : public TObject {
    ZOLV_CLASS(TQEKCaseEditor, TObject)
public:
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);
    // Rewrites the chosen fields of the chosen tags with the case and transliteration changed;
    // whether the file was saved.
    bool Process(const UnicodeString& fileName);

    TQEKQuickSetMaskFields ApplyToFields;
    // Tag names, each followed by ';'; empty for all tags.
    UnicodeString ApplyToTags;
    TQEKEditorCaseMode CaseMode = tecmNone;
    TQEKEditorTransliterateMode TransliterateMode = tetmNone;
};

class TQEKTemplateExpander;

// A macro of a file-name template: its value made a valid file-name part.
class TQEKTemplateExpanderMacroEvanFunction : public TVUXFormatStringMacroEvalFunction {
public:
    TQEKTemplateExpanderMacroEvanFunction(TQEKTemplateExpander* owner, const UnicodeString& name,
                                          TVUXFormatStringMacroProc macro);

protected:
    Variant EvalProc(const TVUXExpressionElements& args) override;

private:
    TQEKTemplateExpander* owner_;
};

class TQEKTemplateExpander : public TNUQFileInfoFormatter {
public:
    // Stays true while every macro value of an evaluation is empty.
    bool AllEmpty = false;

protected:
    std::unique_ptr<TVUXFormatStringMacroEvalFunction>
    CreateMacroEvalFunction(const UnicodeString& name, TVUXFormatStringMacroProc macro) override;
};

class TQEKFileNameGenerator : public TObject {
    ZOLV_CLASS(TQEKFileNameGenerator, TObject)
public:
    TQEKFileNameGenerator();
    ~TQEKFileNameGenerator() override;

    // The new name of a file: a relative path with the file's own extension. A file the tags
    // manager does not recognise keeps its name.
    UnicodeString Generate(const UnicodeString& sourceFileName, Integer index);
    UnicodeString Generate(TNUQCustomFileInfo* record, Integer index);

    // folder + name, when the name is relative and has no "." or ".." part (so the target lies
    // inside the folder); false otherwise.
    static bool PlaceInFolder(const UnicodeString& folder, const UnicodeString& name, UnicodeString& target);

    TQEKEditorCaseMode CaseMode = tecmNone;
    std::unique_ptr<TQEKTemplateExpander> Expander;
    bool ReplaceCaseSensitive = false;
    UnicodeString ReplaceWith;
    UnicodeString ReplaceFrom;
    UnicodeString Template;
    TQEKEditorTransliterateMode TransliterateMode = tetmNone;
};

// Through a generator with that template only.
UnicodeString TagsGenerateFileName(const UnicodeString& templ, TNUQCustomFileInfo* record, Integer index);
