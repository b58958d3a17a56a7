#pragma once
// The quick tag editor's pages and fields apart from any window: a field binds one control (an
// edit, a memo or a combo box) and an optional "assigned" check box to one value of a tag; a page
// owns its fields and loads them from, and saves them into, the engine's quick-set masks. In
// multiple-file mode each field shows its check box and only checked fields are applied.
//
// Threading: the main thread, like the controls.

#include "runtime/audioinfo/QEK.Editor.h"

#include <memory>
#include <vector>

class TControl;
class TPopupMenu;
class TStrings;
class TVUXCheckBox;
class TVUXCheckComboBox;
class TZOLVQTEAlbumArtDisplay;

// The set of fields of a tag without additional fields: album, artist, comment, genre, title,
// year and track number.
constexpr Cardinal QTEBasicFieldsMask = 8255;

class TZOLVQuickTagEditorCustomField : public TObject {
    ZOLV_CLASS(TZOLVQuickTagEditorCustomField, TObject)
public:
    // Neither is owned; the check box's click is bound to DoUpdateState.
    TZOLVQuickTagEditorCustomField(TControl* control, TVUXCheckBox* checkBox);
    ~TZOLVQuickTagEditorCustomField() override;

    virtual void DoUpdateState(TObject* sender);
    virtual void UpdateState();

    void Initialize(bool showCheckMark);
    // The check box's click goes to this field (pages over the same controls take turns).
    void BindCheckBox();
    bool GetAssigned() const;
    void SetAssigned(bool value);
    bool GetAvailable() const { return available_; }
    void SetAvailable(bool value);
    TControl* GetControl() const { return control_; }
    TVUXCheckBox* GetCheckBox() const { return checkBox_; }

protected:
    bool available_ = true;
    TVUXCheckBox* checkBox_;
    TControl* control_;
};

class TZOLVQuickTagEditorEditField : public TZOLVQuickTagEditorCustomField {
    ZOLV_CLASS(TZOLVQuickTagEditorEditField, TZOLVQuickTagEditorCustomField)
public:
    TZOLVQuickTagEditorEditField(TControl* control, TVUXCheckBox* checkBox, TQEKQuickSetMaskField valueType);
    ~TZOLVQuickTagEditorEditField() override;

    using TZOLVQuickTagEditorCustomField::Initialize;
    void Initialize(bool showCheckMark, TPopupMenu* popupMenu, const TNotifyEvent& changeHandler);
    // Bound only to an edit, a memo or a combo box of the control library.
    void SetChangeHandler(const TNotifyEvent& handler);
    UnicodeString GetEditValue() const;
    void SetEditValue(const UnicodeString& value);
    void DataLoad(TQEKTag* tag);
    void DataSave(TQEKTag* tag);
    void UpdateLocalizations();
    TQEKQuickSetMaskField GetValueType() const { return valueType_; }

private:
    TQEKQuickSetMaskField valueType_;
};

// The album-art field: the display shows the engine's common picture, the check box is the
// "cover art" assigned mark and a second one the "embed" mark. The engine's picture is replaced
// only after the user did something with the field (a new picture, a removal, a mark changed):
// a picture that is only shown, or one the display cannot decode, leaves the file's as it was.
class TZOLVQuickTagEditorAlbumArtField : public TZOLVQuickTagEditorCustomField {
    ZOLV_CLASS(TZOLVQuickTagEditorAlbumArtField, TZOLVQuickTagEditorCustomField)
public:
    TZOLVQuickTagEditorAlbumArtField(TZOLVQTEAlbumArtDisplay* display, TVUXCheckBox* assigned,
                                     TVUXCheckBox* embed);
    ~TZOLVQuickTagEditorAlbumArtField() override;

    void DoUpdateState(TObject* sender) override;
    void UpdateState() override;

    // On the first load of a file a picture beside it may be looked for (AllowLoadFromFolder).
    void DataLoad(TQEKEditor* editor, bool firstLoad);
    void DataSave(TQEKEditor* editor);
    // A picture that is not to be embedded is never written.
    void PrepareToSaveToFile(TQEKEditor* editor);
    bool GetEmbedded() const;
    void SetEmbedded(bool value);
    TZOLVQTEAlbumArtDisplay* Display() const { return display_; }
    TVUXCheckBox* EmbedBox() const { return embed_; }
    bool GetChanged() const { return changed_; }

    bool AllowLoadFromFolder = true;
    bool GetCanEditAlbumArt() const { return canEdit_; }

private:
    TZOLVQTEAlbumArtDisplay* display_;
    TVUXCheckBox* embed_;
    bool canEdit_ = false;
    bool changed_ = false;
    bool loading_ = false;
};

