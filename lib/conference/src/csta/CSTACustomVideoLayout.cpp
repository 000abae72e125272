/*
 * Edits a custom video layout as a list of rectangular panes and sends it as a SetLayout XML
 * document. The constructor reads the logical size, conference ID and call ID from a received
 * layout; AddPane, EditPane and RemovePane then change m_panes, and Apply serialises the whole and
 * passes it to the operation starter. A non-empty m_conferenceId marks a usable object: without
 * it, those four methods return false. Panes are stored with their outer edges and shrink by one
 * unit per side only when written out.
 */
#include "conference/csta/CSTACustomVideoLayout.h"

#include <algorithm>
#include <utility>

#include "conference/Participant.h"
#include "conference/csta/User.h"
#include "conference/fsm/AsyncOperation.h"
#include "zor/base/Ascii.h"
#include "zor/log/Category.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlWriter.h"
#include "zor/webapi/csta/CstaExt2016.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"

namespace conference {

namespace {

namespace x2016 = com::zelvane::conference::cstaExt::x2016::NS;

zor::log::Category& Log() {
    static zor::log::Category& category =
        zor::log::Category::GetInstance("conference.csta.setLayout");
    return category;
}

// A rectangle with at least one point strictly inside, so that its inner
// rectangle (left + 1, top + 1, right - 1, bottom - 1) neither wraps nor
// turns inside out.
bool HasInnerPoint(std::uint64_t left, std::uint64_t top, std::uint64_t right,
                   std::uint64_t bottom) {
    // The order test comes before each subtraction because the values are unsigned and would wrap.
    // With left 10, right 12 passes and leaves 11 as the inner column, while right 11 fails.
    return left < right && right - left > 1 && top < bottom && bottom - top > 1;
}

// Trimming serves only as the test for blankness; an ID that has other characters is returned with
// its surrounding blanks.
std::string IdOrNone(std::string id) {
    return zor::base::ascii::Trim(id, zor::base::ascii::kBlanksAndLineEnds).empty() ? std::string()
                                                                                    : id;
}

}  // namespace

const std::string CSTACustomVideoLayout::Pane::CONTENT_TYPE_PRESENTATION = "PRESENTATION";

// A parse failure is logged, not thrown. The sizes are read before the conference ID, so a failure
// on them leaves the ID empty and the object refuses later edits. Only IDs and sizes are taken
// over; m_panes is not filled from the document.
CSTACustomVideoLayout::CSTACustomVideoLayout(std::shared_ptr<fsm::StateContextBase> context,
                                             std::shared_ptr<SetLayoutOperationStarter> manager,
                                             const std::string& layout)
    : m_manager(std::move(manager)), m_context(std::move(context)) {
    try {
        const x2016::SetLayoutDocument_SetLayout document =
            x2016::SetLayoutDocument::Factory::parse(layout).getSetLayout();
        m_logicalWidth = document.getLogicalWidth();
        m_logicalHeight = document.getLogicalHeight();
        // White space alone is no ID: Apply's canonical form drops such text,
        // and a layout without a conference ID is refused.
        m_conferenceId = IdOrNone(document.getConferenceId());
        m_callId = IdOrNone(document.getCallId());
    } catch (const xmlbeansxx::BeansException& e) {
        Log().Error("%s: Serialization Failed. Reason: %s", "CSTACustomVideoLayout", e.what());
    }
}

// Joins the source and the participant's call ID with a semicolon. For call ID 42, a presentation
// gives "PRESENTATION;42" and other sources give "42"; a presentation without a participant gives
// "PRESENTATION". A participant whose identity is not a CSTA one adds nothing.
std::string CSTACustomVideoLayout::GetContentId(KDCustomVideoLayoutVideoSource source,
                                                const std::shared_ptr<Participant>& participant) {
    std::string id = source == KDCVLVS_Presentation ? Pane::CONTENT_TYPE_PRESENTATION : "";
    if (participant) {
        const auto identity =
            std::dynamic_pointer_cast<csta::UserIdentity>(participant->GetUser().identity);
        if (identity) {
            if (!id.empty()) {
                id += ';';
            }
            id += identity->GetCallId();
        }
    }
    return id;
}

// A participant is mandatory only for participant video; other sources may come without one.
// Overlap with existing panes is accepted.
bool CSTACustomVideoLayout::AddPane(KDCustomVideoLayoutVideoSource source,
                                    const std::shared_ptr<Participant>& participant,
                                    std::uint64_t left, std::uint64_t top, std::uint64_t right,
                                    std::uint64_t bottom) {
    if (m_conferenceId.empty() || (source == KDCVLVS_ParticipantVideo && !participant) ||
        !HasInnerPoint(left, top, right, bottom)) {
        return false;
    }
    m_panes.push_back(Pane{GetContentId(source, participant), left, top, right, bottom});
    return true;
}

// Removes all panes containing the point, not just one, and returns true even when none did; false
// means only that there is no conference ID.
bool CSTACustomVideoLayout::RemovePane(std::uint64_t x, std::uint64_t y) {
    if (m_conferenceId.empty()) {
        return false;
    }
    std::erase_if(m_panes, [&](const Pane& pane) { return pane.Contains(x, y); });
    return true;
}

// Changes the first pane in insertion order that contains the point and returns false if there is
// none. The new rectangle is checked before the search, so a refused edit leaves the panes as they
// were. The content ID stays the same.
bool CSTACustomVideoLayout::EditPane(std::uint64_t x, std::uint64_t y, std::uint64_t left,
                                     std::uint64_t top, std::uint64_t right,
                                     std::uint64_t bottom) {
    if (m_conferenceId.empty() || !HasInnerPoint(left, top, right, bottom)) {
        return false;
    }
    const auto pane = std::find_if(m_panes.begin(), m_panes.end(),
                                   [&](const Pane& p) { return p.Contains(x, y); });
    if (pane == m_panes.end()) {
        return false;
    }
    pane->left = left;
    pane->top = top;
    pane->right = right;
    pane->bottom = bottom;
    return true;
}

std::string CSTACustomVideoLayout::BuildDocument() const {
    using zor::webapi::XmlNamespace;
    const XmlNamespace ns("ns", x2016::kNamespace);
    const XmlNamespace& none = XmlNamespace::m_nullNamespace;
    const auto document = std::make_shared<zor::webapi::XmlDocument>();
    zor::webapi::XmlElement* root = zor::webapi::createRootElement(document, ns, "SetLayout");
    zor::webapi::appendNameValue(root, ns, "ConferenceId", m_conferenceId);
    zor::webapi::appendNameValue(root, ns, "CallId", m_callId);
    zor::webapi::appendNameValue(root, ns, "LogicalWidth", std::to_string(m_logicalWidth));
    zor::webapi::appendNameValue(root, ns, "LogicalHeight", std::to_string(m_logicalHeight));
    zor::webapi::XmlElement* panes = zor::webapi::createChildNode(document, none, root, "Panes");
    for (const Pane& pane : m_panes) {
        zor::webapi::XmlElement* p = zor::webapi::createChildNode(document, none, panes, "P");
        zor::webapi::XmlElement* rc = zor::webapi::createChildNode(document, none, p, "RC");
        // Writes the inner rectangle: a pane of 0, 0, 100, 50 becomes l=1, t=1, r=99, b=49. The
        // check in AddPane and EditPane keeps these sums valid; the narrowest pane, 0 to 2, gives
        // l=1 and r=1.
        zor::webapi::appendNameValue(rc, ns, "l", std::to_string(pane.left + 1));
        zor::webapi::appendNameValue(rc, ns, "t", std::to_string(pane.top + 1));
        zor::webapi::appendNameValue(rc, ns, "r", std::to_string(pane.right - 1));
        zor::webapi::appendNameValue(rc, ns, "b", std::to_string(pane.bottom - 1));
        zor::webapi::appendNameValue(p, ns, "C", pane.contentId);
    }
    zor::webapi::XmlStringWriter writer;
    writer.setCanonicalizerFormatting();
    writer.m_utf8 = true;
    writer.write(document);
    return writer.m_string;
}

// Sends the panes as they are at this moment, so later edits need another call. True says that an
// operation was started, not that the conference accepted the layout. An empty pane list is sent
// too.
bool CSTACustomVideoLayout::Apply() {
    if (m_conferenceId.empty() || !m_manager) {
        return false;
    }
    return m_manager->StartSetLayoutAsync(m_context, BuildDocument(), false) != nullptr;
}

}  // namespace conference
