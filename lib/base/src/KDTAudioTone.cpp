/*
 * Converts audio tones to names and back through one table, whose order must match the enum values
 * because indexes are cast directly to tones.
 */
#include "zor/base/KDTAudioTone.h"

#include "KDTNames.h"

namespace {

const char* const kNames[] = {"Invalid", "CONFERENCEJOIN", "CONFERENCELEAVE"};

}  // namespace

const char* KDTAudioTone::GetString() const {
    return zor::base::detail::NameOf(kNames, m_tone, "Unknown audio tone");
}

KDTAudioTone::_Tone KDTAudioTone::GetAudioTone(const char* name) {
    const std::int32_t found = zor::base::detail::FindName(kNames, name, CONFERENCEJOIN);
    return found < 0 ? Invalid : static_cast<_Tone>(found);
}
