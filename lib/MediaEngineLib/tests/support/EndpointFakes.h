/*
 * Stands in for the endpoint with plain public fields: a test sets a field and the matching getter
 * returns its current value on the next call. Traffic the other way is limited to hardware state
 * reports, which pile up in a list for the test to inspect. Nothing here locks, so fields should
 * be changed and read on the thread that runs the code under test.
 */
#pragma once

// A fake endpoint for the media session control: records the state reports
// and answers the policy and identity questions with plain fields.

#include <memory>
#include <string>
#include <vector>

#include "endpoint/IEndpointBase.h"
#include "zor/medialib/StreamSupportPolicy.h"

namespace zor::mediaengine::test {

class FakeEndpointBase : public endpoint::IEndpointBase {
public:
    // Appends without dropping repeats, so the same state reported twice gives two entries, and
    // the order is the order of the reports.
    void OnNewHardwareState(HardwareHandler::State state) override { states.push_back(state); }
    // Hands out a reference to the field itself, so a later change to `policy` shows through
    // references already taken, and they must not outlive this fake.
    const zor::medialib::StreamSupportPolicy& GetStreamSupportPolicy() const override {
        return policy;
    }
    bool getFavorPrimaryVideo() const override { return favorPrimaryVideo; }
    std::string GetIPAddress() const override { return ipAddress; }
    std::string GetRegistrationAor() const override { return aor; }
    std::string GetLocalDisplayName() const override { return displayName; }

    std::vector<HardwareHandler::State> states;
    zor::medialib::StreamSupportPolicy policy{};
    bool favorPrimaryVideo = false;
    std::string ipAddress = "127.0.0.1";
    std::string aor;
    std::string displayName;

    std::string GetContactUrl() const override { return contactUrl; }
    zor::net::inet_address GetIPv4Address() const override { return ipv4; }
    zor::net::inet_address GetIPv6Address() const override { return ipv6; }
    std::string contactUrl = "sip:test@127.0.0.1";
    zor::net::inet_address ipv4 = zor::net::inet_address::from_string("127.0.0.1");
    zor::net::inet_address ipv6 = zor::net::inet_address::v6_any(0);
    std::shared_ptr<endpoint::IMediaControls> GetMediaControls() const override {
        return mediaControls;
    }
    int GetMediaEngineMode() const override { return engineMode; }
    std::shared_ptr<endpoint::TextHistorySettings> GetTextHistorySettings() const override {
        return textHistorySettings;
    }
    std::shared_ptr<endpoint::TextHistorySettings> textHistorySettings;
    // Shared ownership: the controls stay alive as long as this holds them. MediaControlsFixture
    // therefore resets it before it destroys the handler the controls were built over.
    std::shared_ptr<endpoint::IMediaControls> mediaControls;
    int engineMode = 0;

    HardwareHandler* GetHardwareHandler() const override { return hardwareHandler; }
    // Not owned: whoever sets it must keep the handler alive while the endpoint can still be asked
    // for it.
    HardwareHandler* hardwareHandler = nullptr;
};

}  // namespace zor::mediaengine::test
