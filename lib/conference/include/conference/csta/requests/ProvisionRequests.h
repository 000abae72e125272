#pragma once

// The requests that set a CSTA conference up and watch it: system status,
// features, the conference's connection and the event monitor.
#include <string>

#include "conference/csta/requests/CSTARequest.h"
#include "conference/csta/responses/SupportedFeatures.h"

namespace conference::csta::requests {

// "RequestSystemStatus".
class SystemStatusRequest : public CSTARequest {
public:
    void Build() override;

    struct Response {
        // True for a well-formed "RequestSystemStatusResponse".
        static bool Is(const std::string& text);
        // By "systemStatus": 0 for enabled, normal and overloadRelieved, the
        // status's code otherwise; 19 without the answer, 1 when unreadable.
        static KDConferenceConnectionReasonCode ToKDCCRC(const std::string& text);
        // The same with 15 and 8.
        static KDNewConferenceAllowedReasonCode ToKDNCARC(const std::string& text);
    };
};

// "GetCSTAFeatures".
class CSTAFeaturesRequest : public CSTARequest {
public:
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        // Fills features from "supportedServices": 0, 19 without the answer,
        // 1 when unreadable (features then as far as they were read).
        static KDConferenceConnectionReasonCode GetSupportedFeatures(
            const std::string& text, responses::SupportedFeatures& features);
    };
};

// "MakeConnection": opens the conference from the conference service.
class MakeConnectionRequest : public CSTARequest {
public:
    MakeConnectionRequest(std::string initiatingDevice, std::string initiator,
                          unsigned long maxDevices);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        // The focus URI ("deviceID" of "initiatingDevice"), written only on 0.
        static KDConferenceConnectionReasonCode GetFocusURI(const std::string& text,
                                                            std::string& uri);
    };

private:
    std::string m_initiatingDevice;
    std::string m_initiator;
    unsigned long m_maxDevices;
};

// "MonitorStart" on the conference.
class MonitorStartRequest : public CSTARequest {
public:
    explicit MonitorStartRequest(std::string device);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        // "monitorCrossRefID", written only on 0.
        static KDConferenceConnectionReasonCode GetMonitorCrossRefID(const std::string& text,
                                                                     std::string& id);
    };

private:
    std::string m_device;
};

// "MonitorStop".
class MonitorStopRequest : public CSTARequest {
public:
    explicit MonitorStopRequest(std::string monitorCrossRefId);
    void Build() override;

    struct Response {
        static bool Is(const std::string& text);
        static KDConferenceConnectionReasonCode ToKDCCRC(const std::string& text);
    };

private:
    std::string m_monitorCrossRefId;
};

}  // namespace conference::csta::requests
