/*
 * Mixes the playing tracks into a buffer of 200 ms, from which GetData serves the output. A new
 * track either starts at once, possibly overlapping the ones before it, or waits in the pending
 * list until the active ones have ended. The prebuffer thread decodes, mixes and clears away
 * finished tracks, and GetData does the same work itself when the buffer is dry. Locks are taken
 * in a fixed order: the stream's lock, then the active list with its tracks' locks, and the
 * position lock innermost. The options classes at the top gather changes and report them once per
 * update.
 */
#include "shared/sound/JEB.Player.Stream.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/sound/JEB.Filters.h"
#include "shared/sound/JEB.Utils.h"

#include <algorithm>
#include <cmath>

// --- Options

void TJEBStreamCustomOptions::Changed() {
    // While an update is open the change is only noted, so any number of setters cost one
    // OnChanged at the end.
    if (updateCount_ > 0) {
        pending_ = true;
        return;
    }
    if (OnChanged) OnChanged(this);
}

void TJEBStreamCustomOptions::EndUpdate() {
    // Only the outermost EndUpdate reports, and only if something changed. An extra call with the
    // count at 0 does nothing. Changed is virtual, so a derived class's own pushes run here too.
    if (updateCount_ > 0 && --updateCount_ == 0 && pending_) {
        pending_ = false;
        Changed();
    }
}

ZOLV_CLASS_IMPL(TJEBStreamCustomOptions)

Word TJEBStreamFadingOptions::CheckFadingTime(Integer value) {
    // The upper limit also keeps the value within a 16-bit Word: 45000 becomes 30000 and -1
    // becomes 0.
    return Word(std::clamp(value, 0, 30000));
}

// Setters with a limit pass the limited value, so it is the stored result that is compared, not
// the request.
template <class T> void TJEBStreamFadingOptions::Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
}

void TJEBStreamFadingOptions::SetCrossMixing(bool value) {
    Set(crossMixing_, value);
}
void TJEBStreamFadingOptions::SetCrossMixingTime(Integer value) {
    Set(crossMixingTime_, CheckFadingTime(value));
}
void TJEBStreamFadingOptions::SetEnabled(bool value) {
    Set(enabled_, value);
}
void TJEBStreamFadingOptions::SetFadeIn(bool value) {
    Set(fadeIn_, value);
}
void TJEBStreamFadingOptions::SetFadeInTime(Integer value) {
    Set(fadeInTime_, CheckFadingTime(value));
}
void TJEBStreamFadingOptions::SetFadeOut(bool value) {
    Set(fadeOut_, value);
}
void TJEBStreamFadingOptions::SetFadeOutTime(Integer value) {
    Set(fadeOutTime_, CheckFadingTime(value));
}

void TJEBStreamFadingOptions::Assign(TPersistent* source) {
    // A source of another type is left to the base class.
    auto* o = dynamic_cast<TJEBStreamFadingOptions*>(source);
    if (!o) return inherited::Assign(source);
    const rtl::UpdateScope update(*this);
    SetCrossMixing(o->crossMixing_);
    SetCrossMixingTime(o->crossMixingTime_);
    SetEnabled(o->enabled_);
    SetFadeIn(o->fadeIn_);
    SetFadeInTime(o->fadeInTime_);
    SetFadeOut(o->fadeOut_);
    SetFadeOutTime(o->fadeOutTime_);
}

void TJEBStreamFadingOptions::ResetToDefaults() {
    // The values match the defaults in ConfigLoad, so a reset and a load from an empty file give
    // the same options.
    const rtl::UpdateScope update(*this);
    SetCrossMixing(true);
    SetCrossMixingTime(1000);
    SetEnabled(true);
    SetFadeIn(true);
    SetFadeInTime(1000);
    SetFadeOut(true);
    SetFadeOutTime(1000);
}

void TJEBStreamFadingOptions::ConfigLoad(TVUXIniFile& ini, const UnicodeString& section) {
    const rtl::UpdateScope update(*this);
    SetEnabled(ini.ReadBool(section, u"Enabled", true));
    SetCrossMixing(ini.ReadBool(section, u"CrossMixing", true));
    SetCrossMixingTime(ini.ReadInteger(section, u"CrossMixingTime", 1000));
    SetFadeIn(ini.ReadBool(section, u"FadeIn", true));
    SetFadeInTime(ini.ReadInteger(section, u"FadeInTime", 1000));
    SetFadeOut(ini.ReadBool(section, u"FadeOut", true));
    SetFadeOutTime(ini.ReadInteger(section, u"FadeOutTime", 1000));
}

void TJEBStreamFadingOptions::ConfigSave(TVUXIniFile& ini, const UnicodeString& section) const {
    ini.WriteBool(section, u"Enabled", enabled_);
    ini.WriteBool(section, u"CrossMixing", crossMixing_, true);
    ini.WriteInteger(section, u"CrossMixingTime", crossMixingTime_, 1000);
    ini.WriteBool(section, u"FadeIn", fadeIn_, true);
    ini.WriteInteger(section, u"FadeInTime", fadeInTime_, 1000);
    ini.WriteBool(section, u"FadeOut", fadeOut_, true);
    ini.WriteInteger(section, u"FadeOutTime", fadeOutTime_, 1000);
}

