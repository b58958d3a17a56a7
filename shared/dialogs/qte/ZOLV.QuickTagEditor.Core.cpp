// The quick tag editor's pages and fields.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Core.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/NUQ.AudioTypes.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"

#include <cmath>

// Moves tag values between the engine's masks and the controls that show them. A page's DataLoad
// walks its fields; each turns a tag value into text with TagGetFieldValueAsString and puts it in
// its control, and DataSave goes the other way through TagSetFieldValueFromString. A field counts
// in the saved set when it is both assigned (its check box) and available (the page's attributes).
// Pages may share controls, so a page has to be loaded before it is saved, or the controls hold
// another page's text. The album-art field works on the engine's common page instead and remembers
// whether the user has touched it.
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorCustomField)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorEditField)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorAlbumArtField)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorCustomPage)
ZOLV_CLASS_IMPL(TZOLVQuickTagEditorEditPage)

namespace {

// The record's text index of a text field; -1 for the number fields.
Integer TextIndex(TQEKQuickSetMaskField type) {
    switch (type) {
    case qsAlbum:
        return fisAlbum;
    case qsArtist:
        return fisArtist;
    case qsComment:
        return fisComment;
    case qsGenre:
        return fisGenre;
    case qsTitle:
        return fisTitle;
    // The year goes through the record's date text, so it is read and stored as typed, with no
    // conversion to a number.
    case qsYear:
        return fisDate;
    case qsLyrics:
        return fisLyrics;
    case qsComposer:
        return fisComposer;
    case qsCopyright:
        return fisCopyright;
    case qsLink:
        return fisLink;
    case qsAlbumArtist:
        return fisAlbumArtist;
    case qsPublisher:
        return fisPublisher;
    // BPM, gains, peaks, numbers and totals end up here. Both callers test for an index of 0 or
    // more and otherwise go on to a switch of their own, so a type added to the engine needs a
    // case in one place or the other.
    default:
        return -1;
    }
}

// Gives null for a null control as well, since dynamic_cast passes null through. SetChangeHandler
// relies on that to leave other kinds of control alone.
TVUXCustomEdit* TextControl(TControl* control) {
    if (dynamic_cast<TVUXEdit*>(control) || dynamic_cast<TVUXMemo*>(control) ||
        dynamic_cast<TVUXComboBox*>(control))
        return static_cast<TVUXCustomEdit*>(control);
    return nullptr;
}

} // namespace

// --- Fields -----------------------------------------------------------------------------------

TZOLVQuickTagEditorCustomField::TZOLVQuickTagEditorCustomField(TControl* control, TVUXCheckBox* checkBox)
    : checkBox_(checkBox), control_(control) {
    // A pointer to a virtual member dispatches on the object's real type, so a click on an
    // album-art field's box reaches that class's override.
    if (checkBox_) checkBox_->OnClick = TNotifyEvent(this, &TZOLVQuickTagEditorCustomField::DoUpdateState);
}

// The check box is not owned and may outlive the field, so its click must stop pointing here
// before the object goes.
TZOLVQuickTagEditorCustomField::~TZOLVQuickTagEditorCustomField() {
    if (checkBox_) checkBox_->OnClick = TNotifyEvent();
}

void TZOLVQuickTagEditorCustomField::DoUpdateState(TObject*) {
    UpdateState();
}

// Both conditions are needed: a checked field of a type the tag cannot hold stays disabled, and so
// does an available one whose shown mark is off.
void TZOLVQuickTagEditorCustomField::UpdateState() {
    if (control_) control_->SetEnabled(GetAssigned() && available_);
}

// The click has room for one handler, so the field that bound last receives it.
void TZOLVQuickTagEditorCustomField::BindCheckBox() {
    if (checkBox_) checkBox_->OnClick = TNotifyEvent(this, &TZOLVQuickTagEditorCustomField::DoUpdateState);
}

// GetAssigned depends on whether the mark is shown, but the control's enabled state is not
// refreshed here; it follows at the next UpdateState.
void TZOLVQuickTagEditorCustomField::Initialize(bool showCheckMark) {
    if (checkBox_) checkBox_->SetShowCheckMark(showCheckMark);
}

