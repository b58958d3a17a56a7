/*
 * Writes a playlist as a track list through a chosen template, and holds the option page for it.
 * ExportTrackList asks for a file and a template, ExportTrackListToFile builds the text in memory
 * and saves it, and WriteList drives the template: header, then rows with optional group headers
 * and footers, then footer. The templates belong to one manager, whose order also sets the
 * dialog's filters and the page's combo box. The page and the export share one settings object;
 * the export works on a copy.
 */
#include "player/dialogs/ZOLVTrackListExport.h"

#include "runtime/foundation/VUX.StringsUtils.Encoding.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/Menus.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameTrackList)

namespace {

// Load and save use the same section and the same key names; changing either in one place alone
// would lose the stored value.
constexpr const char16_t* kSection = u"TrackListExport";
constexpr const char16_t* kCRLF = u"\r\n";

UnicodeString MinutesSeconds(Int64 ms) {
    return TVUXTimeFormat::Format(ms, {ftpMinutes, ftpSeconds});
}

// Days, hours, minutes and seconds, without the leading parts that are zero ("13:09").
UnicodeString TotalDuration(Int64 ms) {
    // The formatter takes seconds, so milliseconds are divided first: 789000 ms is 789 s, shown as
    // 13:09.
    return TVUXTimeFormat::FormatEx(float(double(ms) / 1000.0), {ftpDays, ftpHours, ftpMinutes, ftpSeconds},
                                    u":", true);
}

// The memo's lines joined by CR LF, without a break after the last.
UnicodeString MemoText(TVUXMemo* memo) {
    // Just one closing break is cut, so a blank line the user left at the end survives in part: a
    // text ending in two breaks keeps one.
    UnicodeString text = memo->InplaceGetValue();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) text.resize(text.size() - 2);
    return text;
}

