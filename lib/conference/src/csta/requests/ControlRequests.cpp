#include "conference/csta/requests/ControlRequests.h"

#include <sstream>
#include <utility>

#include "CstaDocuments.h"

namespace conference::csta::requests {

namespace ed5 = detail::ed5;

SetDoNotDisturbRequest::SetDoNotDisturbRequest(std::string device, bool on)
    : m_device(std::move(device)), m_on(on) {}

void SetDoNotDisturbRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::SetDoNotDisturbDocument_SetDoNotDisturb request;
        request.setDevice(detail::Device(m_device)).setDoNotDisturbOn(m_on);
        ed5::SetDoNotDisturbDocument document;
        document.setSetDoNotDisturb(request);
        return document;
    });
}

bool SetDoNotDisturbRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "SetDoNotDisturbResponse");
}

KDConferenceControlReasonCode SetDoNotDisturbRequest::Response::ToKDCCLRC(
    const std::string& text) {
    return detail::ReadKDCCLRC("ToKDCCLRC", text, "SetDoNotDisturbResponse");
}

SetDisplayRequest::SetDisplayRequest(std::string device, std::string contents,
                                     std::string display)
    : m_device(std::move(device)),
      m_contents(std::move(contents)),
      m_hasOffset(false),
      m_offset(0),
      m_display(std::move(display)) {}

SetDisplayRequest::SetDisplayRequest(std::string device, std::string contents,
                                     unsigned long offset, std::string display)
    : m_device(std::move(device)),
      m_contents(std::move(contents)),
      m_hasOffset(true),
      m_offset(offset),
      m_display(std::move(display)) {}

void SetDisplayRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::SetDisplayDocument_SetDisplay request;
        request.setContentsOfDisplay(m_contents).setDevice(detail::Device(m_device));
        if (m_hasOffset) {
            request.setOffset(m_offset);
        }
        request.setDisplay(m_display);
        ed5::SetDisplayDocument document;
        document.setSetDisplay(request);
        return document;
    });
}

bool SetDisplayRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "SetDisplayResponse");
}

KDParticipantReasonCode SetDisplayRequest::Response::ToKDPRC(const std::string& text) {
    return detail::ReadKDPRC("ToKDPRC", text, "SetDisplayResponse",
                             KDPRC_Err_ModifyVideoLayoutFailed);
}

KDConferenceControlReasonCode SetDisplayRequest::Response::ToKDCCLRC(const std::string& text) {
    return detail::ReadKDCCLRC("ToKDCCLRC", text, "SetDisplayResponse");
}

GetDisplayRequest::GetDisplayRequest(std::string device) : m_device(std::move(device)) {}

void GetDisplayRequest::Build() {
    detail::BuildWith(m_text, [this] {
        ed5::GetDisplayDocument_GetDisplay request;
        request.setDevice(detail::Device(m_device)).setDisplay("COMPACT_MODE");
        ed5::GetDisplayDocument document;
        document.setGetDisplay(request);
        return document;
    });
}

bool GetDisplayRequest::Response::Is(const std::string& text) {
    return detail::RootIs(text, "GetDisplayResponse");
}

KDConferenceControlReasonCode GetDisplayRequest::Response::ToKDCCLRC(const std::string& text) {
    return detail::ReadKDCCLRC("ToKDCCLRC", text, "GetDisplayResponse");
}

KDConferenceControlReasonCode GetDisplayRequest::Response::GetDisplayList(
    const std::string& text, std::vector<std::string>& list) {
    try {
        const detail::Answer answer(text);
        if (detail::IsError(answer)) {
            return detail::ErrorToKDCCLRC(answer);
        }
        if (!answer.RootIs("GetDisplayResponse")) {
            return KDCCLRC_Err_UnexpectedResponse;
        }
        list.clear();
        const ed5::DisplayList displays =
            ed5::GetDisplayResponseDocument_GetDisplayResponse(answer.Root()).getDisplayList();
        if (!displays.hasContents()) {
            return KDCCLRC_Success;
        }
        const std::vector<ed5::DisplayListItem> items = displays.getDisplayListItemArray();
        if (items.size() == 1 && items.front().getLogicalColumns() == 0) {
            // One item lists every layout, separated by commas.
            std::istringstream names(items.front().getDisplayID());
            for (std::string name; std::getline(names, name, ',');) {
                list.push_back(name);
            }
        } else {
            for (const ed5::DisplayListItem& item : items) {
                list.push_back(item.getDisplayID());
            }
        }
        return KDCCLRC_Success;
    } catch (const xmlbeansxx::BeansException& e) {
        detail::Log().Error("%s: Failed to deserialize: %s", "GetDisplayList", e.what());
        return KDCCLRC_Err;
    }
}

}  // namespace conference::csta::requests
