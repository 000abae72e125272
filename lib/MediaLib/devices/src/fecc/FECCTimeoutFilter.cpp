#include "zor/medialib/FECCTimeoutFilter.h"

#include "zor/base/Dispatcher.h"
#include "zor/log/Category.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/Media.h"

namespace zor::medialib {

FECCTimeoutFilter::FECCTimer::FECCTimer(boost::asio::io_context& loop, FECCTimeoutFilter& owner,
                                        std::int32_t kind)
    : Timer(loop), m_owner(owner), m_kind(kind) {}

FECCTimeoutFilter::FECCTimer::~FECCTimer() {
    Shutdown();
}

void FECCTimeoutFilter::FECCTimer::OnExpired() {
    const std::int32_t again = m_owner.OnFECCTimerExpired(m_kind);
    if (again != 0) {
        expires_from_now(static_cast<unsigned long long>(again));
    }
}

FECCTimeoutFilter::FECCTimeoutFilter()
    : m_log(zor::log::Category::GetInstance("medialib.FECCTimeoutFilter")) {}

FECCTimeoutFilter::~FECCTimeoutFilter() {
    // Before the members their expiry reads.
    m_continueTimer.reset();
    m_timeoutTimer.reset();
}

std::uint8_t FECCTimeoutFilter::CalcStopDirection(std::uint8_t active, std::uint8_t requested) {
    return static_cast<std::uint8_t>(active & requested & ((active ^ requested) << 1) &
                                     FECC_DIRECTION_ENABLE_MASK);
}

Error FECCTimeoutFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != FECCMedia::kType) {
        return Error::MediaNotSupported;
    }
    return out_pin.OnMediaChange(media);
}

Error FECCTimeoutFilter::OnStart(IMediaPin*) {
    auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        // Continues and time-outs need a loop: without one a movement would
        // never end at the far end.
        m_log.Error("started off a dispatcher: no timers, not started");
        return Error::InvalidFormat;
    }
    m_sequence.Bind(dispatcher);
    m_continueTimer = std::make_unique<FECCTimer>(*dispatcher, *this, kContinueTimer);
    m_timeoutTimer = std::make_unique<FECCTimer>(*dispatcher, *this, kTimeoutTimer);
    return out_pin.OnStart();
}

void FECCTimeoutFilter::OnStop(IMediaPin*) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_activeDirections = 0;
    m_continueTimer.reset();
    m_timeoutTimer.reset();
    out_pin.OnStop();
}

void FECCTimeoutFilter::StopTimers() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_activeDirections = 0;
    if (m_continueTimer) {
        m_continueTimer->stop();
    }
    if (m_timeoutTimer) {
        m_timeoutTimer->stop();
    }
}

void FECCTimeoutFilter::OnUpdatedState() {
    StopTimers();
}

Error FECCTimeoutFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto* fecc = block != nullptr && block->type == FECC_MEM_BLOCK_TYPE
                     ? dynamic_cast<FECCMemBlock*>(block)
                     : nullptr;
    if (fecc == nullptr) {
        (void)out_pin.OnFrame(block);
        return Error::Success;
    }
    switch (fecc->action) {
        case FECCMemBlock::Stop:
            OnStopCommandFrame(*fecc);
            break;
        case FECCMemBlock::Start:
            OnStartCommandFrame(*fecc);
            break;
        default:
            (void)out_pin.OnFrame(fecc);
            break;
    }
    return Error::Success;
}

void FECCTimeoutFilter::OnStopCommandFrame(FECCMemBlock& block) {
    block.direction &= FECC_DIRECTION_ENABLE_MASK;
    (void)out_pin.OnFrame(&block);
    const std::uint8_t d = block.direction;
    m_activeDirections &= static_cast<std::uint8_t>(~(d | (d >> 1)));
    if (m_activeDirections == 0) {
        StopTimers();
    }
}

void FECCTimeoutFilter::OnStartCommandFrame(FECCMemBlock& block) {
    // From 800 ms up the encoder writes code 0 (800 ms at the far end); the
    // time-out is kept here, as code 0 is no longer a time-out of 0.
    std::int32_t t = block.timeout;
    if (t <= 0) {
        t = kDefaultTimeoutMs;
        block.timeout = t;
    }
    const std::uint8_t conflict = CalcStopDirection(m_activeDirections, block.direction);
    if (conflict != 0) {
        const std::uint8_t direction = block.direction;
        const std::int32_t timeout = block.timeout;
        block.CreateStopCommand(conflict);
        block.delayed = false;
        (void)out_pin.OnFrame(&block);
        m_activeDirections &= static_cast<std::uint8_t>(~(conflict | (conflict >> 1)));
        block.CreateStartCommand(direction, timeout);
        block.delayed = true;
    }
    block.direction |= m_activeDirections;
    (void)out_pin.OnFrame(&block);
    m_activeDirections = block.direction;
    RestartTimers(t);
}

void FECCTimeoutFilter::RestartTimers(std::int32_t timeoutMs) {
    if (!m_continueTimer || !m_timeoutTimer) {
        return;  // not started
    }
    m_continueTimer->expires_from_now(static_cast<unsigned long long>(kContinueIntervalMs));
    if (timeoutMs == kUnlimitedTimeoutMs) {
        m_timeoutTimer->stop();
    } else {
        m_timeoutTimer->expires_from_now(static_cast<unsigned long long>(timeoutMs));
    }
}

std::int32_t FECCTimeoutFilter::OnFECCTimerExpired(std::int32_t kind) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_activeDirections == 0) {
        return 0;
    }
    // Both due at once (a time-out on a 100 ms boundary): the movement ends
    // here rather than with one continue more, whichever the loop runs first.
    if (kind == kContinueTimer && m_timeoutTimer && m_timeoutTimer->is_started() &&
        m_timeoutTimer->get_expiration_time() <= zor::base::Timer::clock::now()) {
        kind = kTimeoutTimer;
    }
    if (kind == kTimeoutTimer) {
        FECCMemBlock stop;
        stop.CreateStopCommand(m_activeDirections);
        (void)out_pin.OnFrame(&stop);
        StopTimers();
        return 0;
    }
    if (kind == kContinueTimer) {
        m_log.Debug("CONTINUE ACTION: command = 0x%x", static_cast<unsigned>(m_activeDirections));
        FECCMemBlock cont;
        cont.CreateContinueCommand(m_activeDirections);
        (void)out_pin.OnFrame(&cont);
        return kContinueIntervalMs;
    }
    return 0;
}

}  // namespace zor::medialib