// False in a single case: there is a box, it shows its mark and it is unchecked. With the mark
// hidden the field counts as assigned even after SetAssigned(false).
bool TZOLVQuickTagEditorCustomField::GetAssigned() const {
    return !(checkBox_ && checkBox_->GetShowCheckMark() && !checkBox_->GetChecked());
}

// Without a check box the value is dropped and the field stays assigned; the control's state is
// refreshed in either case.
void TZOLVQuickTagEditorCustomField::SetAssigned(bool value) {
    if (checkBox_) checkBox_->SetChecked(value);
    UpdateState();
}

// Kept apart from the assigned mark, so a field that becomes unavailable and then available again
// still has the user's check.
void TZOLVQuickTagEditorCustomField::SetAvailable(bool value) {
    available_ = value;
    UpdateState();
}

TZOLVQuickTagEditorEditField::TZOLVQuickTagEditorEditField(TControl* control, TVUXCheckBox* checkBox,
                                                           TQEKQuickSetMaskField valueType)
    : TZOLVQuickTagEditorCustomField(control, checkBox), valueType_(valueType) {}

// The control is not owned either. The handler is taken off here, and the base destructor then
// unhooks the check box.
TZOLVQuickTagEditorEditField::~TZOLVQuickTagEditorEditField() {
    SetChangeHandler(TNotifyEvent());
}

void TZOLVQuickTagEditorEditField::Initialize(bool showCheckMark, TPopupMenu* popupMenu,
                                              const TNotifyEvent& changeHandler) {
    TZOLVQuickTagEditorCustomField::Initialize(showCheckMark);
    if (control_) control_->SetPopupMenu(popupMenu);
    SetChangeHandler(changeHandler);
}

// An empty handler unbinds. A control TextControl does not recognise is skipped without a word.
void TZOLVQuickTagEditorEditField::SetChangeHandler(const TNotifyEvent& handler) {
    if (TVUXCustomEdit* edit = TextControl(control_)) edit->OnChange = handler;
}

UnicodeString TZOLVQuickTagEditorEditField::GetEditValue() const {
    if (auto* memo = dynamic_cast<TVUXMemo*>(control_)) {
        // The lines' text ends in a line break the value never had.
        UnicodeString text = memo->InplaceGetValue();
        // A single break is cut: "a\r\n\r\n" comes back as "a\r\n", so a blank last line the user
        // typed survives. The size test matters because size() - 2 is unsigned and would wrap on a
        // shorter text.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
            text.resize(text.size() - 2);
        else if (!text.empty() && text.back() == u'\n')
            text.pop_back();
        return text;
    }
    // What the edit shows and the user types, not the window's caption.
    if (auto* edit = dynamic_cast<TVUXCustomTextEdit*>(control_)) return edit->Text();
    return UnicodeString();
}

// Chooses the control by the same tests as GetEditValue, so a value is read back by the way it was
// written. A null or other control is left as it is.
void TZOLVQuickTagEditorEditField::SetEditValue(const UnicodeString& value) {
    if (auto* memo = dynamic_cast<TVUXMemo*>(control_))
        memo->InplaceSetValue(value);
    else if (auto* edit = dynamic_cast<TVUXCustomTextEdit*>(control_))
        edit->SetText(value);
}

// A null tag yields an empty text, which clears the control instead of leaving the previous value
// in it.
void TZOLVQuickTagEditorEditField::DataLoad(TQEKTag* tag) {
    SetEditValue(TagGetFieldValueAsString(tag, valueType_));
}

// Stores the text whether or not the field is assigned. Which values count is told by the mask's
// Fields set, which the page writes after this.
void TZOLVQuickTagEditorEditField::DataSave(TQEKTag* tag) {
    TagSetFieldValueFromString(tag, valueType_, GetEditValue());
}

void TZOLVQuickTagEditorEditField::UpdateLocalizations() {
    if (checkBox_) checkBox_->SetCaption(TagGetFieldTitle(valueType_));
}

// --- Album-art field --------------------------------------------------------------------------