ZOLV_CLASS_IMPL(TJEBStreamFadingOptions)

namespace {

// Indexed by the activation reason, so the order must follow the values of sarAutomatic and
// sarManual.
const UnicodeString kFadingSections[2] = {u"ZOLVSoundOut.Fading.Automatic", u"ZOLVSoundOut.Fading.Manual"};

} // namespace

TJEBStreamOptions::TJEBStreamOptions() : replayGain_(std::make_unique<TJEBReplayGainOptions>()) {
    for (auto& f : fading_) {
        f = std::make_unique<TJEBStreamFadingOptions>();
        // Each part reports to its owner, so changing a fading option directly also raises the
        // owner's OnChanged, or is held back while the owner is being updated.
        f->OnChanged = TNotifyEvent(this, &TJEBStreamOptions::PartChanged);
    }
    replayGain_->OnChanged = TNotifyEvent(this, &TJEBStreamOptions::PartChanged);
}

void TJEBStreamOptions::PartChanged(TObject*) {
    Changed();
}

void TJEBStreamOptions::SetAdvancedChannelsMixing(bool value) {
    if (value == advancedChannelsMixing_) return;
    advancedChannelsMixing_ = value;
    Changed();
}

void TJEBStreamOptions::SetFading(TJEBStreamActivationReason reason, const TJEBStreamFadingOptions& options) {
    // Assign takes a non-const source but only reads it, which is what makes the cast acceptable.
    fading_[reason]->Assign(const_cast<TJEBStreamFadingOptions*>(&options));
}

void TJEBStreamOptions::SetReplayGain(const TJEBReplayGainOptions& options) {
    replayGain_->Assign(const_cast<TJEBReplayGainOptions*>(&options));
}

void TJEBStreamOptions::SetResamplingQuality(TJEBResamplingQuality value) {
    // An enumeration can carry a number outside its names, so it is limited before it is compared
    // and stored.
    value = TJEBResamplingQuality(std::clamp(Integer(value), Integer(rqLowest), Integer(rqHighest)));
    if (value == resamplingQuality_) return;
    resamplingQuality_ = value;
    Changed();
}

void TJEBStreamOptions::SetSmoothSeeking(bool value) {
    if (value == smoothSeeking_) return;
    smoothSeeking_ = value;
    Changed();
}

void TJEBStreamOptions::Assign(TPersistent* source) {
    auto* o = dynamic_cast<TJEBStreamOptions*>(source);
    if (!o) return inherited::Assign(source);
    // The parts open their own updates inside this one, so copying everything still gives a single
    // OnChanged.
    const rtl::UpdateScope update(*this);
    SetAdvancedChannelsMixing(o->advancedChannelsMixing_);
    SetFading(sarAutomatic, *o->fading_[sarAutomatic]);
    SetFading(sarManual, *o->fading_[sarManual]);
    SetReplayGain(*o->replayGain_);
    SetResamplingQuality(o->resamplingQuality_);
    SetSmoothSeeking(o->smoothSeeking_);
}

// Options are kept in milliseconds and used in seconds: 1500 gives 1.5. The result is 0 when
// fading as a whole or cross-mixing is off, so callers need to test only the time.
double TJEBStreamOptions::GetActualCrossMixingTime(TJEBStreamActivationReason reason) const {
    const TJEBStreamFadingOptions& f = *fading_[reason];
    return f.Enabled() && f.CrossMixing() ? f.CrossMixingTime() / 1000.0 : 0;
}

double TJEBStreamOptions::GetActualFadeInTime(TJEBStreamActivationReason reason) const {
    const TJEBStreamFadingOptions& f = *fading_[reason];
    return f.Enabled() && f.FadeIn() ? f.FadeInTime() / 1000.0 : 0;
}

double TJEBStreamOptions::GetActualFadeOutTime(TJEBStreamActivationReason reason) const {
    const TJEBStreamFadingOptions& f = *fading_[reason];
    return f.Enabled() && f.FadeOut() ? f.FadeOutTime() / 1000.0 : 0;
}

void TJEBStreamOptions::ConfigLoad(TVUXIniFile& ini) {
    const rtl::UpdateScope update(*this);
    fading_[sarAutomatic]->ConfigLoad(ini, kFadingSections[sarAutomatic]);
    fading_[sarManual]->ConfigLoad(ini, kFadingSections[sarManual]);
    SetSmoothSeeking(ini.ReadBool(SoundOutSection, u"SmoothSeeking", true));
    SetAdvancedChannelsMixing(ini.ReadBool(SoundOutSection, u"AdvancedChannelsMixing", true));
    // A stored value outside the known qualities is brought back into their range.
    SetResamplingQuality(
        TJEBResamplingQuality(std::clamp(ini.ReadInteger(SoundOutSection, u"ResamplingQuality", rqHigh),
                                         Integer(rqLowest), Integer(rqHighest))));
    replayGain_->ConfigLoad(ini);
}

