/*
 * Lets a plug-in call its host through one stored core pointer. Initialize must store the core
 * before services, strings or settings can be reached, and Finalize drops it. Helpers look a
 * service up on the core at each call, while the configuration class keeps the one it found.
 * Failures take two forms: some functions throw through CheckResult, while others return a result
 * code, an empty string or a default. Code that the host calls through noexcept methods uses the
 * MakeString overload that turns exceptions into codes.
 */
#include "zolv/apiWrappers.h"

#include "zolv/apiCoreMessages.h"

#include <cstring>

namespace {
// One reference per module: the plug-in's copy, or the packages' own.
std::atomic<IZOLVCore*> storedCore{nullptr};

// Replaces only the first "%d", with the signed decimal value: E_NOINTERFACE (0x80004002) appears
// as -2147467262. A message without the mark is returned unchanged.
std::u16string FormatResult(const std::u16string& message, HRESULT hr) {
    std::u16string text = message;
    const std::size_t at = text.find(u"%d");
    if (at == std::u16string::npos) return text;
    const std::string digits = std::to_string(hr);
    return text.replace(at, 2, std::u16string(digits.begin(), digits.end()));
}

// Comes back empty when there is no core or it lacks the service, so callers test the pointer.
TZOLVPtr<IZOLVServiceMessageDispatcher> Dispatcher() {
    TZOLVPtr<IZOLVServiceMessageDispatcher> d;
    CoreGetService(IZOLVServiceMessageDispatcher::IID, d.ReleaseAndGetAddressOf());
    return d;
}

TZOLVPtr<IZOLVServiceMUI> MUI() {
    TZOLVPtr<IZOLVServiceMUI> m;
    CoreGetService(IZOLVServiceMUI::IID, m.ReleaseAndGetAddressOf());
    return m;
}

// The string of an API call that returns one; empty when the call failed.
template <class Call> std::u16string StringOf(Call call) {
    TZOLVPtr<IZOLVString> s;
    if (FAILED(call(s.Out()))) return std::u16string();
    return IZOLVStringToString(s.Get());
}
} // namespace

