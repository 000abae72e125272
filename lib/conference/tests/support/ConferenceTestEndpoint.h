#pragma once

// The least concrete endpoint as the conference model sees it: a
// TestEndpoint with the real CSTA-session collection that also answers as
// the desktop endpoint does, with the two conference collections a test
// makes and installs. Used on the test's thread.

#include <memory>
#include <string>
#include <vector>

#include "CstaTestEndpointParts.h"
#include "TestEndpoint.h"
#include "conference/IConferenceEndpoint.h"

namespace conference::test {

using ConferenceTestParts = endpoint::test::CstaTestEndpointParts;

class ConferenceTestEndpoint : public endpoint::test::TestEndpoint,
                               public conference::IConferenceEndpoint {
public:
    ConferenceTestEndpoint(const std::string& name, const zor::base::SettingsIO& settings,
                           std::shared_ptr<endpoint::EndpointBaseParts> parts)
        : TestEndpoint(name, settings, std::move(parts)) {}

    std::shared_ptr<Conferences> conferences;
    std::shared_ptr<ConferenceServices> services;

    EndpointBase& GetEndpointBase() override { return *this; }
    const EndpointBase& GetEndpointBase() const override { return *this; }
    std::shared_ptr<Conferences> GetConferenceCollection() const override { return conferences; }
    std::shared_ptr<ConferenceServices> GetConferenceServices() const override { return services; }
    // Only the conference collection's answer: no call of these tests is
    // unrelated to a conference.
    bool HasActiveConf(const Conference* conference) const override;
};

}  // namespace conference::test