TZOLVQuickTagEditorAlbumArtField::TZOLVQuickTagEditorAlbumArtField(TZOLVQTEAlbumArtDisplay* display,
                                                                   TVUXCheckBox* assigned,
                                                                   TVUXCheckBox* embed)
    : TZOLVQuickTagEditorCustomField(display, assigned), display_(display), embed_(embed) {
    // The display's change, the embed mark and, through the base class, the cover-art mark all
    // arrive at DoUpdateState, which tells them apart by the sender.
    if (display_) display_->OnChange = TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtField::DoUpdateState);
    if (embed_) embed_->OnClick = TNotifyEvent(this, &TZOLVQuickTagEditorAlbumArtField::DoUpdateState);
}

TZOLVQuickTagEditorAlbumArtField::~TZOLVQuickTagEditorAlbumArtField() {
    if (display_) display_->OnChange = TNotifyEvent();
    if (embed_) embed_->OnClick = TNotifyEvent();
}

void TZOLVQuickTagEditorAlbumArtField::DataLoad(TQEKEditor* editor, bool firstLoad) {
    if (!editor) return;
    // While this is set, DoUpdateState takes events from the display and the boxes as part of
    // loading. Without it, showing a picture would count as a user change and the picture would be
    // written back at the next save.
    loading_ = true;
    struct TDone {
        // Clears the flag on every way out, an exception included. Left set, it would hide all
        // later user changes from DoUpdateState.
        bool& flag;
        ~TDone() { flag = false; }
    } done{loading_};
    TQEKEditorPageCommon* common = editor->GetPageCommon();
    SetAssigned(common->Assigns.Contains(ciaAlbumArt));
    canEdit_ = editor->GetCanEditAlbumArt();
    if (display_) {
        display_->AcceptDrops = canEdit_;
        display_->SetImageContainer(common->AlbumArt.Get());
    }
    // The embed mark starts from whether the file brought a picture, so this must come after
    // SetImageContainer. On later loads the mark and changed_ are kept, since they may hold the
    // user's choice.
    if (firstLoad) {
        changed_ = false;
        SetEmbedded(display_ && display_->HasPicture());
        // A picture is looked for by file name when the embed mark is off after the step above. A
        // virtual file that cannot be edited gets the wider search, folder or tag.
        if (!GetEmbedded() && AllowLoadFromFolder && display_) {
            const UnicodeString name = editor->GetFileName();
            if (!canEdit_ && TZOLVFileURI::IsVirtual(name))
                display_->LoadFromFolderOrTag(name);
            else
                display_->LoadFromFolder(name);
        }
    }
    UpdateState();
}

void TZOLVQuickTagEditorAlbumArtField::DataSave(TQEKEditor* editor) {
    // The changed flag is not reset here, because PrepareToSaveToFile calls this method first and
    // then still tests it.
    if (!editor || !changed_) return;
    TQEKEditorPageCommon* common = editor->GetPageCommon();
    if (GetAssigned())
        common->Assigns += ciaAlbumArt;
    else
        common->Assigns -= ciaAlbumArt;
    common->AlbumArt = display_ ? ComPtr<INUQImageContainer>(display_->GetImageContainer()) : nullptr;
}

// Turning off the embed mark thus removes a picture from the file: the click sets changed_,
// DataSave puts the shown picture back into the common page, and the next line replaces it with
// null.
void TZOLVQuickTagEditorAlbumArtField::PrepareToSaveToFile(TQEKEditor* editor) {
    DataSave(editor);
    if (editor && changed_ && !GetEmbedded()) editor->GetPageCommon()->AlbumArt = nullptr;
}

bool TZOLVQuickTagEditorAlbumArtField::GetEmbedded() const {
    return embed_ && embed_->GetChecked();
}

void TZOLVQuickTagEditorAlbumArtField::SetEmbedded(bool value) {
    if (embed_) embed_->SetChecked(value);
}

// Replaces the base version: the display's content is switched, not the whole control. The embed
// box needs a picture and the right to edit before it shows, which is why loading ends with a call
// to this.
void TZOLVQuickTagEditorAlbumArtField::UpdateState() {
    const bool assigned = GetAssigned();
    if (display_) display_->SetContentEnabled(assigned && available_);
    if (embed_) {
        embed_->SetEnabled(assigned);
        embed_->SetVisible(display_ && display_->HasPicture() && canEdit_);
    }
    if (checkBox_) checkBox_->SetVisible(checkBox_->GetShowCheckMark());
}

