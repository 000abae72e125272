// Gives any input, as the engine's layout document, to a CSTA custom video
// layout, then adds panes, edits and removes one and applies. Nothing may
// escape; a layout without a conference ID refuses everything and sends
// nothing; what Apply sends parses back with the same frame and one pane
// per pane kept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "conference/csta/CSTACustomVideoLayout.h"
#include "conference/fsm/AsyncOperation.h"
#include "zor/webapi/csta/CstaExt2016.h"

namespace {

// A longer input is skipped whole, not cut; one of exactly 65536 bytes is still tried.
constexpr std::size_t kMaxInput = 64 * 1024;
namespace x2016 = com::zelvane::conference::cstaExt::x2016::NS;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Starter : public conference::SetLayoutOperationStarter {
public:
    // Keeps the text and starts nothing, so what was sent can be examined afterwards.
    std::shared_ptr<conference::fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<conference::fsm::StateContextBase>&, const std::string& layout,
        bool) override {
        sent.push_back(layout);
        return nullptr;
    }
    std::vector<std::string> sent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto starter = std::make_shared<Starter>();
    conference::CSTACustomVideoLayout layout(nullptr, starter, text);
    const bool open = !layout.GetConferenceId().empty();
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

    const std::uint64_t w = layout.GetLogicalWidth();
    const std::uint64_t h = layout.GetLogicalHeight();
    // A pane over the whole frame needs more than one unit each way: a frame of 1 by 500 is
    // refused, 2 by 2 accepted.
    check(layout.AddPane(conference::KDCVLVS_Presentation, nullptr, 0, 0, w, h) ==
          (open && w > 1 && h > 1));
    // Must be accepted even when the frame is smaller than 110 by 220.
    check(layout.AddPane(conference::KDCVLVS_Presentation, nullptr, 10, 20, 110, 220) == open);
    // Left equals right, so the pane has no width and is refused even on an open layout.
    check(!layout.AddPane(conference::KDCVLVS_Presentation, nullptr, kMax, 0, kMax, 2));
    check(!layout.AddPane(conference::KDCVLVS_ParticipantVideo, nullptr, 0, 0, 9, 9));
    // Point 11, 21 lies inside the pane just added. The new bounds are 9 units each way and end at
    // the largest value, where adding to an edge would wrap.
    check(layout.EditPane(11, 21, kMax - 9, kMax - 9, kMax, kMax) == open);
    // The second AddPane leaves an open layout at least one pane, so removal must succeed even
    // when the full-frame pane was refused.
    check(layout.RemovePane(1, 1) == open);
    // The starter returns a null operation, so the result is empty even after a send; only the
    // size of `sent` tells the two apart.
    check(!layout.Apply());
    check(starter->sent.size() == (open ? 1u : 0u));
    if (!open) {
        return 0;
    }

    const x2016::SetLayoutDocument_SetLayout sent =
        x2016::SetLayoutDocument::Factory::parse(starter->sent[0]).getSetLayout();
    check(sent.getConferenceId() == layout.GetConferenceId());
    check(sent.getCallId() == layout.GetCallId());
    check(sent.getLogicalWidth() == w && sent.getLogicalHeight() == h);
    const std::vector<conference::CSTACustomVideoLayout::Pane>& panes = layout.GetPanes();
    std::size_t written = 0;
    for (std::size_t at = 0; (at = starter->sent[0].find("<P><RC>", at)) != std::string::npos;
         ++at) {
        ++written;
    }
    check(written == panes.size());
    for (const auto& pane : panes) {
        // Order is tested first, so the difference is taken only of a positive extent; the pane
        // edited above gives 9.
        check(pane.left < pane.right && pane.right - pane.left > 1);
        check(pane.top < pane.bottom && pane.bottom - pane.top > 1);
    }
    return 0;
}
