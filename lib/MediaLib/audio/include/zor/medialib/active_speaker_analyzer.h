#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "zor/base/sig.h"

namespace zor::base {
class SettingsIO;
}

namespace zor::medialib {
class mixer_source;
}

namespace zor::medialib::sfu {

struct audio_activity_event_tag {};

// Picks, once a second, the active speaker among the mixed participants'
// audio sources. The audio mixer reads get_active_speaker at every playout
// tick (any thread); every other entry and the tick run on the dispatcher that
// was current when the first source was connected.
class active_speaker_analyzer : public std::enable_shared_from_this<active_speaker_analyzer> {
public:
    // loudness -> channel number of the tick's loudest sources
    using loudest_map = std::map<std::uint8_t, std::uint32_t>;
    using activity_sig = zor::base::sig<void(unsigned, const loudest_map&, unsigned),
                                        audio_activity_event_tag, boost::signals2::dummy_mutex>;

    explicit active_speaker_analyzer(std::uint32_t id = 0);
    virtual ~active_speaker_analyzer();
    active_speaker_analyzer(const active_speaker_analyzer&) = delete;
    active_speaker_analyzer& operator=(const active_speaker_analyzer&) = delete;

    // "LoudnessThreshold", 0..128, default 70.
    void load_knowledge(const zor::base::SettingsIO& settings);
    bool connect_source(const std::shared_ptr<mixer_source>& source);
    void disconnect_source(std::uint32_t channel);
    boost::signals2::connection connect(const activity_sig::slot_type& slot);

    // 0 before any speaker was chosen; otherwise the low 8 bits are a change
    // counter (1..255, never 0), bits 8..31 the low 24 bits of the speaker's
    // channel number and the upper 32 bits the speaker's source id.
    virtual std::uint64_t get_active_speaker() const;

private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib::sfu
