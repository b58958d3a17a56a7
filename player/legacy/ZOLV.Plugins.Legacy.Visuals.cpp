/*
 * Runs three families of older visualization libraries behind the player's embedded-visualization
 * interface. A constructor calls the library's query export and keeps the record or interface it
 * gets, together with its texts. VisualInitialize then starts the module once, each Draw turns the
 * player's sound data into the 8-bit record the module expects and has it render, and Shutdown
 * stops it. The Sonique wrapper renders into a pixel layer of its own and draws that to the device
 * context, while the other two hand the context to the module. A query may yield nothing, so
 * module calls are guarded by a null check.
 */
#include "player/legacy/ZOLV.Plugins.Legacy.Visuals.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Modules.h"
#include "player/legacy/ZOLV.Plugins.OldCore.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

ZOLV_CLASS_IMPL(TZOLVCustomVisualPlugin)
ZOLV_CLASS_IMPL(TZOLVSoniqueVisualPlugin)
ZOLV_CLASS_IMPL(TZOLVCustomNativeVisualPlugin)
ZOLV_CLASS_IMPL(TZOLVVisualPlugin2)
ZOLV_CLASS_IMPL(TZOLVVisualPlugin3)

namespace {
// The same function under its plain C name, its Microsoft C++ name and its GCC-style C++ name,
// tried in this order. IsSupported reads the entries by index, so a change in their number must be
// made there too.
constexpr const char* kSoniqueQueryNames[] = {"QueryModule", "?QueryModule@@YAPAUUltraVisInfo@@XZ",
                                              "_Z11QueryModulev"};

template <class F> F VisualExport(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

// Truncation as the old records have it, kept inside the byte's range (a float beyond an
// integer's range has no defined conversion).
int8_t WaveByte(float v) {
    // Rounds toward zero: 0.5 gives 63.5 and then 63, -0.5 gives -63, and -2 is held at -128. The
    // comparison is written negated so that a NaN, for which every ordering test fails, lands in
    // the first branch and becomes 0.
    const float scaled = v * 127.0f;
    if (!(scaled > -128.0f)) return scaled != scaled ? 0 : -128;
    if (scaled > 127.0f) return 127;
    return static_cast<int8_t>(std::trunc(scaled));
}

uint8_t SpectrumByte(float v) {
    // No scaling here: 12.9 becomes 12 and 300 becomes 255. The negated test sends a NaN to 0
    // along with zero and negative values.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(std::trunc(v));
}

int32_t Level(float peak) {
    const float scaled = peak * 100.0f;
    // Both limits lie inside the range of a 32-bit integer, so the conversion below is always
    // defined; a NaN fails the test as well and gives 0. In the default rounding mode 0.756 gives
    // 76, and a tie goes to the even number, so 0.125 gives 12.
    if (!(scaled > -2e9f && scaled < 2e9f)) return 0;
    return static_cast<int32_t>(std::nearbyint(scaled));
}

UnicodeString AnsiText(const char* text) {
    if (!text) return UnicodeString();
    // The bytes are read in the system's ANSI code page, so the same module name can come out
    // differently on systems with different settings.
    return WideFromAnsi(RawByteString(text), GetACP());
}

// The floating-point state Sonique modules were written for: x87 control word 0x133F and every
// SSE exception masked; flags left pending by the module are dropped, and the caller's state
// comes back whatever happens.
class TSoniqueFpuScope {
public:
    TSoniqueFpuScope() {
        // Saves the caller's whole floating-point environment, clears the flags and masks the
        // exceptions; the x87 control word is then set on top, so this has to come first.
        feholdexcept(&saved_);
#if defined(__x86_64__) || defined(__i386__)
        const unsigned short controlWord = 0x133F;
        __asm__ volatile("fldcw %0" : : "m"(controlWord));
#endif
    }
    ~TSoniqueFpuScope() {
        std::feclearexcept(FE_ALL_EXCEPT);
        // fesetenv puts the saved state back without raising what the module has accumulated,
        // which feupdateenv would do.
        std::fesetenv(&saved_);
    }
    // A copy would restore the saved state a second time, at a moment nobody chose.
    TSoniqueFpuScope(const TSoniqueFpuScope&) = delete;
    TSoniqueFpuScope& operator=(const TSoniqueFpuScope&) = delete;

private:
    std::fenv_t saved_;
};

void VisualsUnitInit() {
    PluginRegisterDefaultKind(PluginKindOf<TZOLVSoniqueVisualPlugin>(u"TZOLVSoniqueVisualPlugin"));
    PluginRegisterDefaultKind(PluginKindOf<TZOLVVisualPlugin2>(u"TZOLVVisualPlugin2"));
    PluginRegisterDefaultKind(PluginKindOf<TZOLVVisualPlugin3>(u"TZOLVVisualPlugin3"));
}

void VisualsUnitFinal() {
    PluginUnregisterDefaultKind(u"TZOLVSoniqueVisualPlugin");
    PluginUnregisterDefaultKind(u"TZOLVVisualPlugin2");
    PluginUnregisterDefaultKind(u"TZOLVVisualPlugin3");
}
} // namespace

// --- Records ----------------------------------------------------------------------------------

void SoniqueFade(Byte* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Byte b = bytes[i];
        if (b > 80) b = static_cast<Byte>(b - 78);
        if (b > 2) b = static_cast<Byte>(b - 2);
        bytes[i] = b;
    }
}