void TJEBStreamOptions::ConfigSave(TVUXIniFile& ini) const {
    ini.WriteInteger(SoundOutSection, u"ResamplingQuality", resamplingQuality_, rqHigh);
    fading_[sarAutomatic]->ConfigSave(ini, kFadingSections[sarAutomatic]);
    fading_[sarManual]->ConfigSave(ini, kFadingSections[sarManual]);
    ini.WriteBool(SoundOutSection, u"SmoothSeeking", smoothSeeking_, true);
    ini.WriteBool(SoundOutSection, u"AdvancedChannelsMixing", advancedChannelsMixing_, true);
    replayGain_->ConfigSave(ini);
}

ZOLV_CLASS_IMPL(TJEBStreamOptions)

// --- Keeper

TJEBDataStreamKeeper::TJEBDataStreamKeeper(const TJEBStreamSourceParams& params,
                                           const TJEBStreamFormat& format)
    : source_(std::make_unique<TJEBDataStream>(params.Decoder.Get(), 0, &params, format)) {}

TJEBDataStreamKeeper::~TJEBDataStreamKeeper() = default;

bool TJEBDataStreamKeeper::GetFinished() {
    // A track told to terminate is finished once its fader stands still, even with data left. Any
    // other track is finished when its data runs out.
    return (terminating_ && !fader_.Fading()) || !source_->GetHasData();
}

void TJEBDataStreamKeeper::Fade(float target, double duration, double delay) {
    const double length = source_->GetDuration();
    // Shortens the fade so that it fits into what is left of the track: at 179.4 s of 180 s a fade
    // of 1 s becomes 0.6 s. A length of 0 is unknown and leaves the duration alone.
    if (length > 0) duration = std::min(duration, std::max(length - source_->GetPosition(), 0.0));
    fader_.Fade(target, duration, source_->StreamFormat().SampleRate, delay);
}

void TJEBDataStreamKeeper::FadeIn(double seconds) {
    Fade(1, seconds, 0);
}

void TJEBDataStreamKeeper::FadeOut(double seconds) {
    Fade(0, seconds, 0);
}

void TJEBDataStreamKeeper::TerminateAfterDelay(double crossMixing, double fadeOut) {
    // The fade is put off by the part of the cross-mix that the fade-out does not need. With a
    // cross-mix of 3 s and a fade-out of 1 s the delay is 2 s; a longer fade-out gives no delay.
    Fade(0, crossMixing, std::max(crossMixing - fadeOut, 0.0));
    terminating_ = true;
}

ZOLV_CLASS_IMPL(TJEBDataStreamKeeper)

// --- Lists

void TJEBDataStreamList::Add(const ComPtr<IJEBDataStream>& stream) {
    TVUXLockGuard guard(lock_);
    items_.push_back(stream);
    // Over capacity the oldest tracks are dropped, which also keeps the fixed arrays in LockAll
    // and TakeAll large enough.
    while (Integer(items_.size()) > Capacity)
        items_.erase(items_.begin());
    Counted();
}

void TJEBDataStreamList::Clear() {
    TVUXLockGuard guard(lock_);
    items_.clear();
    Counted();
}

void TJEBDataStreamList::Remove(IJEBDataStream* stream) {
    TVUXLockGuard guard(lock_);
    // Tracks are compared by pointer, and one that is not in the list is simply ignored.
    std::erase_if(items_, [&](const ComPtr<IJEBDataStream>& s) { return s.Get() == stream; });
    Counted();
}

Integer TJEBDataStreamList::IndexOf(IJEBDataStream* stream) {
    TVUXLockGuard guard(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Get() == stream) return Integer(i);
    return -1;
}

void TJEBDataStreamList::Flush() {
    TVUXLockGuard guard(lock_);
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        (*it)->GetSource()->Flush();
}

IJEBDataStream* TJEBDataStreamList::MainStream() {
    TVUXLockGuard guard(lock_);
    // The track added last is the main one. The pointer carries no reference, so use it only under
    // the list's lock or while something else holds the track.
    return items_.empty() ? nullptr : items_.back().Get();
}

void TJEBDataStreamList::Prebuffering() {
    LockAll();
    for (const auto& s : items_)
        s->GetSource()->Prebuffering();
    UnlockAll();
}

void TJEBDataStreamList::LockAll() {
    // The list's lock stays held until UnlockAll. A track added in between is not locked here, but
    // no other thread can reach it through the list.
    lock_.Enter();
    // Nested: the outer call holds every lock already.
    if (lockedDepth_++ > 0) return;
    lockedCount_ = 0;
    for (const auto& s : items_) {
        s->GetSource()->Lock().Enter();
        locked_[lockedCount_++] = s;
    }
}

void TJEBDataStreamList::UnlockAll() {
    if (--lockedDepth_ == 0) {
        // Tracks removed meanwhile are still referenced here, so their locks are still there.
        for (Integer i = lockedCount_ - 1; i >= 0; --i) {
            // The lock is left before the reference is dropped, because dropping the last
            // reference destroys the track together with its lock.
            locked_[i]->GetSource()->Lock().Leave();
            locked_[i] = nullptr;
        }
        lockedCount_ = 0;
    }
    lock_.Leave();
}

