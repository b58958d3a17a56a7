/*
 * Adds up played time in slices: each update, whether from the timer, Pause or a caller, adds the
 * clock time since lastTick_, moves lastTick_ to now and then compares the sum with AccountTime.
 */
#include "runtime/audioinfo/NUQ.TimeAccounter.h"

#include "platform/win/Clock.h"

TNUQTimeAccounter::TNUQTimeAccounter()
    : timer_(std::make_unique<TVUXTimer>(TNotifyEvent(this, &TNUQTimeAccounter::TimerTick), 1000, false)) {}

TNUQTimeAccounter::~TNUQTimeAccounter() = default;

std::uint64_t TNUQTimeAccounter::Now() {
    return win::GetClock().NowMs();
}

void TNUQTimeAccounter::Start() {
    if (state_ != tasStopped) Stop();
    playbackTime_ = 0;
    reached_ = false;
    lastTick_ = Now();
    state_ = tasRunning;
    timer_->SetEnabled(true);
}

void TNUQTimeAccounter::Pause() {
    if (state_ != tasRunning) return;
    state_ = tasPaused;
    timer_->SetEnabled(false);
    // Counts the part of a second since the last tick, which the disabled timer will not add.
    UpdatePlaybackTime();
}

void TNUQTimeAccounter::Resume() {
    if (state_ != tasPaused) return;
    state_ = tasRunning;
    // Moves the base to now, so the paused span is not counted.
    lastTick_ = Now();
    timer_->SetEnabled(true);
}

void TNUQTimeAccounter::Stop() {
    if (state_ == tasStopped) return;
    state_ = tasStopped;
    timer_->SetEnabled(false);
    playbackTime_ = 0;
    AccountTime = 0;
}

void TNUQTimeAccounter::UpdatePlaybackTime() {
    const std::uint64_t now = Now();
    playbackTime_ += double(now - lastTick_) / 1000.0;
    lastTick_ = now;
    CheckAccountReached();
}

void TNUQTimeAccounter::CheckAccountReached() {
    if (reached_ || playbackTime_ < AccountTime) return;
    // Set before the call, so a handler that updates the time again does not fire the event twice.
    reached_ = true;
    CallNotifyEvent(this, OnAccountReached);
}

void TNUQTimeAccounter::TimerTick(TObject*) {
    UpdatePlaybackTime();
}
