#include "shared/core/ZOLV.FileInfo.Formatter.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "zolv/apiIdentifiers.h"

#include <memory>

ZOLV_CLASS_IMPL(TZOLVFileInfoFormatterService)

namespace {
constexpr char16_t kCopyToClipboardTemplate[] = u"[%E] [%L] %R - %T   </%H/%B/%S/>";

TVUXCriticalSection& Lock() {
    static TVUXCriticalSection lock;
    return lock;
}

UnicodeString& CopyToClipboardTemplate() {
    static UnicodeString text = kCopyToClipboardTemplate;
    return text;
}

// Made on first use under the lock; freed by the unit's finalization.
std::unique_ptr<TZOLVFileInfoFormatter>& SharedFormatter() {
    static std::unique_ptr<TZOLVFileInfoFormatter> formatter;
    return formatter;
}

ComPtr<IUnknown>& RegisteredService() {
    static ComPtr<IUnknown> service;
    return service;
}

void InitFormatter() {
    RegisteredService() =
        static_cast<IZOLVServiceFileInfoFormatter*>(rtl::New<TZOLVFileInfoFormatterService>());
    Core()->RegisterService(RegisteredService().Get());
}

void DoneFormatter() {
    if (RegisteredService()) Core()->UnregisterService(RegisteredService().Get());
    RegisteredService() = nullptr;
    TVUXLockGuard guard(Lock());
    SharedFormatter().reset();
    CopyToClipboardTemplate().clear();
}

} // namespace

// --- Formatter --------------------------------------------------------------------------------

TZOLVFileInfoFormatter::TZOLVFileInfoFormatter() = default;
TZOLVFileInfoFormatter::~TZOLVFileInfoFormatter() = default;

void TZOLVFileInfoFormatter::RegisterMacros() {
    TNUQFileInfoFormatter::RegisterMacros();
    RegisterMacro(u"M", TVUXFormatStringMacroProc(this, &TZOLVFileInfoFormatter::MacroMark));
    RegisterMacro(u"rt", TVUXFormatStringMacroProc(this, &TZOLVFileInfoFormatter::MacroRating));
}

UnicodeString TZOLVFileInfoFormatter::GetFileFormat() {
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance())
        return manager->FileGetFormat(GetFileName());
    return TNUQFileInfoFormatter::GetFileFormat();
}

UnicodeString TZOLVFileInfoFormatter::GetFilePath(bool folderNameOnly) {
    const UnicodeString& name = GetFileName();
    if (IsUrlFileName(name)) return u"Radio";
    UnicodeString container;
    if (TZOLVFileURI::Parse(name, container))
        return folderNameOnly ? WideExtractFileName(container) : container;
    return TNUQFileInfoFormatter::GetFilePath(folderNameOnly);
}

UnicodeString TZOLVFileInfoFormatter::GetRealFileName() {
    if (!realFileNameCached_) {
        TZOLVFileManager* manager = TZOLVFileManager::Instance();
        realFileName_ =
            manager ? manager->GetAudioSource(GetFileName()) : TNUQFileInfoFormatter::GetRealFileName();
        realFileNameCached_ = true;
    }
    return realFileName_;
}

void TZOLVFileInfoFormatter::FlushCache() {
    TNUQFileInfoFormatter::FlushCache();
    realFileName_.clear();
    realFileNameCached_ = false;
}

double TZOLVFileInfoFormatter::GetMark() {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    return manager ? manager->FileGetMark(GetFileName()) : 0;
}

UnicodeString TZOLVFileInfoFormatter::GetRating() {
    TZOLVFileStatistics statistics;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (!manager || !manager->FileGetStatistics(GetFileName(), statistics)) return u"-";
    return FormatFloat(u"0.00", statistics.Rating * 5);
}

UnicodeString TZOLVFileInfoFormatter::MacroMark() {
    const double mark = GetMark();
    if (Settings.Contains(fsFormatValues))
        return UnicodeString(static_cast<std::size_t>(FileMarkToInteger(mark)), u'*');
    return FileMarkToString(mark);
}