Integer TJEBDataStreamList::GetCount() {
    TVUXLockGuard guard(lock_);
    return Integer(items_.size());
}

IJEBDataStream* TJEBDataStreamList::GetItem(Integer index) {
    TVUXLockGuard guard(lock_);
    // An index out of range gives null. As with MainStream, the pointer carries no reference.
    return index >= 0 && index < Integer(items_.size()) ? items_[std::size_t(index)].Get() : nullptr;
}

Integer TJEBDataStreamList::TakeAll(ComPtr<IJEBDataStream> (&out)[Capacity + 1]) {
    // The references move to the caller, so a track whose last reference is among them is
    // destroyed later, outside this lock.
    TVUXLockGuard guard(lock_);
    Integer n = 0;
    for (auto& s : items_)
        out[n++] = std::move(s);
    items_.clear();
    Counted();
    return n;
}

// --- Triggers

void TJEBStreamTrigger::Execute() {
    if (window_) PostMessageW(window_, WM_JEB_STREAMTRIGGER, 0, identifier_);
}

// --- Stream

TJEBStream::TJEBStream(HWND window)
    : window_(window), options_(std::make_unique<TJEBStreamOptions>()),
      fadeOutTrigger_(this, &TJEBStream::DoFadeOutTriggerExecuted), endTrigger_(2, window) {
    options_->OnChanged = TNotifyEvent(this, &TJEBStream::OptionsChanged);
    // Room for eight means that the usual additions need no allocation under the trigger lock.
    triggers_.reserve(8);
    triggers_.push_back(&fadeOutTrigger_);
    triggers_.push_back(&endTrigger_);
    // Each call fills the whole buffer: a wake-up needs no second call.
    prebufferThread_ = rtl::New<TJEBUpdateThread>(tpTimeCritical, &TJEBStream::PrebufferCallback, this, true);
}

TJEBStream::~TJEBStream() {
    // The thread goes first, as its callback works on this object. The null pointer then turns
    // WakePrebuffer into a no-op.
    rtl::Free(prebufferThread_);
    prebufferThread_ = nullptr;
    Reset();
}

bool TJEBStream::PrebufferCallback(void* self) {
    return static_cast<TJEBStream*>(self)->DoPrebuffering();
}

void TJEBStream::WakePrebuffer() {
    if (prebufferThread_) prebufferThread_->Update();
}

void TJEBStream::Post(UINT message, WPARAM wParam, LPARAM lParam) {
    if (window_) PostMessageW(window_, message, wParam, lParam);
}

bool TJEBStream::AddStream(const TJEBStreamSourceParams& params, bool paused) {
    // Built before the lock is taken, so that setting up the source does not hold up GetData.
    const ComPtr<IJEBDataStream> keeper(new TJEBDataStreamKeeper(params, format_));
    keeper->GetSource()->OnTagsChanged = TNotifyEvent(this, &TJEBStream::TagsChanged);
    TVUXLockGuard guard(lock_);
    const TJEBStreamActivationReason reason = params.IsUserAction ? sarManual : sarAutomatic;
    const double crossMixingTime = options_->GetActualCrossMixingTime(reason);
    TJEBDataStream* source = keeper->GetSource();
    // The track must have more left to play than the cross-mix takes: a jingle of 2 s does not
    // overlap with a mix of 3 s. An unknown duration of 0 rules mixing out as well.
    const bool crossMixing =
        crossMixingTime > 0 && crossMixingTime < source->GetDuration() - source->GetPosition();
    active_.LockAll();
    // Only an automatic track that cannot overlap has to wait while another one plays. The result
    // tells the caller whether the track started or was queued.
    const bool now = paused || params.IsUserAction || active_.GetCount() == 0 || crossMixing;
    if (now) {
        // Starting now replaces whatever was queued.
        pending_.Clear();
        if (paused || !crossMixing) {
            // Without an overlap the old tracks are cut off, and the flush removes what was
            // already mixed from them.
            active_.Clear();
            if (buffer_) buffer_->Flush();
        }
        SafeActivateStream(keeper, reason, !paused && !params.IsUserAction && crossMixing);
    } else {
        // CheckForFinishedStreams starts it once the active list is empty.
        pending_.Add(keeper);
    }
    active_.UnlockAll();
    return now;
}

void TJEBStream::SafeActivateStream(const ComPtr<IJEBDataStream>& stream, TJEBStreamActivationReason reason,
                                    bool follows) {
    // The caller holds the stream's lock and the active list's locks. A track that is already
    // playing is not started again.
    if (active_.IndexOf(stream.Get()) >= 0) return;
    streamFinishedPosted_ = false;
    // The output format may have changed while the track was pending, and SafeFormatChanged
    // reaches active tracks only.
    stream->GetSource()->SetFormat(format_);
    active_.Add(stream);
    pending_.Remove(stream.Get());
    SafeApplyOptions(stream.Get());
    stream->FadeIn(options_->GetActualFadeInTime(reason));
    const double crossMixing = options_->GetActualCrossMixingTime(reason);
    const double fadeOut = options_->GetActualFadeOutTime(reason);
    // Every older track is told to fade and end. One that is already on its way out keeps its
    // fade, which a new call would start over.
    for (Integer i = 0; i < active_.GetCount(); ++i) {
        IJEBDataStream* older = active_.GetItem(i);
        if (older != stream.Get() && !older->GetTerminating())
            older->TerminateAfterDelay(crossMixing, fadeOut);
    }
    SafeUpdateMainStream(follows);
    WakePrebuffer();
}

