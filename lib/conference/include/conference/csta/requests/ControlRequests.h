#pragma once

// Conference-control requests: lock (do not disturb) and the video layout
// (display). Their conference-control readers give 0 for the answer, the
// mapped reason of a CSTA error, 2 for another answer and 1 for a text that
// does not parse.
#include <string>
#include <vector>

#include "conference/csta/requests/CSTARequest.h"

namespace conference::csta::requests {

// "SetDoNotDisturb": locks or unlocks the conference.
class SetDoNotDisturbRequest : public CSTARequest {
public:
    SetDoNotDisturbRequest(std::string device, bool on);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_device;
    bool m_on;
};

// "SetDisplay": a layout ("display") for a call ("contentsOfDisplay"), with
// the pane ("offset") only when one was given. As a participant request its
// failure code is 18.
class SetDisplayRequest : public CSTARequest {
public:
    SetDisplayRequest(std::string device, std::string contents, std::string display);
    SetDisplayRequest(std::string device, std::string contents, unsigned long offset,
                      std::string display);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDParticipantReasonCode ToKDPRC(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
    };

private:
    std::string m_device;
    std::string m_contents;
    bool m_hasOffset;
    unsigned long m_offset;
    std::string m_display;
};

// "GetDisplay" with the display "COMPACT_MODE": the layouts on offer.
class GetDisplayRequest : public CSTARequest {
public:
    explicit GetDisplayRequest(std::string device);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDConferenceControlReasonCode ToKDCCLRC(const std::string& text);
        // Empties the list once the answer is found and fills it with the
        // "displayID" texts; one item with "logicalColumns" 0 holds them
        // separated by ",".
        static KDConferenceControlReasonCode GetDisplayList(const std::string& text,
                                                            std::vector<std::string>& list);
    };

private:
    std::string m_device;
};

}  // namespace conference::csta::requests
