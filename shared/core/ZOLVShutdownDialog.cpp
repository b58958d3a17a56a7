#include "shared/core/ZOLVShutdownDialog.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <vector>

ZOLV_CLASS_IMPL(TZOLVShutdownCountdown)

namespace {
constexpr Integer kSeconds = 10;

// Closed countdowns are freed by the next start, never inside their own timer event.
std::vector<std::unique_ptr<TZOLVShutdownCountdown>>& Countdowns() {
    static std::vector<std::unique_ptr<TZOLVShutdownCountdown>> countdowns;
    return countdowns;
}

void FreeCountdowns() {
    Countdowns().clear();
}
} // namespace

TZOLVShutdownCountdown::TZOLVShutdownCountdown(TShellShutdownMode mode, bool closeProgram)
    : mode_(mode), closeProgram_(closeProgram) {}

TZOLVShutdownCountdown::~TZOLVShutdownCountdown() = default;

UnicodeString TZOLVShutdownCountdown::CountdownText(Integer seconds) {
    // The language's text, or ours where the language has none. Only "%s" is replaced: the text
    // comes from a file and must not act as a format of its own.
    UnicodeString text = LangGetMsg(139);
    if (text.empty()) text = u"The selected action will be performed in %s seconds.";
    const std::size_t at = text.find(u"%s");
    if (at != UnicodeString::npos) text.replace(at, 2, IntToStr(seconds));
    return text;
}

void TZOLVShutdownCountdown::ShowSeconds(Integer seconds) {
    text_ = CountdownText(seconds);
    okCaption_ = u"OK (" + IntToStr(seconds) + u")";
    if (OnChanged) OnChanged(this);
}

void TZOLVShutdownCountdown::Start() {
    ShowSeconds(kSeconds);
    counter_ = kSeconds;
    timer_ = std::make_unique<TVUXTimer>(TNotifyEvent(this, &TZOLVShutdownCountdown::Tick), 1000, true);
}

void TZOLVShutdownCountdown::Tick(TObject*) {
    if (closed_) return;
    if (counter_ != 0)
        ShowSeconds(counter_);
    else
        Ok();
    --counter_;
}

void TZOLVShutdownCountdown::Close() {
    if (timer_) timer_->SetEnabled(false);
    closed_ = true;
    if (OnClosed) OnClosed(this);
}

void TZOLVShutdownCountdown::Ok() {
    if (closed_) return;
    Close();
    if (closeProgram_) TVUXAppUtils::PostTerminate();
    TZOLVCoreServiceShutdown::Perform(mode_);
}

void TZOLVShutdownCountdown::Cancel() {
    if (!closed_) Close();
}

TZOLVShutdownCountdown* ZOLVShutdownDialogShutdown(TShellShutdownMode mode, bool closeProgram) {
    std::erase_if(Countdowns(), [](const auto& c) { return c->Closed(); });
    Countdowns().push_back(std::make_unique<TZOLVShutdownCountdown>(mode, closeProgram));
    TZOLVShutdownCountdown* countdown = Countdowns().back().get();
    countdown->Start();
    return countdown;
}

RTL_REGISTER_UNIT("ZOLV.Shared", 210, "ZOLVShutdownDialog", nullptr, &FreeCountdowns);