void TJEBStream::SafeApplyOptions(IJEBDataStream* stream) {
    TJEBDataStream* s = stream->GetSource();
    s->SetAdvancedChannelsMixing(options_->AdvancedChannelsMixing());
    s->SetReplayGainOptions(options_->ReplayGain());
    s->SetResamplingQuality(options_->ResamplingQuality());
}

void TJEBStream::SafeUpdateMainStream(bool follows) {
    IJEBDataStream* main = active_.MainStream();
    // A repeated call with the same main track returns here and leaves the record of the previous
    // track as it was.
    if (main == mainStream_.Get()) return;
    {
        // The buffer and the output still hold the end of the track before: it is heard, in
        // the new track's time, from its position at the buffer's write end on.
        follows = follows && main != nullptr && mainStream_;
        const double duration = follows ? mainStream_->GetSource()->GetDuration() : 0;
        TVUXLockGuard hold(positionLock_); // innermost: no track lock inside it
        // NaN marks that there is no previous track. Otherwise writePosition_ still belongs to the
        // old track, since PublishPosition replaces it only at the end of this method.
        previousEnd_ = follows ? writePosition_.load(std::memory_order_relaxed)
                               : std::numeric_limits<double>::quiet_NaN();
        previousDuration_ = duration;
    }
    mainStream_ = main;
    // An atomic copy of the pointer, so that TagsChanged and the played position can test it
    // without the stream's lock.
    mainSource_.store(main ? main->GetSource() : nullptr);
    Post(WM_JEB_MAINSTREAMCHANGED);
    SafeUpdateBuiltInTriggers();
    PublishPosition();
}

void TJEBStream::SafeUpdateBuiltInTriggers() {
    // Without a main track nothing is approaching its end: an armed trigger would read as a
    // track that ended before its end point.
    if (!mainStream_) {
        endTrigger_.SetActive(false);
        fadeOutTrigger_.SetActive(false);
        return;
    }
    const double duration = mainStream_ ? mainStream_->GetSource()->GetDuration() : 0;
    // A track without a known end never reaches its triggers.
    const double d = duration > 0 ? duration : 2147483647.0;
    const double crossMixing = options_->GetActualCrossMixingTime(sarAutomatic);
    // For a track of 180 s with a cross-mix of 3 s the trigger stands at 177 s, and without a
    // cross-mix at 179 s.
    endTrigger_.SetPosition(crossMixing > 0 ? d - crossMixing : d - 1.0);
    endTrigger_.SetActive(true);
    // Without a fade-out time there is nothing to fade; armed, the trigger (checked against the
    // position rounded to 0.01 s) would fire a few ms early and cut the end of a gapless track.
    const double fadeOut = options_->GetActualFadeOutTime(sarAutomatic);
    // The fade-out takes at most half of the track: with 10 s of music and a fade of 6 s it starts
    // at 5 s rather than 4 s.
    fadeOutTrigger_.SetPosition(d - std::min(d * 0.5, fadeOut));
    fadeOutTrigger_.SetActive(fadeOut > 0);
}

void TJEBStream::DoFadeOutTriggerExecuted(TJEBStreamInternalTrigger*) {
    // The device thread may not touch a fader: the mixing thread applies it under the track locks.
    fadeOutRequest_.store(mainStream_.Get());
    WakePrebuffer();
}

void TJEBStream::PublishPosition() {
    // Read before the position lock is taken, because asking the source may need the track's lock
    // and no track lock may be taken inside the position lock.
    const double position = mainStream_ ? mainStream_->GetSource()->GetPosition() : 0;
    TVUXLockGuard hold(positionLock_);
    writePosition_.store(position, std::memory_order_relaxed);
    PublishPlayedPosition();
}

// Call it with the position lock held. What is heard lags the write position by the buffered time,
// so the result can be negative: a new track at 0 s with 0.2 s buffered gives -0.2.
void TJEBStream::PublishPlayedPosition() {
    double position = 0;
    if (mainSource_.load(std::memory_order_relaxed))
        position = writePosition_.load(std::memory_order_relaxed) - BufferedSeconds();
    playedPosition_.store(position, std::memory_order_relaxed);
}

double TJEBStream::BufferedSeconds() const {
    // Before the first mix nothing counts as buffered. After it, 8820 frames at 44100 Hz are 0.2
    // s.
    if (!buffer_ || !buffer_->FilledOnce || format_.SampleRate <= 0) return 0;
    return double(buffer_->GetDataAmount()) / format_.SampleRate;
}