void SoniqueFillData(TSoniqueVisData& record, const TZOLVVisualData& data, uint32_t required) {
    // A constant, about 30 frames a second, and not the time that really passed. Parts the module
    // does not require keep their earlier content.
    record.MillisecondsSinceLastFrame = 33;
    if (required & SONIQUE_VIS_WAVEFORM)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                record.Waveform[ch][i] = WaveByte(data.Waveform[ch][i]);
    if (required & SONIQUE_VIS_SPECTRUM)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                record.Spectrum[ch][i] = SpectrumByte(data.Spectrum[ch][i]);
}

void LegacyVisualFillData(TZOLVLegacyVisualData& record, const TZOLVVisualData& data, int32_t flags) {
    // The levels are filled whatever the flags say; only the waveform and the spectrum depend on
    // them. Index 0 is the left channel, 1 the right.
    record.LevelRight = Level(data.Peaks[1]);
    record.LevelLeft = Level(data.Peaks[0]);
    if (flags & ZOLV_LEGACY_VISUAL_WAVEFORM)
        for (int i = 0; i < 512; ++i) {
            record.WaveformLeft[i] = WaveByte(data.Waveform[0][i]);
            record.WaveformRight[i] = WaveByte(data.Waveform[1][i]);
        }
    if (flags & ZOLV_LEGACY_VISUAL_SPECTRUM)
        for (int i = 0; i < 256; ++i) {
            record.SpectrumLeft[i] = SpectrumByte(data.Spectrum[0][i]);
            record.SpectrumRight[i] = SpectrumByte(data.Spectrum[1][i]);
        }
}

// --- Common -----------------------------------------------------------------------------------

TZOLVCustomVisualPlugin::TZOLVCustomVisualPlugin(HMODULE module, const UnicodeString& fileName,
                                                 TZOLVPluginManager* manager)
    : TZOLVCustomWrappedPlugin(module, fileName, manager) {}

TZOLVCustomVisualPlugin::~TZOLVCustomVisualPlugin() = default;

