#pragma once
// How long a track has really played, pauses left out, with an event fired once per run when the
// played time reaches a threshold (to count the track as listened). The player drives Start,
// Pause, Resume and Stop; a one-second timer adds the time in between.
//
// Time comes from the timer clock (win::GetClock), so tests move it with a fake clock.
// Threading: main thread only (the timer is a message-window timer).

#include "platform/rtl/Delegates.h"
#include "runtime/foundation/VUX.Classes.h"

#include <cstdint>
#include <memory>

class TNUQTimeAccounter : public TObject {
public:
    enum TState : Byte { tasStopped, tasRunning, tasPaused };

    TNUQTimeAccounter();
    ~TNUQTimeAccounter() override;

    // Restarts from 0 (a running or paused count is stopped first, which clears AccountTime).
    void Start();
    void Pause();
    void Resume();
    // Clears the played time and AccountTime.
    void Stop();
    // Adds the time since the last update, then checks the threshold.
    void UpdatePlaybackTime();

    // Threshold in seconds, set by the owner after Start.
    double AccountTime = 0;
    TNotifyEvent OnAccountReached;

    double GetPlaybackTime() const { return playbackTime_; }
    bool GetReached() const { return reached_; }
    TState GetState() const { return state_; }

protected:
    void CheckAccountReached();

private:
    void TimerTick(TObject* sender);
    static std::uint64_t Now();

    double playbackTime_ = 0;
    bool reached_ = false;
    std::uint64_t lastTick_ = 0;
    TState state_ = tasStopped;
    std::unique_ptr<TVUXTimer> timer_;
};
