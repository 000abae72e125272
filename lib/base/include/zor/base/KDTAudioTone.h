#pragma once

#include <cstdint>

// Audio tone name table of the engine's public interface.
class KDTAudioTone {
public:
    enum _Tone : std::int32_t {
        Invalid = 0,
        CONFERENCEJOIN = 1,
        CONFERENCELEAVE = 2,
    };

    constexpr KDTAudioTone(_Tone tone = Invalid) : m_tone(tone) {}
    constexpr explicit KDTAudioTone(std::int32_t value) : m_tone(static_cast<_Tone>(value)) {}

    constexpr _Tone GetValue() const { return m_tone; }

    // The name; "Unknown audio tone" outside 0 to 2.
    const char* GetString() const;
    // The tone of a name (ASCII case ignored); Invalid if unknown.
    static _Tone GetAudioTone(const char* name);

private:
    _Tone m_tone;
};