// The search goes on behind the inserted text, so a replacement that itself holds the searched
// text is not replaced again and the loop ends. The searched text must not be empty, as an empty
// one would be found without end.
UnicodeString ReplaceAll(UnicodeString text, const UnicodeString& from, const UnicodeString& to) {
    for (std::size_t at = text.find(from); at != UnicodeString::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// ---- Settings ----

TZOLVTrackListSettings& TrackListSettings() {
    // One object for the process, made on first use. The option page edits it and ExportTrackList
    // reads it.
    static TZOLVTrackListSettings settings;
    return settings;
}

void TrackListSettingsLoad(TZOLVTrackListSettings& settings, TVUXIniFile* ini) {
    // A fresh object supplies the fallbacks, so a missing key gets the same value as a program
    // that never stored settings.
    const TZOLVTrackListSettings defaults;
    settings.RowFormatString = ini->ReadString(kSection, u"Format", defaults.RowFormatString);
    settings.ShowGroups = ini->ReadBool(kSection, u"ShowGroups", defaults.ShowGroups);
    settings.TemplateName = ini->ReadString(kSection, u"Template", defaults.TemplateName);
    settings.IncludeHidden = ini->ReadBool(kSection, u"IncludeHidden", defaults.IncludeHidden);
}

void TrackListSettingsSave(const TZOLVTrackListSettings& settings, TVUXIniFile* ini) {
    ini->WriteString(kSection, u"Format", settings.RowFormatString);
    ini->WriteBool(kSection, u"ShowGroups", settings.ShowGroups);
    ini->WriteString(kSection, u"Template", settings.TemplateName);
    ini->WriteBool(kSection, u"IncludeHidden", settings.IncludeHidden);
}

// ---- The list ----

void TZOLVTrackListInfo::PrepareListToExport(bool visibleOnly) {
    // Starts from an empty list, so it can be called again. Items holds plain pointers owned by
    // the playlist and must not be used once the playlist changes.
    Items.clear();
    if (!Storage) return;
    // Has the entries loaded before they are counted; the count could otherwise miss some.
    Storage->ContentNeeded();
    for (Integer i = 0; i < Storage->GetItemsCount(); ++i) {
        TZOLVPlaylistItem* entry = Storage->GetItem(i);
        if (!visibleOnly || entry->GetFlag(pifVisible)) Items.push_back(entry);
    }
    // Comes after the filter, so the totals in the header cover just the entries that are
    // exported.
    CalculateStorageInfo();
}

void TZOLVTrackListInfo::CalculateStorageInfo() {
    ListSize = 0;
    ListDuration = 0;
    for (TZOLVPlaylistItem* entry : Items) {
        ListSize += entry->GetFileSize();
        ListDuration += entry->StreamInfo().Duration;
    }
}

// ---- Templates ----

UnicodeString TZOLVTrackListCustomTemplate::GroupTitle(TZOLVPlaylistGroup* group) {
    // Gives title, entry count and playing time, as in "Name (12 / 45:10)". The figures come from
    // the group itself, not from the rows exported.
    return group->GetTitle() + u" (" + IntToStr(group->Items()->Count()) + u" / " +
           MinutesSeconds(group->GetDuration()) + u")";
}

void TZOLVTrackListCustomTemplate::Write(TStream* stream, const UnicodeString& text) const {
    // The templates' text passes through here, so the encoding is decided in one place by
    // GetEncoding.
    StreamWriteString(stream, text, GetEncoding());
}

void TZOLVTrackListTextTemplate::WriteHeader(TStream* stream, const TZOLVTrackListInfo& info) {
    // The byte order mark must be the first thing in the stream and is written for stUnicode
    // alone; a template with another encoding gets none.
    if (GetEncoding() == stUnicode) StreamWriteBOM(stream, stUnicode);
    Write(stream, info.Storage->GetName() + kCRLF);
    Write(stream, IntToStr(Integer(info.Items.size())) + u" / " + TotalDuration(info.ListDuration) + u" / " +
                      SizeFormat(info.ListSize, true) + kCRLF);
    Write(stream, kCRLF);
}

void TZOLVTrackListTextTemplate::WriteGroupHeader(TStream* stream, TZOLVPlaylistGroup* group,
                                                  const TZOLVTrackListInfo&) {
    // The underline is one dash longer than the title: 15 characters get 16 dashes.
    const UnicodeString title = GroupTitle(group);
    Write(stream, title + kCRLF + UnicodeString(title.size() + 1, u'-') + kCRLF);
}

void TZOLVTrackListTextTemplate::WriteGroupFooter(TStream* stream, const TZOLVTrackListInfo&) {
    // The first operand has to be a string object, since two plain character pointers cannot be
    // added.
    Write(stream, UnicodeString(kCRLF) + kCRLF);
}

void TZOLVTrackListTextTemplate::WriteRow(TStream* stream, const UnicodeString& text,
                                          const TZOLVTrackListInfo&) {
    Write(stream, text + kCRLF);
}

void TZOLVTrackListHTMLTemplate::WriteHeader(TStream* stream, const TZOLVTrackListInfo& info) {
    // The page declares UTF-8, so the encoding this template reports has to agree with it. The
    // content table, its row and its cell stay open here and are closed by WriteFooter.
    static const char16_t* const kHead =
        u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        u"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
        u"<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
        u"<head>\r\n"
        u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\r\n"
        u"<title>%title%</title>\r\n"
        u"<style type=\"text/css\">\r\n"
        u"body { font-Size: 12px; font-family: Verdana; background-color: #EEEEEE; }\r\n"
        u".content { border: 1px solid #999999; background-color: #FFFFFF; padding: 4px; }\r\n"
        u".table { border: 1px solid #CACACA; background-color: #F7F7F7; padding: 4px; }\r\n"
        u"a:link, a:visited, a:active { color: #FF6600; text-decoration: none; }\r\n"
        u"a:hover { color: #FF6600; text-decoration: underline; }\r\n"
        u".separator { border: 0px; border-top: 1px solid #BBBBBB; }\r\n"
        u"</style>\r\n"
        u"</head>\r\n"
        u"<body>\r\n"
        u"<table class=\"content\" align=\"center\" width=\"90%\"><tr><td>\r\n";
    // Escaped once and used both in the page title and in the body, so a name with an ampersand or
    // an angle bracket cannot break the markup.
    const UnicodeString name = TVUXHtmlcode::Escape(info.Storage->GetName());
    Write(stream, ReplaceAll(kHead, u"%title%", name));
    Write(stream, UnicodeString(u"<center><h2>Tracklist</h2></center>") + kCRLF);
    Write(stream, u"<b>" + name + u"</b><br>");
    Write(stream, IntToStr(Integer(info.Items.size())) + u"<b> / </b>" + TotalDuration(info.ListDuration) +
                      u"<b> / </b>" + SizeFormat(info.ListSize, true) + u"<br><br>");
    Write(stream, UnicodeString(u"<hr class=\"separator\" width=90%><br>") + kCRLF);
}

void TZOLVTrackListHTMLTemplate::WriteGroupHeader(TStream* stream, TZOLVPlaylistGroup* group,
                                                  const TZOLVTrackListInfo&) {
    // Opens a list element that WriteGroupFooter closes, so the two must be called in pairs.
    Write(stream, u"<b>" + TVUXHtmlcode::Escape(GroupTitle(group)) + u"</b><ul>" + kCRLF);
}

void TZOLVTrackListHTMLTemplate::WriteGroupFooter(TStream* stream, const TZOLVTrackListInfo&) {
    Write(stream, u"</ul>");
}

// A row may hold several lines, because WriteList lets the formatter keep new lines. Each break
// inside becomes a break tag and one more closes the row.
void TZOLVTrackListHTMLTemplate::WriteRow(TStream* stream, const UnicodeString& text,
                                          const TZOLVTrackListInfo&) {
    // Escaped first: the line breaks the template makes are the only markup a row brings.
    Write(stream, ReplaceAll(TVUXHtmlcode::Escape(text), kCRLF, u"<br>") + u"<br>" + kCRLF);
}

void TZOLVTrackListHTMLTemplate::WriteFooter(TStream* stream, const TZOLVTrackListInfo&) {
    Write(stream, u"</td></tr></table>\r\n"
                  u"<hr class=\"separator\" width=90%><br>\r\n"
                  u"<center><font color=\"#777777\">Generated by ZOLV3</font></center><br>\r\n"
                  u"</body>\r\n"
                  u"</html>\r\n");
}

// ---- Manager ----

TZOLVTrackListTemplateManager::TZOLVTrackListTemplateManager() {
    // Order matters: it is the order of the dialog's filters, and the first entry is the fallback
    // when no template matches.
    Register(std::make_unique<TZOLVTrackListHTMLTemplate>());
    Register(std::make_unique<TZOLVTrackListTextTemplate>());
    Register(std::make_unique<TZOLVTrackListTextANSITemplate>());
}

TZOLVTrackListCustomTemplate* TZOLVTrackListTemplateManager::Items(Integer index) const {
    // An index out of range gives null, which lets Find pass on the -1 of IndexOf and callers pass
    // a combo box or filter index unchecked.
    return index >= 0 && index < Count() ? templates_[std::size_t(index)].get() : nullptr;
}

void TZOLVTrackListTemplateManager::Register(std::unique_ptr<TZOLVTrackListCustomTemplate> item) {
    if (item) templates_.push_back(std::move(item));
}

void TZOLVTrackListTemplateManager::Unregister(TZOLVTrackListCustomTemplate* item) {
    // The manager owns its templates, so this also destroys the item; pointers to it are invalid
    // afterwards.
    std::erase_if(templates_, [&](const auto& t) { return t.get() == item; });
}

// Letter case is ignored and the first match wins, so a second template of the same name would not
// be found by name.
Integer TZOLVTrackListTemplateManager::IndexOf(const UnicodeString& name) const {
    for (Integer i = 0; i < Count(); ++i)
        if (WideSameText(templates_[std::size_t(i)]->Name, name)) return i;
    return -1;
}

bool TZOLVTrackListTemplateManager::Find(const UnicodeString& name,
                                         TZOLVTrackListCustomTemplate*& item) const {
    item = Items(IndexOf(name));
    return item != nullptr;
}

// Each template adds its name, a bar, its mask with a semicolon, and a closing bar: name X with
// extension .abc gives "X|*.abc;|". ExportTrackList removes the last bar.
UnicodeString TZOLVTrackListTemplateManager::CreateDialogTemplate() const {
    UnicodeString filter;
    for (const auto& t : templates_)
        filter += t->Name + u"|*" + t->Ext + u";|";
    return filter;
}

TZOLVTrackListTemplateManager* TrackListTemplates() {
    static TZOLVTrackListTemplateManager manager;
    return &manager;
}

// ---- Export ----

namespace {

void WriteList(TStream* stream, TZOLVTrackListCustomTemplate* output, TZOLVPlaylistStorage* playlist,
               const TZOLVTrackListSettings& settings) {
    TZOLVTrackListInfo info(playlist);
    // Must come before the header, which prints the count and totals worked out here.
    info.PrepareListToExport(!settings.IncludeHidden);
    output->WriteHeader(stream, info);
    std::unique_ptr<TZOLVFileInfoFormatter> formatter = rtl::Create<TZOLVFileInfoFormatter>();
    // Lets line breaks in the row format reach the row, so one entry can fill several lines.
    formatter->AllowNewLines = true;
    TZOLVPlaylistGroup* open = nullptr;
    bool first = true;
    try {
        Integer number = 1;
        for (TZOLVPlaylistItem* entry : info.Items) {
            // A group is opened whenever the entry's group differs from the one before. Entries of
            // A, A, B give header A, two rows, footer A, header B, one row, and the footer of B
            // after the loop. A group whose entries are not adjacent gets a header for each run.
            // Entries without a group are written outside any.
            if (settings.ShowGroups && (first || entry->GetGroup() != open)) {
                if (open) output->WriteGroupFooter(stream, info);
                open = entry->GetGroup();
                if (open) output->WriteGroupHeader(stream, open, info);
            }
            first = false;
            // The number runs on across groups and counts exported entries, so skipped hidden ones
            // leave no gap.
            output->WriteRow(stream, formatter->Evaluate(settings.RowFormatString, entry, number++), info);
        }
    } catch (...) {
        // Closes the open group before the error goes on, so headers and footers stay paired for
        // the template.
        if (settings.ShowGroups && open) output->WriteGroupFooter(stream, info);
        throw;
    }
    if (settings.ShowGroups && open) output->WriteGroupFooter(stream, info);
    output->WriteFooter(stream, info);
}

} // namespace

bool ExportTrackListToFile(const UnicodeString& fileName, TZOLVPlaylistStorage* playlist,
                           const TZOLVTrackListSettings& settings) {
    // With no playlist or an unknown template name nothing is written.
    TZOLVTrackListCustomTemplate* output = nullptr;
    if (!playlist || !TrackListTemplates()->Find(settings.TemplateName, output)) return false;
    // The list is built in memory, so an error in WriteList leaves before the target file is
    // touched.
    TMemoryStream stream;
    WriteList(&stream, output, playlist, settings);
    // Written whole or not at all: an old list is never left half replaced.
    return StreamSaveToFile(&stream, WideChangeFileExt(fileName, output->Ext));
}

bool ExportTrackList(TZOLVPlaylistStorage* playlist) {
    if (!playlist) return false;
    TZOLVTrackListTemplateManager* templates = TrackListTemplates();
    // A copy: the template picked in the dialog holds for this export and does not change the
    // configured one.
    TZOLVTrackListSettings settings = TrackListSettings();
    const Integer configured = templates->IndexOf(settings.TemplateName);
    TVUXFileDialog dialog(nullptr);
    // Without the closing bar, which would read as one more (empty) file type.
    UnicodeString filter = templates->CreateDialogTemplate();
    if (!filter.empty() && filter.back() == u'|') filter.pop_back();
    dialog.SetFilter(filter);
    // Filter indexes start at 1 and template indexes at 0: template 2 is filter 3. An unknown
    // configured name (-1) selects the first filter.
    dialog.SetFilterIndex(configured < 0 ? 1 : configured + 1);
    // The name in the last playlist folder: the dialog opens there.
    const UnicodeString name = WideFixupFileName(playlist->GetName());
    dialog.SetFileName(LastPlsDir.empty() ? name : WideIncludeTrailingPathDelimiter(LastPlsDir) + name);
    dialog.SetSaveDialogAutoExt(true);
    if (!dialog.Execute(true) || dialog.FileName().empty()) return false;
    // The chosen filter names the template; a name ending in another template's extension
    // (the dialog may not report its filter) picks that one.
    TZOLVTrackListCustomTemplate* chosen = templates->Items(dialog.FilterIndex() - 1);
    const UnicodeString ext = WideExtractFileExt(dialog.FileName());
    // Skipped when the extension already fits the chosen template, so templates that share an
    // extension are still told apart by the filter. Otherwise the first template with that
    // extension wins; if none has it, the filter's choice stands and the export changes the
    // extension.
    if (chosen && !WideSameText(ext, chosen->Ext))
        for (Integer i = 0; i < templates->Count(); ++i)
            if (WideSameText(templates->Items(i)->Ext, ext)) {
                chosen = templates->Items(i);
                break;
            }
    // Taken when the dialog's filter index matched no template. At least one template must be
    // registered.
    if (!chosen) chosen = templates->Items(0);
    settings.TemplateName = chosen->Name;
    // Remembered before writing, so the next dialog opens there even if this export fails.
    LastPlsDir = WideExtractFilePath(dialog.FileName());
    return ExportTrackListToFile(dialog.FileName(), playlist, settings);
}

// ---- Option page ----

TZOLVOptionsFrameTrackList::TZOLVOptionsFrameTrackList(TComponent* owner)
    : TZOLVOptionsDialogCustomFrameWindow(owner) {
    SetName(u"OptionsFrameTrackList");
    // The options dialog's menu row and header; the language file may replace it.
    SetCaption(u"Track list");
    SetClientWidth(480);
    SetClientHeight(360);
    auto* label = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    label->SetName(u"lbTemplate");
    label->SetParent(this);
    label->SetBoundsRect(TRect(8, 8, 200, 26));
    label->SetCaption(u"Output template:");
    cbTemplate = rtl::New<TVUXComboBox>(static_cast<TComponent*>(this));
    cbTemplate->SetName(u"cbTemplate");
    cbTemplate->SetParent(this);
    cbTemplate->SetBoundsRect(TRect(8, 28, 300, 52));
    cbTemplate->SetMode(cbmList);
    // Filled in the manager's order, so the item index equals the template index; LoadConfig and
    // SaveConfig rely on that.
    for (Integer i = 0; i < TrackListTemplates()->Count(); ++i)
        cbTemplate->AddItem(TrackListTemplates()->Items(i)->Name);
    cbTemplate->OnSelect = TNotifyEvent(this, &TZOLVOptionsFrameTrackList::Changed);

    meTrackList = rtl::New<TVUXMemo>(static_cast<TComponent*>(this));
    meTrackList->SetName(u"meTrackList");
    meTrackList->SetParent(this);
    meTrackList->SetBoundsRect(TRect(8, 60, 440, 180));
    meTrackList->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameTrackList::Changed);
    btnLegend = rtl::New<TVUXButton>(static_cast<TComponent*>(this));
    btnLegend->SetName(u"btnLegend");
    btnLegend->SetParent(this);
    btnLegend->SetBoundsRect(TRect(446, 60, 472, 84));
    btnLegend->SetCaption(u"%");
    lbTrackListExportTemplate = rtl::New<TVUXLabel>(static_cast<TComponent*>(this));
    lbTrackListExportTemplate->SetName(u"lbTrackListExportTemplate");
    lbTrackListExportTemplate->SetParent(this);
    lbTrackListExportTemplate->SetBoundsRect(TRect(8, 184, 472, 236));
    lbTrackListExportTemplate->Font()->SetColor(clGray);
    lbTrackListExportTemplate->Style()->SetWordWrap(true);

    // Makes a check box at the given height and ties it to Changed, so a click marks the page as
    // modified.
    auto check = [this](const char16_t* name, const char16_t* caption, Integer top) {
        auto* box = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(this));
        box->SetName(name);
        box->SetParent(this);
        box->SetBoundsRect(TRect(8, top, 472, top + 20));
        box->SetCaption(caption);
        box->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameTrackList::Changed);
        return box;
    };
    CB55 = check(u"CB55", u"Show groups", 244);
    CB54 = check(u"CB54", u"Include hidden files", 268);

    // The macro legend, from the button and as the template's context menu.
    btnLegend->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameTrackList::LegendClick);
    meTrackList->OnContextPopup = TContextPopupEvent(this, &TZOLVOptionsFrameTrackList::TemplateContextPopup);
}