class TZOLVQuickTagEditorEditFields {
public:
    TZOLVQuickTagEditorEditField* Add(TControl* control, TVUXCheckBox* checkBox,
                                      TQEKQuickSetMaskField valueType);
    bool FindByValueType(TQEKQuickSetMaskField valueType, TZOLVQuickTagEditorEditField*& field) const;
    void DataLoad(TQEKTag* tag);
    void DataSave(TQEKTag* tag);
    void UpdateLocalizations();
    void Initialize(bool showCheckMark, TPopupMenu* popupMenu, const TNotifyEvent& changeHandler);
    // Each field is available exactly when its type is in the set.
    void UpdateState(TQEKQuickSetMaskFields allowed);
    void SetAssignedValues(TQEKQuickSetMaskFields values);
    // The types of the fields that are assigned and available.
    TQEKQuickSetMaskFields GetAssignedValues() const;
    Integer Count() const { return Integer(items_.size()); }
    TZOLVQuickTagEditorEditField* Get(Integer index) const { return items_.at(std::size_t(index)).get(); }

private:
    std::vector<std::unique_ptr<TZOLVQuickTagEditorEditField>> items_;
};

class TZOLVQuickTagEditorCustomPage : public TObject {
    ZOLV_CLASS(TZOLVQuickTagEditorCustomPage, TObject)
public:
    // Loading flag set throughout, loaded-once set afterwards even when loading throws.
    void DataLoad();
    void DataSave();

    virtual UnicodeString GetCaption() { return UnicodeString(); }
    virtual void PrepareToSaveToFile() {}
    virtual void UpdateLocalizations() {}
    virtual void UpdateState() {}

    bool Delete = false;
    bool GetLoading() const { return loading_; }
    bool GetLoadedOnce() const { return loadedOnce_; }

protected:
    virtual void DoDataLoad() = 0;
    virtual void DoDataSave() = 0;

private:
    bool loading_ = false;
    bool loadedOnce_ = false;
};

class TZOLVQuickTagEditorCustomPages {
public:
    void Add(std::unique_ptr<TZOLVQuickTagEditorCustomPage> page) { items_.push_back(std::move(page)); }
    void Clear() { items_.clear(); }
    Integer Count() const { return Integer(items_.size()); }
    TZOLVQuickTagEditorCustomPage* Get(Integer index) const { return items_.at(std::size_t(index)).get(); }
    // Only pages loaded at least once: a page never shown must not touch what gets saved.
    void PrepareToSaveToFile();
    void UpdateLocalizations();

private:
    std::vector<std::unique_ptr<TZOLVQuickTagEditorCustomPage>> items_;
};

class TZOLVQuickTagEditorEditPage : public TZOLVQuickTagEditorCustomPage {
    ZOLV_CLASS(TZOLVQuickTagEditorEditPage, TZOLVQuickTagEditorCustomPage)
public:
    // The mask belongs to the engine.
    explicit TZOLVQuickTagEditorEditPage(TQEKQuickSetMask* mask);
    ~TZOLVQuickTagEditorEditPage() override;

    UnicodeString GetCaption() override;
    void UpdateLocalizations() override;
    void UpdateState() override;
    // Applies the auto-tag's chosen fields to the mask and reloads; with setMarks the assigned
    // marks become the auto-tag's fields.
    void ApplyAutoTag(TQEKAutoTag* autoTag, bool setMarks);

    TQEKQuickSetMask* GetMask() const { return mask_; }
    TZOLVQuickTagEditorEditFields& Fields() { return fields_; }

protected:
    void DoDataLoad() override;
    void DoDataSave() override;

private:
    TQEKQuickSetMask* mask_;
    TZOLVQuickTagEditorEditFields fields_;
};

// Every tag name the tags manager knows, unchecked, in its order (the list is cleared first).
void PopulateKnownTags(TStrings* items);
// The same into a check combo box; names it already holds are kept once.
void PopulateKnownTags(TVUXCheckComboBox* items);
UnicodeString TagGetFieldTitle(TQEKQuickSetMaskField valueType);
UnicodeString TagGetFieldValueAsString(TQEKTag* tag, TQEKQuickSetMaskField valueType);
// Stores the text as the field's value: BPM as an integer (0 when it is none), gains and peaks
// decoded as ReplayGain texts, the rest as they stand.
void TagSetFieldValueFromString(TQEKTag* tag, TQEKQuickSetMaskField valueType, const UnicodeString& value);