void TZOLVQuickTagEditorAlbumArtField::DoUpdateState(TObject* sender) {
    if (!loading_) {
        // A picture the user chose (a file, a drop, an address or a search) is meant to go in.
        if (sender == display_ && display_ &&
            (display_->GetSourceKind() == aasUserFile || display_->GetSourceKind() == aasInternet)) {
            // Both marks are needed. Without the first, DataSave takes ciaAlbumArt out of the
            // assigned set; without the second, PrepareToSaveToFile clears the picture.
            SetAssigned(true);
            SetEmbedded(true);
        }
        // A folder picture found after the load is only shown: it changes nothing by itself.
        if (!(sender == display_ && display_ && display_->GetSourceKind() == aasFolderOrTag)) changed_ = true;
    }
    // Runs during loading too. The base handler calls the virtual UpdateState, so it is this
    // class's version that refreshes the display and the boxes.
    TZOLVQuickTagEditorCustomField::DoUpdateState(sender);
}

TZOLVQuickTagEditorEditField* TZOLVQuickTagEditorEditFields::Add(TControl* control, TVUXCheckBox* checkBox,
                                                                 TQEKQuickSetMaskField valueType) {
    // Each field lives in its own allocation, so the returned pointer and the handlers bound to
    // the field stay valid when the vector grows.
    items_.push_back(std::make_unique<TZOLVQuickTagEditorEditField>(control, checkBox, valueType));
    return items_.back().get();
}

// The first field of the type wins. The output is written on a miss too, as null, so a caller
// never keeps an old pointer.
bool TZOLVQuickTagEditorEditFields::FindByValueType(TQEKQuickSetMaskField valueType,
                                                    TZOLVQuickTagEditorEditField*& field) const {
    for (const auto& f : items_)
        if (f->GetValueType() == valueType) {
            field = f.get();
            return true;
        }
    field = nullptr;
    return false;
}

void TZOLVQuickTagEditorEditFields::DataLoad(TQEKTag* tag) {
    for (const auto& f : items_)
        f->DataLoad(tag);
}

void TZOLVQuickTagEditorEditFields::DataSave(TQEKTag* tag) {
    for (const auto& f : items_)
        f->DataSave(tag);
}

void TZOLVQuickTagEditorEditFields::UpdateLocalizations() {
    for (const auto& f : items_)
        f->UpdateLocalizations();
}

void TZOLVQuickTagEditorEditFields::Initialize(bool showCheckMark, TPopupMenu* popupMenu,
                                               const TNotifyEvent& changeHandler) {
    for (const auto& f : items_)
        f->Initialize(showCheckMark, popupMenu, changeHandler);
}

void TZOLVQuickTagEditorEditFields::UpdateState(TQEKQuickSetMaskFields allowed) {
    for (const auto& f : items_)
        f->SetAvailable(allowed.Contains(f->GetValueType()));
}

void TZOLVQuickTagEditorEditFields::SetAssignedValues(TQEKQuickSetMaskFields values) {
    for (const auto& f : items_)
        f->SetAssigned(values.Contains(f->GetValueType()));
}

// With the check marks hidden every field counts as assigned, so the result is then the set of all
// available types among the fields.
TQEKQuickSetMaskFields TZOLVQuickTagEditorEditFields::GetAssignedValues() const {
    TQEKQuickSetMaskFields result;
    for (const auto& f : items_)
        if (f->GetAssigned() && f->GetAvailable()) result += f->GetValueType();
    return result;
}

// --- Pages ------------------------------------------------------------------------------------

void TZOLVQuickTagEditorCustomPage::DataLoad() {
    loading_ = true;
    struct TDone {
        TZOLVQuickTagEditorCustomPage* page;
        ~TDone() {
            // Set after DoDataLoad, so that the first run still sees GetLoadedOnce() as false. The
            // basic page uses this to tell the album-art field that it is a first load.
            page->loadedOnce_ = true;
            page->loading_ = false;
        }
    } done{this};
    // Runs before loading so that the genre box's mode and the fields' availability fit the mask
    // when the values go in, and again afterwards because loading may change what the state
    // depends on.
    UpdateState();
    DoDataLoad();
    UpdateState();
}

void TZOLVQuickTagEditorCustomPage::DataSave() {
    DoDataSave();
    UpdateState();
}

