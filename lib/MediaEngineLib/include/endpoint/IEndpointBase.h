#pragma once

// What the media session control uses of the endpoint: state reports, the
// stream-support policy of an empty session, the networking preferences and
// addresses and the local identity. The endpoint base implements it; tests
// use fakes.

#include <memory>
#include <string>

#include "MediaEngineLib/HardwareHandler.h"
#include "zor/net/inet_address.h"

namespace zor::medialib {
struct StreamSupportPolicy;
}

namespace endpoint {

class IMediaControls;
class TextHistorySettings;

class IEndpointBase {
public:
    IEndpointBase() = default;
    IEndpointBase(const IEndpointBase&) = delete;
    IEndpointBase& operator=(const IEndpointBase&) = delete;
    virtual ~IEndpointBase() = default;

    // Every state change of the handler, and the unchanged state when a call
    // unbinds outside the media states (the handler is free again).
    virtual void OnNewHardwareState(HardwareHandler::State state) = 0;
    // Which streams a session of this endpoint may carry.
    virtual const zor::medialib::StreamSupportPolicy& GetStreamSupportPolicy() const = 0;
    // The networking settings favour the main video over the presentation;
    // false without networking settings.
    virtual bool getFavorPrimaryVideo() const = 0;
    // The local IP address the media stack uses.
    virtual std::string GetIPAddress() const = 0;
    // The address of record of the endpoint's registration, empty without one.
    virtual std::string GetRegistrationAor() const = 0;
    // The local display name, also used in the local SIP address.
    virtual std::string GetLocalDisplayName() const = 0;
    // The contact URL of the endpoint's networking (RTCP names without a registration).
    virtual std::string GetContactUrl() const = 0;
    // The networking core's local IPv4 and IPv6 addresses (port 0), for the media ports.
    virtual zor::net::inet_address GetIPv4Address() const = 0;
    virtual zor::net::inet_address GetIPv6Address() const = 0;
    // The media controls of the desktop endpoint; none for other endpoints.
    virtual std::shared_ptr<IMediaControls> GetMediaControls() const { return nullptr; }
    // The desktop endpoint's transcript settings; none for other endpoints.
    virtual std::shared_ptr<TextHistorySettings> GetTextHistorySettings() const { return nullptr; }
    // The engine's media mode copied in at creation; 1 is the fallback mode.
    virtual int GetMediaEngineMode() const { return 0; }
    // The endpoint's hardware handler (the one given by SetHardwareHandler),
    // or none.
    virtual HardwareHandler* GetHardwareHandler() const = 0;
};

}  // namespace endpoint
