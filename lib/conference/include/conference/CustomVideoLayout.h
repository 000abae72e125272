#pragma once

// A conference's custom video layout: panes in the layout's logical
// coordinates, each showing a participant's video or the presentation.
// Held by the conference; used on the engine's dispatcher thread.

#include <cstdint>
#include <memory>

namespace conference {

class Participant;

// Other values are accepted and show content of no type.
enum KDCustomVideoLayoutVideoSource : std::int32_t {
    KDCVLVS_ParticipantVideo = 0,
    KDCVLVS_Presentation = 1,
};

class CustomVideoLayout {
public:
    virtual ~CustomVideoLayout() = default;

    virtual std::uint64_t GetLogicalWidth() const = 0;
    virtual std::uint64_t GetLogicalHeight() const = 0;
    virtual bool AddPane(KDCustomVideoLayoutVideoSource source,
                         const std::shared_ptr<Participant>& participant, std::uint64_t left,
                         std::uint64_t top, std::uint64_t right, std::uint64_t bottom) = 0;
    virtual bool RemovePane(std::uint64_t x, std::uint64_t y) = 0;
    virtual bool EditPane(std::uint64_t x, std::uint64_t y, std::uint64_t left, std::uint64_t top,
                          std::uint64_t right, std::uint64_t bottom) = 0;
    virtual bool Apply() = 0;
};

}  // namespace conference
