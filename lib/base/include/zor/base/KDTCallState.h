#pragma once

#include <cstdint>

// Call state name table of the engine's public interface.
class KDTCallState {
public:
    enum _State : std::int32_t {
        Invalid = 0,
        Inactive = 1,
        Initializing = 2,
        Ready = 3,
        Testing = 4,
        TestFinished = 5,
        Calling = 6,
        CallRinging = 7,
        CallAnswering = 8,
        RecvRinging = 9,
        OfferPending = 10,
        Offering = 11,
        RecvAnswering = 12,
        InCall = 13,
        OnHold = 14,
        Disconnecting = 15,
        Created = 16,
        Unknown = 17,  // set by GetState for a name it does not know
    };

    constexpr KDTCallState(_State state = Invalid) : m_state(state) {}
    constexpr explicit KDTCallState(std::int32_t value) : m_state(static_cast<_State>(value)) {}

    constexpr _State GetValue() const { return m_state; }

    // The name; "Unknown state" outside 0 to 16.
    const char* GetString() const;
    // Sets the state from its name (ASCII case ignored); Unknown if no name
    // matches.
    KDTCallState& GetState(const char* name);

private:
    _State m_state;
};
