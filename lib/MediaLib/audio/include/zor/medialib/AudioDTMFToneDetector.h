#pragma once

#include "zor/medialib/DTMFTone.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zor::base {
class SettingsIO;
}  // namespace zor::base

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class DTMFEventSyncCache;
class dtmf_events_listener;

// Recognises in-band DTMF in 8000-Hz audio: Goertzel powers at the eight
// Q.23 frequencies (and their second harmonics) over the newest 106 samples,
// once per block, and reports each digit once to the call's DTMF listener.
class AudioDTMFToneDetector : public Filter, public IPutBufferPinOwner {
public:
    // The newest samples, in arrival order.
    class DTMFDetectorWindow {
    public:
        static constexpr unsigned kDefaultLength = 106;

        // 0 selects kDefaultLength.
        explicit DTMFDetectorWindow(unsigned length = 0);
        virtual ~DTMFDetectorWindow();

        // Slides the window on by `count` samples.
        void Push(const std::int16_t* samples, unsigned count);
        const std::int16_t* data() const { return m_samples.data(); }
        unsigned length() const { return static_cast<unsigned>(m_samples.size()); }

    private:
        std::vector<std::int16_t> m_samples;
    };

    static constexpr unsigned DTMF_Freq_L[4] = {697, 770, 852, 941};
    static constexpr unsigned DTMF_Freq_H[4] = {1209, 1336, 1477, 1633};
    // By row * 4 + column.
    static constexpr std::uint32_t DTMF_Tone[16] = {1, 2, 3, 12, 4,  5, 6,  13,
                                                    7, 8, 9, 14, 10, 0, 11, 15};
    static constexpr std::uint32_t kNoTone = 16;

    AudioDTMFToneDetector();
    ~AudioDTMFToneDetector() override;

    const char* GetFilterName() const override { return "AudioDTMFToneDetector"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Set by the graph before audio flows; the listener is not owned.
    void set_listener(dtmf_events_listener* listener) { m_listener = listener; }
    void set_sync_cache(std::shared_ptr<DTMFEventSyncCache> cache) { m_cache = std::move(cache); }

    // Whether the graph feeds the detector branch: only in the multipoint-bridge
    // configuration (IS_MCU), and there only with "DtmfToneDetectorEnabled".
    static bool IsEnabled(const zor::base::SettingsIO& settings);

    // The digit in the window, or kNoTone.
    std::uint32_t AnalyzeWindow() const;

private:
    void SendDTMFToneEvent(std::uint32_t tone);

    PutBufferPin m_in;
    std::uint32_t m_current_tone = kNoTone;
    std::uint16_t m_history = 0;
    DTMFDetectorWindow m_window;
    std::uint32_t m_sample_rate = 0;
    dtmf_events_listener* m_listener = nullptr;
    zor::log::Category& m_category;
    std::shared_ptr<DTMFEventSyncCache> m_cache;
};

}  // namespace zor::medialib