// Must be called from the destructor of each concrete class: DoFinalize is virtual, and by the
// time a base destructor runs, the derived version can no longer be reached. A second call does
// not stop the module again.
void TZOLVCustomVisualPlugin::Shutdown() {
    try {
        TZOLVPlugin::Finalize();
    } catch (...) {
        // A destructor must not raise: the module is stopped regardless.
    }
    if (!moduleStarted_) return;
    // Cleared before the call, so that a DoFinalize that raises is not tried again.
    moduleStarted_ = false;
    try {
        DoFinalize();
    } catch (...) {
        // The library goes with the plug-in anyway.
    }
}

HRESULT TZOLVCustomVisualPlugin::Initialize(IZOLVCore* core) noexcept {
    const HRESULT result = TZOLVCustomWrappedPlugin::Initialize(core);
    if (core)
        core->RegisterExtension(IID_IZOLVServiceVisualizations,
                                static_cast<IZOLVExtensionEmbeddedVisualization*>(this));
    return result;
}

HRESULT TZOLVCustomVisualPlugin::GetMaxDisplaySize(int32_t* width, int32_t* height) {
    if (!width || !height) return E_POINTER;
    *width = 800;
    *height = 600;
    return S_OK;
}

HRESULT TZOLVCustomVisualPlugin::GetName(IZOLVString** name) {
    if (!name) return E_POINTER;
    return MakeStringAdapter(VisualName, name);
}

HRESULT TZOLVCustomVisualPlugin::VisualInitialize(int32_t, int32_t) {
    // Opening the visualization again does not restart the module. The flag is set before
    // DoInitialize, so a start that raises is not repeated here, yet Shutdown still calls
    // DoFinalize for it.
    if (!moduleStarted_) {
        moduleStarted_ = true;
        DoInitialize();
    }
    return S_OK;
}

// --- Sonique ----------------------------------------------------------------------------------

TZOLVSoniqueVisualPlugin::TZOLVSoniqueVisualPlugin(HMODULE module, const UnicodeString& fileName,
                                                   TZOLVPluginManager* manager)
    : TZOLVCustomVisualPlugin(module, fileName, manager) {
    // The first export found decides, even if its query returns null; info_ then stays null and
    // the description and the visual name stay empty.
    for (const char* name : kSoniqueQueryNames)
        if (auto query = VisualExport<TSoniqueQueryModuleProc>(module, name)) {
            info_ = query();
            break;
        }
    // The plug-in is named after its file, "Plasma.dll" giving "Plasma", while the visualization
    // shows the name from the module's record.
    FName = WideChangeFileExt(WideExtractFileName(fileName), UnicodeString());
    FAuthor = u"-";
    if (info_) FDescription = AnsiText(info_->Name);
    VisualName = FDescription;
}

TZOLVSoniqueVisualPlugin::~TZOLVSoniqueVisualPlugin() {
    Shutdown();
}

bool TZOLVSoniqueVisualPlugin::IsSupported(HMODULE module) {
    return VisualExport<void*>(module, kSoniqueQueryNames[0]) ||
           VisualExport<void*>(module, kSoniqueQueryNames[1]) ||
           VisualExport<void*>(module, kSoniqueQueryNames[2]);
}

HRESULT TZOLVSoniqueVisualPlugin::GetMaxDisplaySize(int32_t* width, int32_t* height) {
    if (!width || !height) return E_POINTER;
    *width = 512;
    *height = 512;
    return S_OK;
}

void TZOLVSoniqueVisualPlugin::DoInitialize() {
    if (info_ && info_->Initialize) info_->Initialize();
}

void TZOLVSoniqueVisualPlugin::DoFinalize() {
    // The version is tested before the field is read, so DeInitialize is not touched in a record
    // of version 0; Click does the same with Clicked.
    if (info_ && info_->Version >= 1 && info_->DeInitialize) info_->DeInitialize();
}

HRESULT TZOLVSoniqueVisualPlugin::VisualInitialize(int32_t width, int32_t height) {
    TZOLVCustomVisualPlugin::VisualInitialize(width, height);
    // Negative sizes become 0. Each call makes a new layer, so the earlier picture is gone.
    layer_ = std::make_unique<TVUXAlphaLayer>(std::max(width, 0), std::max(height, 0));
    return S_OK;
}