// The preview is computed from the memo, not a fixed caption, so it is made again after the base
// class has applied the language.
void TZOLVOptionsFrameTrackList::LangChange() {
    TZOLVOptionsDialogCustomFrameWindow::LangChange();
    UpdatePreview();
}

void TZOLVOptionsFrameTrackList::LoadConfig() {
    // Setting the controls may fire their change events. While this is set, Changed does not
    // report them as edits by the user.
    loading_ = true;
    const TZOLVTrackListSettings& s = TrackListSettings();
    const Integer index = TrackListTemplates()->IndexOf(s.TemplateName);
    // A stored name that matches no template shows the first one, and SaveConfig would then store
    // that one.
    cbTemplate->SetItemIndex(index < 0 ? 0 : index);
    meTrackList->InplaceSetValue(s.RowFormatString);
    CB55->SetChecked(s.ShowGroups);
    CB54->SetChecked(s.IncludeHidden);
    loading_ = false;
    UpdatePreview();
}

void TZOLVOptionsFrameTrackList::SaveConfig() {
    TZOLVTrackListSettings& s = TrackListSettings();
    // With nothing selected Items gives null and the stored template name is kept.
    if (TZOLVTrackListCustomTemplate* t = TrackListTemplates()->Items(cbTemplate->ItemIndex()))
        s.TemplateName = t->Name;
    s.RowFormatString = MemoText(meTrackList);
    s.ShowGroups = CB55->GetChecked();
    s.IncludeHidden = CB54->GetChecked();
}

void TZOLVOptionsFrameTrackList::UpdatePreview() {
    lbTrackListExportTemplate->SetCaption(FormatFileInfoPreview(MemoText(meTrackList), true));
}

void TZOLVOptionsFrameTrackList::LegendClick(TObject*) {
    // Popup takes a point in the memo's coordinates, so the mouse position is converted from the
    // screen. TemplateContextPopup passes its point on as it comes.
    FileInfoFormatterLegend()->Popup(meTrackList, meTrackList->ScreenToClient(MouseCursorPos()));
}

void TZOLVOptionsFrameTrackList::TemplateContextPopup(TObject*, TPoint mousePos, bool& handled) {
    FileInfoFormatterLegend()->Popup(meTrackList, mousePos);
    // Tells the memo that the menu has been dealt with, so its own does not follow.
    handled = true;
}

// Shared by all inputs of the page. The preview depends on the memo alone, so the other controls
// do not refresh it.
void TZOLVOptionsFrameTrackList::Changed(TObject* sender) {
    if (sender == meTrackList) UpdatePreview();
    if (!loading_) Modified();
}

void ZOLVRegisterOptionsFrameTrackList(TZOLVCustomOptionsDialogFrames* frames) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameTrackList>(), true);
}
