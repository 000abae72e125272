#pragma once

// Turns a user's start/stop into H.281 as the far end expects it: a continue
// every 100 ms while an axis moves, a stop when the movement's time runs
// out, and a stop of the opposite sense before a start that reverses an
// axis. Its timers live on the dispatcher that starts it.

#include "zor/base/SequenceGuard.h"
#include "zor/base/Timer.h"
#include "zor/medialib/FECCStateListener.h"
#include "zor/medialib/FilterTemplates.h"

#include <cstdint>
#include <memory>

class FECCMemBlock;

namespace zor::log {
class Category;
}

namespace zor::medialib {

class FECCTimeoutFilter : public source_filter_impl<put_buffer_filter>, public FECCStateListener {
public:
    enum TimerKind : std::int32_t { kContinueTimer = 1, kTimeoutTimer = 2 };
    static constexpr std::int32_t kContinueIntervalMs = 100;
    static constexpr std::int32_t kDefaultTimeoutMs = 500;
    static constexpr std::int32_t kUnlimitedTimeoutMs = 32767;

    class FECCTimer : public zor::base::Timer {
    public:
        FECCTimer(boost::asio::io_context& loop, FECCTimeoutFilter& owner, std::int32_t kind);
        ~FECCTimer() override;

    protected:
        void OnExpired() override;

    private:
        FECCTimeoutFilter& m_owner;
        const std::int32_t m_kind;
    };

    FECCTimeoutFilter();
    ~FECCTimeoutFilter() override;

    const char* GetFilterName() const override { return "FECCTimeotFilter"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    // Without a current dispatcher: error 4, nothing started.
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // The far end's state changed: forget the movement, send nothing.
    void OnUpdatedState() override;
    void StopTimers();

    std::uint8_t GetActiveDirections() const { return m_activeDirections; }

    // The axes moving in `active` that `requested` asks to move the other way.
    static std::uint8_t CalcStopDirection(std::uint8_t active, std::uint8_t requested);

private:
    friend class FECCTimer;

    void OnStartCommandFrame(FECCMemBlock& block);
    void OnStopCommandFrame(FECCMemBlock& block);
    void RestartTimers(std::int32_t timeoutMs);
    // Milliseconds until the timer should fire again; 0 leaves it idle.
    std::int32_t OnFECCTimerExpired(std::int32_t kind);

    zor::log::Category& m_log;
    zor::base::SequenceGuard m_sequence;
    std::uint8_t m_activeDirections = 0;
    std::unique_ptr<FECCTimer> m_continueTimer;
    std::unique_ptr<FECCTimer> m_timeoutTimer;
};

}  // namespace zor::medialib