void TZOLVSoniqueVisualPlugin::VisualFinalize() {
    TZOLVCustomVisualPlugin::VisualFinalize();
    // Without a layer, Draw and Resize return without doing anything until VisualInitialize makes
    // the next one.
    layer_.reset();
}

void TZOLVSoniqueVisualPlugin::Resize(int32_t width, int32_t height) {
    if (layer_) layer_->Resize(std::max(width, 0), std::max(height, 0));
}

void TZOLVSoniqueVisualPlugin::Click(int32_t x, int32_t y, int32_t buttons) {
    if (info_ && info_->Version >= 1 && info_->Clicked) info_->Clicked(x, y, buttons);
}

void TZOLVSoniqueVisualPlugin::Render() {
    // Declared outside the try block, so the module's floating-point state lasts through the
    // handler and the caller's returns on both ways out. Draw has already checked info_, its
    // Render pointer and the layer.
    TSoniqueFpuScope fpu;
    try {
        info_->Render(reinterpret_cast<uint32_t*>(layer_->Colors()), layer_->Width(), layer_->Height(),
                      layer_->Width(), &data_);
    } catch (...) {
        // Never called again; the last picture stays.
        renderFailed_ = true;
    }
}

void TZOLVSoniqueVisualPlugin::Draw(void* dc, const TZOLVVisualData* data) {
    if (!info_ || !layer_) return;
    // Without new data the module renders from the previous record.
    if (data) SoniqueFillData(data_, *data, info_->RequiredData);
    // The fade works on the previous picture and must come before rendering, so that old shapes
    // dim while new ones are drawn at full strength. It covers all four bytes of each pixel.
    if ((info_->RequiredData & SONIQUE_VIS_FADE) && layer_->Colors())
        SoniqueFade(reinterpret_cast<Byte*>(layer_->Colors()),
                    static_cast<std::size_t>(layer_->GetPixels()) * 4);
    if (!renderFailed_ && info_->Render && !layer_->GetEmpty()) Render();
    // A null device context still advances the picture in the layer; it is just not shown.
    if (dc) layer_->Draw(static_cast<HDC>(dc), TPoint{0, 0});
}

// --- Second and third API ---------------------------------------------------------------------

void TZOLVCustomNativeVisualPlugin::SetTexts(const char16_t* name, const char16_t* author,
                                             const char16_t* description) {
    FName = name ? UnicodeString(name) : UnicodeString();
    FAuthor = author ? UnicodeString(author) : UnicodeString();
    FDescription = description ? UnicodeString(description) : UnicodeString();
    VisualName = FName;
}

HRESULT TZOLVCustomNativeVisualPlugin::VisualInitialize(int32_t width, int32_t height) {
    TZOLVCustomVisualPlugin::VisualInitialize(width, height);
    // The module is started first, then told its size, and only then asked for its flags. They are
    // kept until the next VisualInitialize, so a change of mind by the module in between has no
    // effect.
    Resize(width, height);
    dataFlags_ = GetFlags();
    return S_OK;
}

void TZOLVCustomNativeVisualPlugin::Click(int32_t x, int32_t y, int32_t button) {
    // Other buttons are dropped, as the module's click carries only a position.
    if (button == ZOLV_VISUAL_BUTTON_LEFT) ModuleClick(x, y);
}

void TZOLVCustomNativeVisualPlugin::Draw(void* dc, const TZOLVVisualData* data) {
    if (data) LegacyVisualFillData(data_, *data, dataFlags_);
    ModuleRender(dc, &data_);
}

