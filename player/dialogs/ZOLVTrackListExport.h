#pragma once
// The track list: the entries of one playlist written as a readable list into a text or HTML
// file: a header with the playlist's name, the number of entries, their total duration and size,
// group headings when asked, and one line per entry by the user's template of the file-information
// formatter. Three output templates: Unicode text, ANSI text and HTML. Also the option page that
// edits the settings.
//
// Every text the HTML document takes from the playlist (names, group titles, the formatted rows)
// is escaped, so tags cannot put markup or script into the page.
//
// Threading: main thread only.

#include "shared/core/ZOLVOptionsDialogClasses.h"

#include <memory>
#include <vector>

class TStream;
class TVUXCheckBox;
class TVUXButton;
class TVUXComboBox;
class TVUXIniFile;
class TVUXLabel;
class TVUXMemo;
class TZOLVPlaylistGroup;
class TZOLVPlaylistItem;
class TZOLVPlaylistStorage;

struct TZOLVTrackListSettings {
    UnicodeString RowFormatString = u"[%L] %tn. %R - %T";
    bool ShowGroups = true;
    UnicodeString TemplateName;
    bool IncludeHidden = true;
};
// The configured values (the export works on a copy).
TZOLVTrackListSettings& TrackListSettings();
// Section "TrackListExport": "Format", "ShowGroups", "Template", "IncludeHidden".
void TrackListSettingsLoad(TZOLVTrackListSettings& settings, TVUXIniFile* ini);
void TrackListSettingsSave(const TZOLVTrackListSettings& settings, TVUXIniFile* ini);

// One export: the entries and their sums.
class TZOLVTrackListInfo {
public:
    explicit TZOLVTrackListInfo(TZOLVPlaylistStorage* storage) : Storage(storage) {}
    // Every entry in playlist order, or only those whose visible flag is set.
    void PrepareListToExport(bool visibleOnly);
    void CalculateStorageInfo();

    TZOLVPlaylistStorage* Storage;
    std::vector<TZOLVPlaylistItem*> Items;
    Int64 ListSize = 0;     // bytes
    Int64 ListDuration = 0; // milliseconds
};

class TZOLVTrackListCustomTemplate {
public:
    TZOLVTrackListCustomTemplate(const UnicodeString& name, const UnicodeString& ext)
        : Name(name), Ext(ext) {}
    virtual ~TZOLVTrackListCustomTemplate() = default;

    virtual void WriteFooter(TStream* stream, const TZOLVTrackListInfo& info) = 0;
    virtual void WriteGroupHeader(TStream* stream, TZOLVPlaylistGroup* group,
                                  const TZOLVTrackListInfo& info) = 0;
    virtual void WriteGroupFooter(TStream* stream, const TZOLVTrackListInfo& info) = 0;
    virtual void WriteHeader(TStream* stream, const TZOLVTrackListInfo& info) = 0;
    virtual void WriteRow(TStream* stream, const UnicodeString& text, const TZOLVTrackListInfo& info) = 0;
    virtual TStringEncoding GetEncoding() const = 0;

    // "<name> (<entries> / m:ss)".
    static UnicodeString GroupTitle(TZOLVPlaylistGroup* group);

    UnicodeString Name;
    UnicodeString Ext;

protected:
    void Write(TStream* stream, const UnicodeString& text) const;
};

class TZOLVTrackListTextTemplate : public TZOLVTrackListCustomTemplate {
public:
    TZOLVTrackListTextTemplate() : TZOLVTrackListCustomTemplate(u"Text Document [Unicode]", u".txt") {}
    void WriteFooter(TStream*, const TZOLVTrackListInfo&) override {}
    void WriteGroupHeader(TStream* stream, TZOLVPlaylistGroup* group,
                          const TZOLVTrackListInfo& info) override;
    void WriteGroupFooter(TStream* stream, const TZOLVTrackListInfo& info) override;
    void WriteHeader(TStream* stream, const TZOLVTrackListInfo& info) override;
    void WriteRow(TStream* stream, const UnicodeString& text, const TZOLVTrackListInfo& info) override;
    TStringEncoding GetEncoding() const override { return stUnicode; }

protected:
    using TZOLVTrackListCustomTemplate::TZOLVTrackListCustomTemplate;
};

