#include "zor/medialib/AudioPatternGenerator.h"

#include "zor/base/Clock.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

#include <chrono>
#include <cmath>
#include <new>
#include <numbers>

namespace zor::medialib {

namespace {

constexpr unsigned kRate = 16000;
constexpr unsigned kTicks = 320;
constexpr int kPinkMaxKey = 31;
constexpr int kPinkRange = 8192;
constexpr int kPinkRows = 5;

using GenerateTimer = zor::base::MemberFunctionTimer<AudioPatternGenerator,
                                                     &AudioPatternGenerator::OnGenerateSampleEvent>;

}  // namespace

AudioPatternGenerator::AudioPatternGenerator()
    : m_outPin(this),
      m_format(1, kRate, kTicks, AudioMedia::PCM_S16LE),
      m_category(zor::log::Category::GetInstance("medialib.audiopatterngenerator")),
      m_queue(this, "AudioPatternOutput", zor::base::Thread::Normal) {
    AddPin(OUT_PIN_NAME, &m_outPin);
    for (int& row : m_pink.rows) {
        row = static_cast<int>(m_random() % (kPinkRange / kPinkRows));
    }
}

AudioPatternGenerator::~AudioPatternGenerator() {
    m_timer.reset();
    m_queue.Stop();
    RemovePin(&m_outPin);
}

void AudioPatternGenerator::FillMediaProperties() {
    m_format = AudioMedia(1, kRate, kTicks, AudioMedia::PCM_S16LE);
}

bool AudioPatternGenerator::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_outPin.OnMediaChange(m_format) != Error::Success) {
        m_category.Warn("Failed to propogate OnMediaChange");
        return false;
    }
    auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        m_category.Error("Start: not on a dispatcher");
        return false;
    }
    try {
        m_timer = std::make_unique<GenerateTimer>(*dispatcher, this);
        m_marker = std::make_unique<mem_block>();
    } catch (const std::bad_alloc& e) {
        m_timer.reset();
        m_marker.reset();
        m_category.Critical("Received bad_alloc in AudioPatternGenerator::Start().  Why? %s",
                            e.what());
        return false;
    }
    m_queue.Start();
    if (m_outPin.OnStart() != Error::Success) {
        return false;
    }
    m_nextTime = zor::base::MonotonicNow().count() + kBlockNanos;
    m_timer->expires_at(zor::base::Timer::time_point(std::chrono::nanoseconds(m_nextTime)));
    return true;
}

void AudioPatternGenerator::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_timer.reset();
    m_marker.reset();
    if (m_queue.IsRunning()) {
        m_queue.Stop();
    }
    m_outPin.OnStop();
}

void AudioPatternGenerator::OnGenerateSampleEvent() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_marker || !m_outPin.is_connected()) {
        return;
    }
    auto block = std::make_unique<mem_block>();
    block->data = MemAllocBlockData(kTicks * sizeof(std::int16_t));
    if (block->data == nullptr) {
        m_category.Error("OnGenerateSampleEvent: no memory for a block");
        return;
    }
    block->length = kTicks * sizeof(std::int16_t);
    block->time = m_nextTime;
    m_marker->time = m_nextTime;
    Fill(reinterpret_cast<std::int16_t*>(block->data), kTicks);

    m_nextTime += kBlockNanos;
    m_timer->expires_at(zor::base::Timer::time_point(std::chrono::nanoseconds(m_nextTime)));
    m_queue.Push(block.release());
}

void AudioPatternGenerator::OnConsume(mem_block*& block) {
    m_outPin.OnFrame(block);
    MemFreeBlockAndData(block);
    block = nullptr;
}

int AudioPatternGenerator::PinkNoiseStep() {
    // Voss: row r changes whenever bit r of the key changes.
    int old = m_pink.key;
    m_pink.key = old < kPinkMaxKey ? old + 1 : 0;
    int changed = old ^ m_pink.key;
    int sum = 0;
    for (int r = 0; r < kPinkRows; ++r) {
        if ((changed & (1 << r)) != 0) {
            m_pink.rows[r] = static_cast<int>(m_random() % (kPinkRange / kPinkRows));
        }
        sum += m_pink.rows[r];
    }
    return sum;
}

void AudioPatternGenerator::Fill(std::int16_t* samples, std::size_t n) {
    switch (m_pattern) {
        case WhiteNoise:
            for (std::size_t i = 0; i < n; ++i) {
                auto low = static_cast<std::uint16_t>(m_random() & 0xFF);
                auto high = static_cast<std::uint16_t>(m_random() & 0xFF);
                samples[i] = static_cast<std::int16_t>(low | (high << 8));
            }
            break;
        case SineTone:
            for (std::size_t i = 0; i < n; ++i) {
                double phase = double(m_tonePhase) * 2 * std::numbers::pi * m_toneFrequency / kRate;
                samples[i] = static_cast<std::int16_t>(std::sin(phase) * 5000);
                m_tonePhase = m_tonePhase == int(kRate) - 1 ? 0 : m_tonePhase + 1;
            }
            break;
        case PinkNoise:
            for (std::size_t i = 0; i < n; ++i) {
                samples[i] = static_cast<std::int16_t>(PinkNoiseStep());
            }
            break;
        case Silence:
            for (std::size_t i = 0; i < n; ++i) {
                samples[i] = 0;
            }
            break;
        default:
            // 40 samples high, 40 low: 200 Hz at 16 kHz.
            for (std::size_t i = 0; i < n; ++i) {
                samples[i] = (i % 80) < 40 ? std::int16_t{0x7F7F} : std::int16_t(-32383);
            }
            break;
    }
}

}  // namespace zor::medialib