void TZOLVQuickTagEditorCustomPages::PrepareToSaveToFile() {
    for (const auto& p : items_)
        if (p->GetLoadedOnce()) p->PrepareToSaveToFile();
}

void TZOLVQuickTagEditorCustomPages::UpdateLocalizations() {
    for (const auto& p : items_)
        p->UpdateLocalizations();
}

// The page keeps the bare pointer and uses it without a null test, so the mask must exist and stay
// alive as long as the page is used.
TZOLVQuickTagEditorEditPage::TZOLVQuickTagEditorEditPage(TQEKQuickSetMask* mask) : mask_(mask) {}
TZOLVQuickTagEditorEditPage::~TZOLVQuickTagEditorEditPage() = default;

void TZOLVQuickTagEditorEditPage::DoDataLoad() {
    // The pages share their check boxes. Taking over the clicks comes first, or a click would
    // update the field of the page shown before.
    for (Integer i = 0; i < fields_.Count(); ++i)
        fields_.Get(i)->BindCheckBox();
    Delete = mask_->MarkedForDeletion;
    fields_.SetAssignedValues(mask_->Fields);
    fields_.DataLoad(mask_);
}

void TZOLVQuickTagEditorEditPage::DoDataSave() {
    fields_.DataSave(mask_);
    // Every field's text is in the mask by now; this set names the ones that count. Unavailable
    // types are left out even if their box is checked.
    mask_->Fields = fields_.GetAssignedValues();
    mask_->MarkedForDeletion = Delete;
}

// A tag that takes additional fields gets a free-text genre and all fields. Otherwise the genre
// must come from the list and the basic set applies: 8255 is 63 + 8192, so bits 0 to 5 and bit 13,
// seven fields.
void TZOLVQuickTagEditorEditPage::UpdateState() {
    const bool full = mask_->Attributes.Contains(atoAdditionalFields);
    TZOLVQuickTagEditorEditField* genre = nullptr;
    if (fields_.FindByValueType(qsGenre, genre))
        if (auto* combo = dynamic_cast<TVUXComboBox*>(genre->GetControl()))
            combo->SetMode(full ? cbmEdit : cbmList);
    fields_.UpdateState(full ? QEKQuickSetMaskAllFields()
                             : TQEKQuickSetMaskFields::FromMask(QTEBasicFieldsMask));
}

UnicodeString TZOLVQuickTagEditorEditPage::GetCaption() {
    if (!mask_->Name.empty()) return mask_->Name;
    return LangGet(u"QTEForm", u"T4", u"All files");
}

void TZOLVQuickTagEditorEditPage::UpdateLocalizations() {
    fields_.UpdateLocalizations();
}

void TZOLVQuickTagEditorEditPage::ApplyAutoTag(TQEKAutoTag* autoTag, bool setMarks) {
    if (!autoTag || !autoTag->Mask) return;
    autoTag->Mask->Apply(mask_);
    // Brings the changed mask into the controls, replacing whatever was typed there and not yet
    // saved. It also resets the marks from the mask's own Fields, so the marks of the auto-tag
    // have to be set after it.
    DataLoad();
    if (setMarks) fields_.SetAssignedValues(autoTag->Mask->Fields);
}

// --- Helpers ----------------------------------------------------------------------------------

void PopulateKnownTags(TStrings* items) {
    if (!items) return;
    const rtl::UpdateScope update(*items);
    items->Clear();
    TQEKTagsManager* manager = TagsManager();
    for (Integer i = 0; i < manager->GetTagNameCount(); ++i)
        items->Add(manager->GetTagName(i));
}

// Nothing is cleared here, unlike in the list version: a name already present loses its check and
// a missing one is appended, so a second call adds no duplicates.
void PopulateKnownTags(TVUXCheckComboBox* items) {
    if (!items) return;
    TQEKTagsManager* manager = TagsManager();
    for (Integer i = 0; i < manager->GetTagNameCount(); ++i) {
        const UnicodeString name = manager->GetTagName(i);
        const Integer at = items->FindByText(name);
        if (at < 0)
            items->Add(name, false);
        else
            items->SetChecked(at, false);
    }
}

