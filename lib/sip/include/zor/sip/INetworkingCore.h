#pragma once

// What the registration reads and writes of the endpoint's networking core.

#include <optional>
#include <string>

#include "zor/sip/SipValues.h"

namespace zor::sip {

class INetworkingCore {
public:
    enum State : int { ACTIVE = 0, DOWN = 1 };
    enum ProxyMode : int { NO_PROXY = 0, CONFIGURED_PROXY = 1, DISCOVERED_PROXY = 2 };

    virtual ~INetworkingCore() = default;

    virtual int GetState() const = 0;
    // Networking runs on the loopback interface, the only one up: it
    // reaches loopback addresses alone.
    virtual bool IsLoopbackOnly() const = 0;
    // The networking reason code of the last state change.
    virtual int GetReasonCode() const = 0;
    virtual int GetSIPProxyMode() const = 0;
    virtual std::string GetSIPProxy() const = 0;
    virtual std::string GetAlternativeSIPProxy() const = 0;
    virtual std::string GetSIPProxyUser() const = 0;
    virtual std::string GetSIPProxyPassword() const = 0;
    virtual bool GetEnableBestEffortOutgoingTLS() const = 0;
    // 0 standard, 1 Lync server.
    virtual int GetSIPCompatibilityMode() const = 0;
    virtual std::string GetSIPUserAgent() const = 0;
    // Applies the User-Agent to later requests and stores it; false when
    // storing fails.
    virtual bool SetSIPUserAgent(const std::optional<std::string>& userAgent) = 0;
    // The transport and proxy in use; empty values clear them.
    virtual void SetSipProxyTransport(const SipTransportType& transport) = 0;
    virtual void SetCurrentSIPProxy(const std::string& proxy) = 0;
    virtual std::string GetCurrentSIPProxy() const = 0;
};

}  // namespace zor::sip