#if !defined(ZOLV_API_HOST)
// The loop reads message_ because the parameter has already been moved from.
EZOLVAPIError::EZOLVAPIError(std::u16string message) : message_(std::move(message)) {
    // The message is ours (ASCII formats and numbers) or a plug-in's; keep BMP text readable.
    for (char16_t c : message_) {
        if (c < 0x80) {
            utf8_ += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 gives 0xC3 0xA9.
            utf8_ += static_cast<char>(0xC0 | (c >> 6));
            utf8_ += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes: U+2603 gives 0xE2 0x98 0x83.
            utf8_ += static_cast<char>(0xE0 | (c >> 12));
            utf8_ += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8_ += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}
#endif

// The new reference is taken before the old one is released, so passing the core already stored
// cannot drop its last reference. A null core just clears the store.
void TZOLVAPIWrappers::Initialize(IZOLVCore* core) {
    if (core) core->AddRef();
    if (IZOLVCore* old = storedCore.exchange(core)) old->Release();
}

// The exchange hands the old pointer to one caller only, so a repeated call finds null and
// releases nothing.
void TZOLVAPIWrappers::Finalize() {
    if (IZOLVCore* old = storedCore.exchange(nullptr)) old->Release();
}

// Success codes other than S_OK, such as S_FALSE, pass without an exception.
void CheckResult(HRESULT hr, const std::u16string& message) {
    if (FAILED(hr)) throw EZOLVAPIError(FormatResult(message, hr));
}

// Borrowed pointer: no reference is added, so a caller must not release it or keep it past
// Finalize. It is null before Initialize.
IZOLVCore* CoreIntf() {
    return storedCore.load();
}

void CoreCreateObject(const TGUID& iid, void** obj) {
    IZOLVCore* core = CoreIntf();
    CheckResult(core ? core->CreateObject(iid, obj) : E_NOINTERFACE, u"Cannot create object (%d)");
}

// Only S_OK counts as found. The output is cleared first, so it is null even when there is no core
// to ask.
bool CoreGetService(const TGUID& iid, void** obj) {
    if (obj) *obj = nullptr;
    IZOLVCore* core = CoreIntf();
    return core && obj && core->QueryInterface(iid, obj) == S_OK;
}

std::u16string CoreGetProfilePath() {
    IZOLVCore* core = CoreIntf();
    TZOLVPtr<IZOLVString> path;
    CheckResult(core ? core->GetPath(ZOLV_PATH_ID_PROFILE, path.Out()) : E_NOINTERFACE,
                u"Profile path is not found");
    return IZOLVStringToString(path.Get());
}

int32_t MainWindowGetHandle() {
    int32_t handle = 0;
    return SUCCEEDED(MessageDispatcherGetPropValue(prop::MainWindowHandle, handle)) ? handle : 0;
}

// A query that fails counts as loaded; false needs a query that succeeds and leaves the value at
// 0.
bool ApplicationIsLoaded() {
    int32_t loaded = 0;
    return FAILED(MessageDispatcherGetPropValue(prop::Loaded, loaded)) || loaded != 0;
}

HRESULT MessageDispatcherSend(uint32_t id, int32_t param1, void* param2) {
    TZOLVPtr<IZOLVServiceMessageDispatcher> d = Dispatcher();
    return d ? d->Send(id, param1, param2) : E_NOINTERFACE;
}

// The dispatcher writes to a copy, so the caller's value changes only on S_OK. First parameter 0
// reads a property, and 1 in the setter below writes it.
HRESULT MessageDispatcherGetPropValue(uint32_t id, int32_t& value) {
    int32_t v = value;
    const HRESULT hr = MessageDispatcherSend(id, 0, &v);
    if (hr == S_OK) value = v;
    return hr;
}

HRESULT MessageDispatcherSetPropValue(uint32_t id, int32_t value) {
    return MessageDispatcherSend(id, 1, &value);
}

// Copies by length, not up to a terminator, so embedded zero characters survive. A null string,
// null data or a length of zero or less gives an empty result.
std::u16string IZOLVStringToString(IZOLVString* s) {
    if (!s) return std::u16string();
    const char16_t* data = s->GetData();
    const int32_t length = s->GetLength();
    return data && length > 0 ? std::u16string(data, static_cast<std::size_t>(length)) : std::u16string();
}

TZOLVPtr<IZOLVString> MakeString(const char16_t* chars, int32_t count) {
    TZOLVPtr<IZOLVString> s = CoreCreate<IZOLVString>();
    CheckResult(s->SetData(chars, count), u"Cannot set data to IZOLVString (%d)");
    return s;
}

TZOLVPtr<IZOLVString> MakeString(const std::u16string& text) {
    return MakeString(text.c_str(), static_cast<int32_t>(text.size()));
}

// Keeps exceptions from crossing an interface call. The output stays null unless the string was
// fully made; Detach then passes its reference to the caller.
HRESULT MakeString(const std::u16string& text, IZOLVString** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        *out = MakeString(text).Detach();
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

std::u16string LangGetName() {
    TZOLVPtr<IZOLVServiceMUI> mui = MUI();
    return mui ? StringOf([&](IZOLVString** s) { return mui->GetName(s); }) : std::u16string();
}

HRESULT LangLoadString(const std::u16string& keyPath, int32_t part, IZOLVString** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    TZOLVPtr<IZOLVServiceMUI> mui = MUI();
    if (!mui) return E_NOINTERFACE;
    try {
        // The temporary key string lives until the whole expression ends, so it outlasts the call.
        // Making it can throw, hence the try block.
        return mui->GetValuePart(MakeString(keyPath).Get(), part, value);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT LangLoadString(const std::u16string& keyPath, IZOLVString** value) {
    return LangLoadString(keyPath, -1, value);
}

// A missing service, a failed lookup and an empty text all look the same here: an empty string.
std::u16string LangLoadString(const std::u16string& keyPath, int32_t part) {
    return StringOf([&](IZOLVString** s) { return LangLoadString(keyPath, part, s); });
}

std::u16string LangLoadString(const std::u16string& keyPath) {
    return LangLoadString(keyPath, -1);
}

// True needs both S_OK and a non-null object, so callers may use the string without another check.
bool PropListGetStr(IZOLVPropertyList* list, int32_t propID, IZOLVString** s) {
    if (!s) return false;
    *s = nullptr;
    return list && list->GetValueAsObject(propID, IZOLVString::IID, reinterpret_cast<void**>(s)) == S_OK &&
           *s;
}

// On failure the text keeps its previous content.
bool PropListGetStr(IZOLVPropertyList* list, int32_t propID, std::u16string& text) {
    TZOLVPtr<IZOLVString> s;
    if (!PropListGetStr(list, propID, s.Out())) return false;
    text = IZOLVStringToString(s.Get());
    return true;
}

std::u16string FileInfoGetString(IZOLVFileInfo* fileInfo, int32_t propID) {
    std::u16string text;
    // The result can be ignored because text starts empty and stays so when the property is
    // missing.
    PropListGetStr(fileInfo, propID, text);
    return text;
}

// --- TZOLVExtensionFileFormat ---------------------------------------------------------------

TZOLVExtensionFileFormat::TZOLVExtensionFileFormat(std::u16string description, std::u16string extList,
                                                   uint32_t flags)
    : description_(std::move(description)), extList_(std::move(extList)), flags_(flags) {}

HRESULT TZOLVExtensionFileFormat::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return zolv::sdk::Answer(iid, obj, static_cast<IZOLVExtensionFileFormat*>(this));
}

// Noexcept holds because this MakeString overload catches what string creation throws; a null
// output gives E_POINTER.
HRESULT TZOLVExtensionFileFormat::GetDescription(IZOLVString** description) noexcept {
    return MakeString(description_, description);
}

HRESULT TZOLVExtensionFileFormat::GetExtList(IZOLVString** extList) noexcept {
    return MakeString(extList_, extList);
}

HRESULT TZOLVExtensionFileFormat::GetFlags(uint32_t* flags) noexcept {
    if (!flags) return E_POINTER;
    *flags = flags_;
    return S_OK;
}

// --- TZOLVServiceConfig -----------------------------------------------------------------------

TZOLVServiceConfig::TZOLVServiceConfig() {
    // Throwing here means a constructed object has its service, which is why the readers and
    // writers below use service_ unchecked.
    if (!CoreGetService(IZOLVServiceConfig::IID, service_.ReleaseAndGetAddressOf()))
        throw EZOLVAPIError(u"The IZOLVServiceConfig is not supported");
}

// Booleans are stored as integers: WriteBool writes 1 or 0, and any non-zero value, such as 2,
// reads as true.
bool TZOLVServiceConfig::ReadBool(const std::u16string& path, bool defaultValue) {
    return ReadInteger(path, defaultValue ? 1 : 0) != 0;
}

double TZOLVServiceConfig::ReadFloat(const std::u16string& path, double defaultValue) {
    double v = 0;
    // The default replaces only an answer other than S_OK; a failure to create the path string
    // still throws.
    return service_->GetValueAsFloat(MakeString(path).Get(), &v) == S_OK ? v : defaultValue;
}

int64_t TZOLVServiceConfig::ReadInt64(const std::u16string& path, int64_t defaultValue) {
    int64_t v = 0;
    return service_->GetValueAsInt64(MakeString(path).Get(), &v) == S_OK ? v : defaultValue;
}

int32_t TZOLVServiceConfig::ReadInteger(const std::u16string& path, int32_t defaultValue) {
    int32_t v = 0;
    return service_->GetValueAsInt32(MakeString(path).Get(), &v) == S_OK ? v : defaultValue;
}

std::u16string TZOLVServiceConfig::ReadString(const std::u16string& path,
                                              const std::u16string& defaultValue) {
    TZOLVPtr<IZOLVString> v;
    // A stored empty string answered with S_OK is returned as empty, not replaced by the default.
    return service_->GetValueAsString(MakeString(path).Get(), v.Out()) == S_OK ? IZOLVStringToString(v.Get())
                                                                               : defaultValue;
}

void TZOLVServiceConfig::WriteBool(const std::u16string& path, bool value) {
    WriteInteger(path, value ? 1 : 0);
}

void TZOLVServiceConfig::WriteFloat(const std::u16string& path, double value) {
    service_->SetValueAsFloat(MakeString(path).Get(), value);
}

void TZOLVServiceConfig::WriteInt64(const std::u16string& path, int64_t value) {
    service_->SetValueAsInt64(MakeString(path).Get(), value);
}

void TZOLVServiceConfig::WriteInteger(const std::u16string& path, int32_t value) {
    service_->SetValueAsInt32(MakeString(path).Get(), value);
}

void TZOLVServiceConfig::WriteString(const std::u16string& path, const std::u16string& value) {
    service_->SetValueAsString(MakeString(path).Get(), MakeString(value).Get());
}

// --- TZOLVStreamWrapper -----------------------------------------------------------------------

TZOLVStreamWrapper::TZOLVStreamWrapper(IZOLVStream* stream) : stream_(stream) {}

int64_t TZOLVStreamWrapper::Read(void* buffer, int64_t count) {
    // A negative answer becomes 0, so callers see an error as no bytes read.
    const int64_t n = stream_->Read(buffer, count);
    return n < 0 ? 0 : n;
}

int64_t TZOLVStreamWrapper::Write(const void* buffer, int64_t count) {
    int64_t written = 0;
    // After a failure the count is 0, whatever the stream put in written.
    return SUCCEEDED(stream_->Write(buffer, count, &written)) ? written : 0;
}

int64_t TZOLVStreamWrapper::Seek(int64_t offset, TZOLVSeekOrigin origin) {
    const int32_t mode = static_cast<int32_t>(origin);
    // An origin outside the known range moves nothing. Either way the result is the position the
    // stream itself reports.
    if (mode >= ZOLV_SEEK_BEGIN && mode <= ZOLV_SEEK_END) stream_->Seek(offset, mode);
    return stream_->GetPosition();
}

int64_t TZOLVStreamWrapper::Size() {
    return stream_->GetSize();
}

void TZOLVStreamWrapper::SetSize(int64_t size) {
    // There is no return value to carry a failure, so it is thrown.
    if (FAILED(stream_->SetSize(size))) throw EZOLVAbort();
}