UnicodeString TagGetFieldTitle(TQEKQuickSetMaskField valueType) {
    switch (valueType) {
    // A total stands to the right of its number, as in "3 / 12", so the slash between them serves
    // as its caption.
    case qsDiskTotal:
    case qsTrackTotal:
        return u"/";
    case qsBPM:
        return u"BPM";
    case qsTrackGain:
        return u"Track Gain (dB)";
    case qsAlbumGain:
        return u"Album Gain (dB)";
    case qsTrackPeak:
        return u"Track Peak";
    case qsAlbumPeak:
        return u"Album Peak";
    default:
        break;
    }
    // The language's message, or its English default (the field's property name, such as
    // "AlbumArtist" or "Date", is no caption).
    static const struct {
        TQEKQuickSetMaskField type;
        Integer message;
    } messages[] = {{qsAlbum, 100},       {qsArtist, 102},   {qsComment, 104},     {qsGenre, 105},
                    {qsTitle, 103},       {qsYear, 107},     {qsLyrics, 81},       {qsComposer, 27},
                    {qsCopyright, 83},    {qsLink, 101},     {qsAlbumArtist, 130}, {qsDiskNumber, 109},
                    {qsTrackNumber, 108}, {qsPublisher, 140}};
    // A type that is neither in the switch nor in the table gets an empty caption.
    for (const auto& m : messages)
        if (m.type == valueType) return LangGetMsg(m.message);
    return UnicodeString();
}

UnicodeString TagGetFieldValueAsString(TQEKTag* tag, TQEKQuickSetMaskField valueType) {
    if (!tag) return UnicodeString();
    if (const Integer index = TextIndex(valueType); index >= 0) return tag->GetString(index);
    switch (valueType) {
    case qsBPM:
        // Zero and below read as "not set" and show as an empty field. The empty text turns back
        // into 0 on saving, so an untouched field stays unset.
        return tag->GetBPM() > 0 ? IntToStr(tag->GetBPM()) : UnicodeString();
    case qsTrackGain:
        return ReplayGainTrackGainToStringW(tag->GetTrackGain());
    case qsAlbumGain:
        return ReplayGainTrackGainToStringW(tag->GetAlbumGain());
    case qsTrackPeak:
        return ReplayGainTrackPeakToStringW(tag->GetTrackPeak());
    case qsAlbumPeak:
        return ReplayGainTrackPeakToStringW(tag->GetAlbumPeak());
    case qsDiskNumber:
        return tag->GetDiskNumber();
    case qsDiskTotal:
        return tag->GetDiskTotal();
    case qsTrackNumber:
        return tag->GetTrackNumber();
    case qsTrackTotal:
        return tag->GetTrackTotal();
    default:
        return UnicodeString();
    }
}

void TagSetFieldValueFromString(TQEKTag* tag, TQEKQuickSetMaskField valueType, const UnicodeString& value) {
    if (!tag) return;
    if (const Integer index = TextIndex(valueType); index >= 0) {
        tag->SetString(index, value);
        return;
    }
    switch (valueType) {
    case qsBPM: {
        const Integer bpm = StrToIntDef(value, 0);
        // SmallInt ends at 32767, and a larger number such as 40000 would wrap to a negative one.
        // It becomes 0 instead, as do negative numbers and text that is no integer.
        tag->SetBPM(SmallInt(bpm < 0 || bpm > 32767 ? 0 : bpm));
        break;
    }
    case qsTrackGain:
        // Gains and peaks go through the same decoder, and its result is narrowed to the float the
        // tag keeps.
        tag->SetTrackGain(float(ReplayGainDecodeString(value)));
        break;
    case qsAlbumGain:
        tag->SetAlbumGain(float(ReplayGainDecodeString(value)));
        break;
    case qsTrackPeak:
        tag->SetTrackPeak(float(ReplayGainDecodeString(value)));
        break;
    case qsAlbumPeak:
        tag->SetAlbumPeak(float(ReplayGainDecodeString(value)));
        break;
    case qsDiskNumber:
        tag->SetDiskNumber(value);
        break;
    case qsDiskTotal:
        tag->SetDiskTotal(value);
        break;
    case qsTrackNumber:
        tag->SetTrackNumber(value);
        break;
    case qsTrackTotal:
        tag->SetTrackTotal(value);
        break;
    default:
        break;
    }
}
