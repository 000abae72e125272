#pragma once

#include <cstdint>
#include <memory>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

class ZVMEParticipant;

// KDCustomVideoLayoutVideoSource.
inline constexpr std::int32_t KDCVLVS_ParticipantVideo = 0;
inline constexpr std::int32_t KDCVLVS_Presentation = 1;

// A conference's custom video layout: panes on a logical canvas, each
// showing a participant's video or the presentation, changed locally and
// sent to the conference server whole by apply(). Two objects over one
// layout share its panes.
//
// Commands answer null when the engine took them, else the code-0 error.
// Coordinates are refused (code -1) when negative (code 4), and a pane
// whose left + 1 >= right or top + 1 >= bottom (code 6 on right or
// bottom): the engine sends each pane inset by one unit on every side.
// Panes beyond the logical size are taken.
class ZVMECustomVideoLayout : public virtual ZVMEObject {
public:
    virtual std::int64_t logicalWidth() const = 0;
    virtual std::int64_t logicalHeight() const = 0;
    // Source 0 needs a participant (a participant object of another kind:
    // code -1, code 8).
    virtual ZVMEErrorPtr addPane(std::int32_t source,
                                 const std::shared_ptr<ZVMEParticipant>& pParticipant,
                                 std::int64_t left, std::int64_t top, std::int64_t right,
                                 std::int64_t bottom) = 0;
    // Removes every pane holding the point strictly inside (null also for
    // none).
    virtual ZVMEErrorPtr removePane(std::int64_t x, std::int64_t y) = 0;
    // The first pane holding the point strictly inside gets the rectangle.
    virtual ZVMEErrorPtr editPane(std::int64_t x, std::int64_t y, std::int64_t left,
                                  std::int64_t top, std::int64_t right, std::int64_t bottom) = 0;
    virtual ZVMEErrorPtr apply() = 0;
};