void TJEBStream::BufferChanged() {
    TVUXLockGuard hold(positionLock_);
    PublishPlayedPosition();
}

double TJEBStream::TriggerPosition() {
    // The write position and the buffer's amount are published together under this lock: read
    // apart, a position the prebuffer thread just moved on less an amount not yet grown would
    // run ahead, and a trigger could fire early.
    TVUXLockGuard hold(positionLock_);
    const double position = writePosition_.load(std::memory_order_relaxed) - BufferedSeconds();
    // Rounded to 0.01 s, so 176.996 reads as 177 and a trigger can fire up to 5 ms early.
    return std::round(position * 100) / 100;
}

void TJEBStream::SafeCheckTriggers(double position) {
    if (!mainStream_) return;
    TVUXLockGuard guard(triggersLock_);
    for (auto it = triggers_.rbegin(); it != triggers_.rend(); ++it) {
        TJEBStreamCustomTrigger* t = *it;
        // The trigger is disarmed before it runs and fires only if that call succeeds, so it runs
        // once for each arming. Execute runs under the trigger lock while the vector is being
        // walked, so it must not add or remove triggers.
        if (t->Active() && t->Position() <= position && t->SetActive(false)) t->Execute();
    }
}

void TJEBStream::GetData(TJEBSamples& samples) {
    TVUXLockGuard guard(lock_);
    // Samples are 4-byte floats, so the frame size divided by 4 is the channel count. On a
    // mismatch nothing is delivered.
    if (!buffer_ || samples.Channels() != buffer_->FrameSize() / 4) return;
    for (;;) {
        float* p = nullptr;
        Integer frames = 0;
        if (!buffer_->BeginRead(p, frames)) {
            // Dry: do the prebuffer thread's work here rather than give nothing.
            CheckForFinishedStreams();
            PopulateBuffer(true);
            WakePrebuffer();
            if (!buffer_->BeginRead(p, frames)) break;
        }
        Integer n = std::min(frames, samples.GetUnused());
        // The caller's samples are full. The other way out of the loop is a buffer that stays
        // empty after mixing, which leaves them partly filled.
        if (n <= 0) break;
        samples.LoadFrom(p, n);
        buffer_->EndRead(n);
        SafeCheckTriggers(TriggerPosition());
    }
    // Reading shrinks the buffered amount, so the played position has moved even though the write
    // position has not.
    BufferChanged();
    // A wake-up refills the whole buffer, so the prebuffer thread is woken once half of it has
    // been taken rather than at every pull: half the wake-ups (a pull takes 4096 frames of the
    // 200 ms), and still more than a pull ahead when it wakes.
    if (buffer_->GetDataAmountInBytes() <= buffer_->Size() / 2) WakePrebuffer();
}

void TJEBStream::PopulateBuffer(bool allowPrebuffering) {
    active_.LockAll();
    if (buffer_ && active_.GetCount() > 0 && !seeking_) {
        // The request is taken once. Its pointer may name a track that has gone, so it is looked
        // up in the active list before it is used.
        if (IJEBDataStream* r = fadeOutRequest_.exchange(nullptr); r && active_.IndexOf(r) >= 0)
            r->FadeOut(options_->GetActualFadeOutTime(sarAutomatic));
        float* p = nullptr;
        Integer room = 0;
        buffer_->BeginWrite(p, room);
        // The frames that every track can supply and the buffer can take: with room for 2205 and
        // blocks of 4096 and 1000 the answer is 1000.
        const auto decoded = [&] {
            Integer n = room;
            for (Integer i = 0; i < active_.GetCount(); ++i)
                n = std::min(n, active_.GetItem(i)->GetSource()->Block().Count());
            return n;
        };
        Integer n = decoded();
        // Only a caller that has not just decoded asks for this, namely GetData with a dry buffer.
        if (n == 0 && room > 0 && allowPrebuffering) {
            active_.Prebuffering();
            n = decoded();
        }
        if (n > 0) {
            const Integer channels = format_.Channels;
            for (Integer i = 0; i < active_.GetCount(); ++i) {
                IJEBDataStream* s = active_.GetItem(i);
                TJEBSamples& block = s->GetSource()->Block();
                JEBMixSamples(p, block.Items(), n, i > 0, s->GetFader(), channels);
                // Every track gives up the same number of frames, which keeps overlapping tracks
                // in step.
                block.Remove(n);
            }
            // The write's end and its position are seen together.
            const double position = mainStream_ ? mainStream_->GetSource()->GetPosition() : 0;
            TVUXLockGuard hold(positionLock_);
            buffer_->FilledOnce = true;
            buffer_->EndWrite(n);
            writePosition_.store(position, std::memory_order_relaxed);
            PublishPlayedPosition();
        }
    }
    active_.UnlockAll();
}

