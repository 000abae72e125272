#pragma once

// The test endpoint with the real CSTA session collection, for the tests
// that drive CSTA sessions against a conference engine.

#include <memory>

#include "TestEndpoint.h"
#include "endpoint/EndpointCSTASessions.h"

namespace conference::test {

class CstaEndpointParts : public endpoint::test::TestEndpointParts {
public:
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase& endpoint, const zor::base::SettingsIO& store) override {
        cstaSessions = std::make_shared<EndpointCSTASessions>(&endpoint, store);
        return cstaSessions;
    }
    std::shared_ptr<EndpointCSTASessions> cstaSessions;
};

}  // namespace conference::test
