#pragma once

// Reads a Lync focus's conference-info document (RFC 4575 with Microsoft's
// extensions) into a conference snapshot.

#include <memory>
#include <string>

#include "conference/ConferenceInfo.h"
#include "zor/endpoint/MediaModes.h"

namespace urn::ietf::params::xml::ns::conferenceInfo {
class Media;
}

namespace conference::lync {

struct ConferenceInfoUtilities {
    // Status and filter are the schema's values in their order: "recvonly" 0
    // to "inactive" 3; "block" 0, "unblock" 1; -1 when not read.
    static constexpr int kStatusRecvOnly = 0;
    static constexpr int kStatusSendOnly = 1;
    static constexpr int kStatusSendRecv = 2;
    static constexpr int kStatusInactive = 3;
    static constexpr int kFilterBlock = 0;
    static constexpr int kFilterUnblock = 1;
    static constexpr int kNotRead = -1;

    // The organizer, the MCU URIs and the users of the document; empty when
    // the document cannot be read.
    static std::shared_ptr<ConferenceInfo> Deserialize(const std::string& document);

    // One media element into the audio or the video outputs by its type; an
    // unreadable id, status or filter leaves what was read and sets the
    // filter to unblock.
    static void DetermineEndpointMediaAVState(
        const urn::ietf::params::xml::ns::conferenceInfo::Media& media, int& audioStatus,
        int& audioIngressFilter, int& videoStatus, int& videoIngressFilter,
        std::string& audioMediaId, std::string& videoMediaId);

    static KDMediaMode MediaStatusToMediaMode(int ingressFilter, int status);
    static bool IsMuted(int ingressFilter, int status);
    static bool IsOnHold(int ingressFilter, int status);
};

}  // namespace conference::lync