class TZOLVTrackListTextANSITemplate : public TZOLVTrackListTextTemplate {
public:
    TZOLVTrackListTextANSITemplate() : TZOLVTrackListTextTemplate(u"Text Document [ANSI]", u".txt") {}
    TStringEncoding GetEncoding() const override { return stANSI; }
};

class TZOLVTrackListHTMLTemplate : public TZOLVTrackListCustomTemplate {
public:
    TZOLVTrackListHTMLTemplate() : TZOLVTrackListCustomTemplate(u"HTML Document", u".html") {}
    void WriteFooter(TStream* stream, const TZOLVTrackListInfo& info) override;
    void WriteGroupHeader(TStream* stream, TZOLVPlaylistGroup* group,
                          const TZOLVTrackListInfo& info) override;
    void WriteGroupFooter(TStream* stream, const TZOLVTrackListInfo& info) override;
    void WriteHeader(TStream* stream, const TZOLVTrackListInfo& info) override;
    void WriteRow(TStream* stream, const UnicodeString& text, const TZOLVTrackListInfo& info) override;
    TStringEncoding GetEncoding() const override { return stUTF8; }
};

class TZOLVTrackListTemplateManager {
public:
    // HTML, Unicode text, ANSI text.
    TZOLVTrackListTemplateManager();

    Integer Count() const { return Integer(templates_.size()); }
    TZOLVTrackListCustomTemplate* Items(Integer index) const;
    void Register(std::unique_ptr<TZOLVTrackListCustomTemplate> item);
    void Unregister(TZOLVTrackListCustomTemplate* item);
    // Ignoring case; -1 when absent.
    Integer IndexOf(const UnicodeString& name) const;
    bool Find(const UnicodeString& name, TZOLVTrackListCustomTemplate*& item) const;
    // "<Name>|*<Ext>;|" for each template.
    UnicodeString CreateDialogTemplate() const;

private:
    std::vector<std::unique_ptr<TZOLVTrackListCustomTemplate>> templates_;
};
TZOLVTrackListTemplateManager* TrackListTemplates();

// The list written with the template the settings name, the file's extension replaced by the
// template's; false (nothing written) when no template has that name or the file could not be
// written.
bool ExportTrackListToFile(const UnicodeString& fileName, TZOLVPlaylistStorage* playlist,
                           const TZOLVTrackListSettings& settings);
// The save dialog (the last playlist folder, the templates' filter, the configured template
// chosen, the playlist's name), then the export with the chosen template.
bool ExportTrackList(TZOLVPlaylistStorage* playlist);

// The option page "track list".
class TZOLVOptionsFrameTrackList : public TZOLVOptionsDialogCustomFrameWindow {
    ZOLV_CLASS(TZOLVOptionsFrameTrackList, TZOLVOptionsDialogCustomFrameWindow)
public:
    explicit TZOLVOptionsFrameTrackList(TComponent* owner);

    UnicodeString GetLangSection() override { return u"OptionsFrameTrackList"; }
    void LangChange() override;
    void LoadConfig() override;
    void SaveConfig() override;
    // The formatter's preview of the memo's template.
    void UpdatePreview();

    TVUXComboBox* cbTemplate = nullptr;
    TVUXMemo* meTrackList = nullptr;
    TVUXLabel* lbTrackListExportTemplate = nullptr;
    TVUXButton* btnLegend = nullptr;
    TVUXCheckBox* CB55 = nullptr;
    TVUXCheckBox* CB54 = nullptr;

private:
    void Changed(TObject* sender);
    void LegendClick(TObject* sender);
    void TemplateContextPopup(TObject* sender, TPoint mousePos, bool& handled);
    bool loading_ = false;
};

// The page as a sub-page of the preceding one ("track list" under the playlist pages).
void ZOLVRegisterOptionsFrameTrackList(TZOLVCustomOptionsDialogFrames* frames);