void TJEBStream::CheckForFinishedStreams() {
    TVUXLockGuard guard(lock_);
    // During a seek the source is being moved outside these locks, so its state must not decide
    // whether the track is over.
    if (seeking_) return;
    active_.LockAll();
    bool moved = false;
    // Runs backward because a removal shifts the items behind it.
    for (Integer i = active_.GetCount() - 1; i >= 0; --i) {
        IJEBDataStream* s = active_.GetItem(i);
        if (!s->GetFinished()) continue;
        // The last track stays until its buffered tail has been played.
        if (s == mainStream_.Get() && pending_.GetCount() == 0 && buffer_ && buffer_->GetDataAmount() > 0)
            continue;
        // Added to the finished list before it leaves the active one, so it stays referenced. The
        // prebuffer thread lets it go later.
        finished_.Add(s);
        active_.Remove(s);
        moved = true;
    }
    if (moved) {
        if (active_.GetCount() == 0 && pending_.GetCount() > 0)
            SafeActivateStream(pending_.GetItem(0), sarAutomatic, true);
        // If a pending track was just activated, this finds the main track unchanged and keeps the
        // previous-track record. Otherwise it takes the new last track, or none.
        SafeUpdateMainStream();
        // The exchange posts the message once; SafeActivateStream clears the flag when something
        // plays again.
        if (active_.GetCount() == 0 && !streamFinishedPosted_.exchange(true)) Post(WM_JEB_STREAMSFINISHED);
    }
    active_.UnlockAll();
}

void TJEBStream::Prebuffering() {
    if (seeking_) return;
    // The tracks decode first, so the mix that follows is told not to decode again.
    active_.Prebuffering();
    PopulateBuffer(false);
}

bool TJEBStream::DoPrebuffering() {
    CheckForFinishedStreams();
    // Fill the whole buffer: each mix writes at most a quarter of it.
    for (Integer round = 0; round < 8 && !seeking_; ++round) {
        const Integer before = BufferedFrames();
        Prebuffering();
        // No growth means that the buffer is full or there is nothing to mix, so further rounds
        // would gain nothing.
        if (BufferedFrames() == before) break;
    }
    // The finished tracks are released when this array goes out of scope, on this thread and with
    // none of the stream's locks held here.
    ComPtr<IJEBDataStream> released[TJEBDataStreamList::Capacity + 1];
    finished_.TakeAll(released);
    return false;
}

Integer TJEBStream::BufferedFrames() {
    return buffer_ ? buffer_->GetDataAmount() : 0;
}

void TJEBStream::Reset() {
    TVUXLockGuard guard(lock_);
    active_.LockAll();
    pending_.Clear();
    active_.Clear();
    if (buffer_) buffer_->Flush();
    // Announces the loss of the main track if there was one, but posts no WM_JEB_STREAMSFINISHED:
    // a reset is not a natural end.
    SafeUpdateMainStream();
    active_.UnlockAll();
}

void TJEBStream::ForgetPreviousTrack() {
    TVUXLockGuard hold(positionLock_);
    previousEnd_ = std::numeric_limits<double>::quiet_NaN();
}

void TJEBStream::SafeFlush() {
    ForgetPreviousTrack();
    active_.LockAll();
    // Both the decoded blocks and the mixed samples go, so afterwards the published position is
    // the source's own.
    active_.Flush();
    if (buffer_) buffer_->Flush();
    PublishPosition();
    active_.UnlockAll();
}

void TJEBStream::FlushInternalBuffers() {
    TVUXLockGuard guard(lock_);
    // Drops only what is already mixed. The tracks keep their decoded blocks, and the played
    // position jumps forward to the write position.
    if (buffer_) buffer_->Flush();
    BufferChanged();
}

void TJEBStream::SafeFormatChanged() {
    active_.LockAll();
    TJEBDataTransmitter::SafeFormatChanged();
    // Pending tracks are left out here and get the format when they are activated.
    for (Integer i = 0; i < active_.GetCount(); ++i)
        active_.GetItem(i)->GetSource()->SetFormat(format_);
    // GetData uses the buffer under the stream's lock alone, so the caller must hold that lock
    // here. At 44100 Hz the new buffer takes 8820 frames; without a valid format there is none and
    // GetData returns at once.
    buffer_.reset();
    if (format_.Channels > 0 && format_.SampleRate > 0)
        buffer_ =
            std::make_unique<TJEBStreamSamples>(Integer(Round(format_.SampleRate * 0.2)), format_.Channels);
    BufferChanged();
    active_.UnlockAll();
}

void TJEBStream::InitializeFilePart(IUnknown* virtualFile, IUnknown* userData) {
    TVUXLockGuard guard(lock_);
    if (!mainStream_) return;
    // The message may be handled before this method ends, but GetMainStream waits for the lock and
    // so finds the new part in place.
    Post(WM_JEB_MAINSTREAMCHANGED);
    ForgetPreviousTrack();
    active_.LockAll();
    mainStream_->GetSource()->InitializeFilePart(virtualFile, userData);
    mainStream_->FadeIn(options_->GetActualFadeInTime(sarAutomatic));
    // The new part has its own duration, so both triggers are placed and armed again.
    SafeUpdateBuiltInTriggers();
    PublishPosition();
    active_.UnlockAll();
}