TZOLVVisualPlugin2::TZOLVVisualPlugin2(HMODULE module, const UnicodeString& fileName,
                                       TZOLVPluginManager* manager)
    : TZOLVCustomNativeVisualPlugin(module, fileName, manager) {
    bool found = false;
    if (auto queryEx = VisualExport<TZOLVQueryVisualExProc>(module, "ZOLV_QueryVisualEx")) {
        // The newer export counts only if it both reports success and delivers an object.
        // Otherwise whatever it left is released, so that the older export starts from an empty
        // pointer; that one is judged by the pointer alone.
        found = queryEx(module_.Out()) != 0 && module_;
        if (!found) module_.Reset();
    }
    if (!found)
        if (auto query = VisualExport<TZOLVQueryVisualProc>(module, "ZOLV_QueryVisual")) query(module_.Out());
    if (module_) SetTexts(module_->GetName(), module_->GetAuthor(), module_->GetDescription());
}

TZOLVVisualPlugin2::~TZOLVVisualPlugin2() {
    Shutdown();
}

bool TZOLVVisualPlugin2::IsSupported(HMODULE module) {
    return VisualExport<void*>(module, "ZOLV_QueryVisualEx") ||
           VisualExport<void*>(module, "ZOLV_QueryVisual");
}

int32_t TZOLVVisualPlugin2::GetFlags() {
    if (!module_) return 0;
    const int32_t flags = module_->GetFlags();
    // A module that names no flags is treated as if it had answered 3. The third API differs:
    // there 0 stays 0, and only the levels are filled.
    return flags == 0 ? 3 : flags;
}

void TZOLVVisualPlugin2::Resize(int32_t width, int32_t height) {
    if (module_) module_->Resize(width, height);
}

void TZOLVVisualPlugin2::DoInitialize() {
    if (module_) module_->Start();
}

void TZOLVVisualPlugin2::DoFinalize() {
    if (module_) module_->Stop();
}

void TZOLVVisualPlugin2::ModuleClick(int32_t x, int32_t y) {
    if (module_) module_->Click(x, y);
}

void TZOLVVisualPlugin2::ModuleRender(void* dc, const TZOLVLegacyVisualData* data) {
    if (module_) module_->Render(dc, data);
}

TZOLVVisualPlugin3::TZOLVVisualPlugin3(HMODULE module, const UnicodeString& fileName,
                                       TZOLVPluginManager* manager)
    : TZOLVCustomNativeVisualPlugin(module, fileName, manager) {
    if (auto query = VisualExport<TZOLVQueryVisual3Proc>(module, "ZOLV_QueryVisual3"))
        if (query(module_.Out()) == 0) module_.Reset();
    if (module_) SetTexts(module_->GetName(), module_->GetAuthor(), module_->GetDescription());
}

TZOLVVisualPlugin3::~TZOLVVisualPlugin3() {
    Shutdown();
}

bool TZOLVVisualPlugin3::IsSupported(HMODULE module) {
    return VisualExport<void*>(module, "ZOLV_QueryVisual3") != nullptr;
}

int32_t TZOLVVisualPlugin3::GetFlags() {
    return module_ ? module_->GetFlags() : 0;
}

void TZOLVVisualPlugin3::Resize(int32_t width, int32_t height) {
    if (module_) module_->Resize(width, height);
}

void TZOLVVisualPlugin3::DoInitialize() {
    // Unlike the second API, this one passes the old core unit to the module when it starts.
    if (module_) module_->Start(TZOLVOldCoreUnit::GetInstance());
}

void TZOLVVisualPlugin3::DoFinalize() {
    if (module_) module_->Stop();
}

void TZOLVVisualPlugin3::ModuleClick(int32_t x, int32_t y) {
    if (module_) module_->Click(x, y);
}

void TZOLVVisualPlugin3::ModuleRender(void* dc, const TZOLVLegacyVisualData* data) {
    if (module_) module_->Render(dc, data);
}

RTL_REGISTER_UNIT("ZOLV3", 260, "ZOLV.Plugins.Visuals", &VisualsUnitInit, &VisualsUnitFinal);
