#pragma once

// The test endpoint's parts with the real CSTA session collection, for the
// tests that drive CSTA sessions.

#include <memory>

#include "TestEndpoint.h"
#include "endpoint/EndpointCSTASessions.h"

namespace endpoint::test {

class CstaTestEndpointParts : public TestEndpointParts {
public:
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase& endpoint, const zor::base::SettingsIO& store) override {
        cstaSessions = std::make_shared<EndpointCSTASessions>(&endpoint, store);
        return cstaSessions;
    }
    std::shared_ptr<EndpointCSTASessions> cstaSessions;
};

}  // namespace endpoint::test
