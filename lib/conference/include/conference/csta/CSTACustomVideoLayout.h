#pragma once

// The custom video layout of a CSTA conference: the frame the engine sent
// when the conference switched to the custom mode, and the panes the
// application edits. Apply sends the whole layout to the engine as a
// "SetLayout" document of the 2016 extension vocabulary. Used on the
// engine's dispatcher thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conference/CustomVideoLayout.h"
#include "conference/csta/requests/AnswerReaders.h"

namespace conference {

namespace fsm {
class AsyncOperation;
class StateContextBase;
}  // namespace fsm

inline constexpr char kSetLayoutResponse[] = "SetLayoutResponse";

// What the layout needs of the conference's control-operation manager.
class SetLayoutOperationStarter {
public:
    virtual ~SetLayoutOperationStarter() = default;
    // The started set-layout operation sending the document, or null when
    // none could be made.
    virtual std::shared_ptr<fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<fsm::StateContextBase>& context, const std::string& layout,
        bool beginNow) = 0;
};

class CSTACustomVideoLayout : public CustomVideoLayout {
public:
    struct Pane {
        static const std::string CONTENT_TYPE_PRESENTATION;

        std::string contentId;
        std::uint64_t left = 0;
        std::uint64_t top = 0;
        std::uint64_t right = 0;
        std::uint64_t bottom = 0;

        // Strictly inside on all four sides.
        bool Contains(std::uint64_t x, std::uint64_t y) const {
            return left < x && x < right && top < y && y < bottom;
        }
    };

    // The engine's answer to a set-layout document: 0 for a
    // "SetLayoutResponse" root, a CSTA error's reason, 2 for another
    // document, 1 for a text that does not parse.
    struct Response : csta::requests::ControlAnswer<kSetLayoutResponse> {};

    // Reads the logical width and height, the conference ID and the call ID
    // of the engine's "SetLayout" document; its panes are not read. An
    // unreadable document is logged and leaves the fields not yet read
    // empty; an ID of white space alone is read as none. Without a
    // conference ID every operation is refused.
    CSTACustomVideoLayout(std::shared_ptr<fsm::StateContextBase> context,
                          std::shared_ptr<SetLayoutOperationStarter> manager,
                          const std::string& layout);

    std::uint64_t GetLogicalWidth() const override { return m_logicalWidth; }
    std::uint64_t GetLogicalHeight() const override { return m_logicalHeight; }
    // Refused for a participant's video without a participant and for a
    // rectangle with no inner point (left + 1 >= right or top + 1 >= bottom).
    // Panes may overlap and lie outside the logical size.
    bool AddPane(KDCustomVideoLayoutVideoSource source,
                 const std::shared_ptr<Participant>& participant, std::uint64_t left,
                 std::uint64_t top, std::uint64_t right, std::uint64_t bottom) override;
    // Removes every pane holding the point; true also when none does.
    bool RemovePane(std::uint64_t x, std::uint64_t y) override;
    // The first pane holding the point gets the rectangle, which must have an
    // inner point; false when no pane holds it.
    bool EditPane(std::uint64_t x, std::uint64_t y, std::uint64_t left, std::uint64_t top,
                  std::uint64_t right, std::uint64_t bottom) override;
    // Starts the set-layout operation with the document; does not wait for
    // the engine. The panes stay.
    bool Apply() override;

    // "PRESENTATION" for the presentation, then the call ID of the
    // participant's CSTA identity, separated by ";".
    static std::string GetContentId(KDCustomVideoLayoutVideoSource source,
                                    const std::shared_ptr<Participant>& participant);

    // The "SetLayout" document of the frame and the panes, in canonical form;
    // each pane is written by its inner rectangle (l = left + 1, t = top + 1,
    // r = right - 1, b = bottom - 1).
    std::string BuildDocument() const;

    const std::string& GetConferenceId() const { return m_conferenceId; }
    const std::string& GetCallId() const { return m_callId; }
    const std::vector<Pane>& GetPanes() const { return m_panes; }

private:
    std::shared_ptr<SetLayoutOperationStarter> m_manager;
    std::shared_ptr<fsm::StateContextBase> m_context;
    std::uint64_t m_logicalWidth = 0;
    std::uint64_t m_logicalHeight = 0;
    std::string m_conferenceId;
    std::string m_callId;
    std::vector<Pane> m_panes;
};

}  // namespace conference