void TJEBStream::SetOptions(const TJEBStreamOptions& options) {
    TVUXLockGuard guard(lock_);
    active_.LockAll();
    // Assign reports through OptionsChanged on this thread, inside these locks, which therefore
    // nest. Mixing is shut out until all options are copied.
    options_->Assign(const_cast<TJEBStreamOptions*>(&options));
    active_.UnlockAll();
}

void TJEBStream::OptionsChanged(TObject*) {
    TVUXLockGuard guard(lock_);
    active_.LockAll();
    for (Integer i = 0; i < active_.GetCount(); ++i)
        SafeApplyOptions(active_.GetItem(i));
    SafeUpdateBuiltInTriggers();
    active_.UnlockAll();
}

void TJEBStream::TagsChanged(TObject* sender) {
    // Tags of tracks that are fading out or still pending are ignored. This may run on any thread,
    // hence the atomic pointer and the posted message.
    if (sender && sender == mainSource_.load()) Post(WM_JEB_TAGSCHANGED);
}

void TJEBStream::SetPosition(double seconds, bool seamless) {
    ComPtr<IJEBDataStream> main;
    {
        TVUXLockGuard guard(lock_);
        // The track is tested first, so the flag is not left set when there is nothing to seek. A
        // seek that arrives during another one is dropped.
        if (!mainStream_ || seeking_.exchange(true)) return;
        main = mainStream_;
        ForgetPreviousTrack();
        active_.LockAll();
        if (options_->SmoothSeeking() && !seamless && buffer_) {
            // The old position ends with a short fade instead of a click.
            buffer_->Compact(Integer(Round(format_.SampleRate * 0.1)));
            float* p = nullptr;
            Integer frames = 0;
            if (buffer_->BeginRead(p, frames)) {
                const Integer channels = format_.Channels;
                for (Integer f = 0; f < frames; ++f)
                    for (Integer c = 0; c < channels; ++c)
                        p[f * channels + c] *= 1.0f - float(f) / float(frames);
            }
            BufferChanged();
        }
        active_.UnlockAll();
    }
    // Done without the locks, so GetData can go on playing the buffered tail while the decoder
    // seeks. The seeking flag keeps mixing off meanwhile, and the local reference keeps the track
    // alive.
    if (main->GetSource()->SetPosition(seconds)) {
        TVUXLockGuard guard(lock_);
        active_.LockAll();
        // The decoded block still belongs to the old position. The mixed buffer is kept only for a
        // smooth seek, where it holds the faded tail; in the other cases it is flushed as well.
        main->GetSource()->Flush();
        if (options_->SmoothSeeking() && !seamless)
            main->GetFader().SetValue(0);
        else if (buffer_)
            buffer_->Flush();
        if (!seamless) main->FadeIn(0.3);
        SafeUpdateBuiltInTriggers();
        PublishPosition();
        active_.UnlockAll();
    }
    // Cleared after a failed seek too, as mixing would otherwise stay off.
    seeking_ = false;
    WakePrebuffer();
}

void TJEBStream::TriggerAdd(TJEBStreamCustomTrigger* trigger) {
    TVUXLockGuard guard(triggersLock_);
    // Adding a trigger twice leaves one entry, now the last, which is checked first.
    std::erase(triggers_, trigger);
    triggers_.push_back(trigger);
}

void TJEBStream::TriggerRemove(TJEBStreamCustomTrigger* trigger) {
    // Triggers also run under this lock, so once another thread returns from here the trigger is
    // not running and may be destroyed. The list does not own its triggers.
    TVUXLockGuard guard(triggersLock_);
    std::erase(triggers_, trigger);
}

double TJEBStream::GetDuration() {
    TVUXLockGuard guard(lock_);
    return mainStream_ ? mainStream_->GetSource()->GetDuration() : 0;
}

double TJEBStream::GetPosition() {
    // Reads the published value without a lock, so it can be polled without waiting for decoding
    // or mixing.
    return std::round(playedPosition_.load(std::memory_order_relaxed) * 100) / 100;
}

bool TJEBStream::GetPreviousTrack(double& end, double& duration, double& position) {
    // All three values are read under one lock so that they belong together. On false the
    // arguments are left untouched.
    TVUXLockGuard hold(positionLock_);
    if (std::isnan(previousEnd_)) return false;
    end = previousEnd_;
    duration = previousDuration_;
    position = std::round(playedPosition_.load(std::memory_order_relaxed) * 100) / 100;
    return true;
}

bool TJEBStream::GetIsEmpty() {
    return active_.IsEmpty();
}

bool TJEBStream::GetIsSeekable() {
    TVUXLockGuard guard(lock_);
    return mainStream_ && mainStream_->GetSource()->GetSeekable();
}

ComPtr<IJEBDataStream> TJEBStream::GetMainStream() {
    TVUXLockGuard guard(lock_);
    // Returns a reference, so the track stays valid for the caller even if it ends right
    // afterwards.
    return mainStream_;
}

Integer TJEBStream::ActiveCount() {
    return active_.GetCount();
}

Integer TJEBStream::PendingCount() {
    return pending_.GetCount();
}

ZOLV_CLASS_IMPL(TJEBStream)
