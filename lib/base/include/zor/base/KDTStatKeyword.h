#pragma once

#include <cstdint>

// Statistics keyword name table of the engine's public interface.
class KDTStatKeyword {
public:
    enum _Keyword : std::int32_t {
        Invalid = 0,
        Current = 1,
        Total = 2,
        Incoming = 3,
        Outgoing = 4,
        Audio = 5,
        MainVideo = 6,
        PresentationVideo = 7,
        MultistreamOutgoingVideo = 8,
        MultistreamIncomingVideo = 9,
        BFCP = 10,
        Text = 11,
        FECC = 12,
    };

    constexpr KDTStatKeyword(_Keyword keyword = Invalid) : m_keyword(keyword) {}
    constexpr explicit KDTStatKeyword(std::int32_t value)
        : m_keyword(static_cast<_Keyword>(value)) {}

    constexpr _Keyword GetValue() const { return m_keyword; }

    // The name; "Unknown stat keyword" outside 0 to 12.
    const char* GetString() const;
    // Sets the keyword from its name (ASCII case ignored). "BFCP" and "Text"
    // are not accepted; they and unknown names give Invalid.
    KDTStatKeyword& GetKeyword(const char* name);

private:
    _Keyword m_keyword;
};
