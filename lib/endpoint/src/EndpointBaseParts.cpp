/*
 * Creates the concrete call and CSTA session objects for an endpoint and hands them back as shared
 * pointers to their base types.
 */
#include "endpoint/EndpointBaseParts.h"

#include "endpoint/Calls.h"
#include "endpoint/EndpointCSTASessions.h"

namespace endpoint {

std::shared_ptr<EndpointBaseCalls> EndpointBaseParts::MakeCalls(EndpointBase& endpoint) {
    return std::make_shared<Calls>(&endpoint);
}

std::shared_ptr<EndpointBaseCSTASessions> EndpointBaseParts::MakeCSTASessions(
    EndpointBase& endpoint, const zor::base::SettingsIO& store) {
    return std::make_shared<EndpointCSTASessions>(&endpoint, store);
}

}  // namespace endpoint
