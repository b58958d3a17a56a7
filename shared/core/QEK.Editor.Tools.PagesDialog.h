#pragma once
// The tag editor engine's pages in a window: one tab per editing page (one per tag of the file,
// or the one page of the mixed information in multiple-file mode), each field with its mark
// (typing into a field marks it), a quick page of the seven basic fields for a tag that holds
// no more, and the common page's lyrics and cue sheet with their own marks. OK writes the shown
// values and marks back into the engine's pages; Cancel leaves the engine as it was.
//
// Threading: main thread only.

#include "shared/core/QEK.Editor.Tools.Forms.h"

#include <vector>

class TVUXCheckBox;
class TVUXEdit;
class TVUXLabel;
class TVUXMemo;
class TVUXPageControl;
class TVUXPageControlPage;

class TQEKEditorPagesForm : public TQEKToolDialog {
    ZOLV_CLASS(TQEKEditorPagesForm, TQEKToolDialog)
public:
    struct TFieldRow {
        TQEKQuickSetMaskField Field;
        TVUXCheckBox* Mark;
        TVUXEdit* Edit;
    };
    struct TEditPage {
        TVUXPageControlPage* Page;
        std::vector<TFieldRow> Rows;
    };

    explicit TQEKEditorPagesForm(TComponent* owner);

    // Builds the tabs from the engine's pages and common page.
    void LoadFrom(TQEKEditor* editor);
    void StoreTo(TQEKEditor* editor) const;

    // The seven fields of a tag without additional fields, and the fields of a full tag.
    static const std::vector<TQEKQuickSetMaskField>& QuickFields();
    static const std::vector<TQEKQuickSetMaskField>& AdvancedFields();

    Integer EditPageCount() const { return Integer(pages_.size()); }
    const TEditPage& EditPage(Integer index) const { return pages_.at(std::size_t(index)); }
    // Null when the page does not show the field.
    const TFieldRow* FindRow(Integer page, TQEKQuickSetMaskField field) const;

    TVUXLabel* lbFile = nullptr;
    TVUXLabel* lbQuality = nullptr;
    TVUXPageControl* pcPages = nullptr;
    TVUXPageControlPage* tsLyrics = nullptr;
    TVUXMemo* mmLyrics = nullptr;
    TVUXCheckBox* cbLyrics = nullptr;
    TVUXPageControlPage* tsCueSheet = nullptr;
    TVUXMemo* mmCueSheet = nullptr;
    TVUXCheckBox* cbCueSheet = nullptr;

protected:
    UnicodeString GetLangSection() override { return u"TagEditorPages"; }

private:
    void FieldChanged(TObject* sender);
    void MemoChanged(TObject* sender);
    TVUXPageControlPage* AddMemoPage(const UnicodeString& caption, TVUXMemo*& memo, TVUXCheckBox*& mark,
                                     const UnicodeString& text, bool marked);

    std::vector<TEditPage> pages_;
    bool loading_ = false;
};

// Shows the engine's pages; true on OK, when they were written back.
bool TagEditorPagesExecute(TQEKEditor* editor, TComponent* owner = nullptr);

// Edits the files' tags: one file with one page per tag, several through the first file's mixed
// page, whose marked fields go to every file. On OK the files are saved (failures, one message
// per file, go to the messages). False when cancelled or no file could be loaded.
bool TagsEditFiles(TVUXStringList* files, TVUXStringList* messages = nullptr, TComponent* owner = nullptr);
