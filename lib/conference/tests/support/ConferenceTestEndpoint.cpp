#include "ConferenceTestEndpoint.h"

#include "conference/Conferences.h"

namespace conference::test {

bool ConferenceTestEndpoint::HasActiveConf(const Conference* conference) const {
    return conferences != nullptr && conferences->HasActiveConf(conference);
}

}  // namespace conference::test