UnicodeString TZOLVFileInfoFormatter::MacroRating() {
    return GetRating();
}

UnicodeString TZOLVFileInfoFormatterPreview::GetDateTime(const UnicodeString& pattern, TDateTime) {
    return FormatDateTime(pattern, Now());
}

// --- Shared functions -------------------------------------------------------------------------

UnicodeString FormatFileInfo(const UnicodeString& text, TNUQCustomFileInfo* info, Integer fileNumber) {
    TVUXLockGuard guard(Lock());
    if (!SharedFormatter()) SharedFormatter() = rtl::Create<TZOLVFileInfoFormatter>();
    return SharedFormatter()->Evaluate(text, info, fileNumber);
}

UnicodeString FormatFileInfoForCopyToClipboard(TNUQCustomFileInfo* info) {
    return FormatFileInfo(GetCopyToClipboardTemplate(), info, 0);
}

UnicodeString GetCopyToClipboardTemplate() {
    TVUXLockGuard guard(Lock());
    return CopyToClipboardTemplate();
}

void SetCopyToClipboardTemplate(const UnicodeString& text) {
    TVUXLockGuard guard(Lock());
    CopyToClipboardTemplate() = text;
}

UnicodeString FormatFileInfoPreview(const UnicodeString& text, bool allowNewLines) {
    std::unique_ptr<TZOLVFileInfoFormatterPreview> formatter = rtl::Create<TZOLVFileInfoFormatterPreview>();
    formatter->AllowNewLines = allowNewLines;
    TNUQFileInfoPreview preview;
    return formatter->Evaluate(text, &preview, 1);
}

UnicodeString GetTitleFromFileName(const UnicodeString& fileName) {
    if (IsUrlFileName(fileName)) return fileName;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    const UnicodeString source = manager ? manager->GetAudioSource(fileName) : fileName;
    return WideExtractFileNameWithoutExt(WideExtractFileName(source));
}

// --- Legend -----------------------------------------------------------------------------------

std::vector<TZOLVFileInfoFormatterLegendItem> FileInfoFormatterLegendItems() {
    std::vector<TZOLVFileInfoFormatterLegendItem> items;
    TVUXStringList keys;
    LangFile()->ReadKeys(u"Templates", &keys);
    for (Integer i = 0; i < keys.GetCount(); ++i) {
        const UnicodeString key = keys.GetString(i);
        items.push_back({LangFile()->ReadString(u"Templates", key, UnicodeString()), key});
    }
    return items;
}

UnicodeString FileInfoFormatterLegendText(const TZOLVFileInfoFormatterLegendItem& item) {
    UnicodeString text = item.Hint.empty() ? item.Caption : item.Hint;
    std::erase(text, u'&');
    return text;
}

// --- Service ----------------------------------------------------------------------------------

HRESULT TZOLVFileInfoFormatterService::Format(IZOLVString* text, IZOLVFileInfo* fileInfo, int32_t reserved,
                                              IUnknown*, IZOLVString** result) noexcept {
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    if (!text || reserved != 0) return E_INVALIDARG;
    return ApiGuard([&] {
        const UnicodeString pattern = TZOLVStringHelper::GetData(text);
        UnicodeString formatted;
        if (fileInfo) {
            ComPtr<IZOLVFileInfoAdapter> adapter;
            if (!Supports(static_cast<IUnknown*>(fileInfo), adapter)) return E_INVALIDARG;
            formatted = FormatFileInfo(pattern, adapter->GetData(), adapter->GetFileIndex());
        } else {
            formatted = FormatFileInfoPreview(pattern, false);
        }
        return MakeStringAdapter(formatted, result);
    });
}

HRESULT TZOLVFileInfoFormatterService::ShowMacrosLegend(const ZOLV_RECT*, int32_t flags,
                                                        IUnknown* sink) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        if (flags != 0 || !sink || !SupportsIntf(sink, IID_IZOLVActionEvent)) return S_OK;
        return E_NOTIMPL;
    });
}

RTL_REGISTER_UNIT("ZOLV.Shared", 220, "ZOLV.FileInfo.Formatter", &InitFormatter, &DoneFormatter);
