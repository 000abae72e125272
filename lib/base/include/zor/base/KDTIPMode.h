#pragma once

#include <cstdint>

// IP address mode name table of the engine's public interface.
class KDTIPMode {
public:
    enum _Mode : std::int32_t {
        Invalid = 0,
        Static = 1,
        DHCP = 2,
    };

    constexpr KDTIPMode(_Mode mode = Invalid) : m_mode(mode) {}
    constexpr explicit KDTIPMode(std::int32_t value) : m_mode(static_cast<_Mode>(value)) {}

    constexpr _Mode GetValue() const { return m_mode; }

    // The name; "Unknown IP mode" outside 0 to 2.
    const char* GetString() const;
    // Sets the mode from its name (ASCII case ignored); Invalid if unknown.
    KDTIPMode& GetMode(const char* name);

private:
    _Mode m_mode;
};
