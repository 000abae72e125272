#pragma once

// The CSTA flavour's conference information records: empty ones, filled
// later from the engine's events.

#include <memory>
#include <string>

#include "conference/ConferenceInfoFactory.h"

namespace conference::csta {

class ConferenceInfoFactory : public conference::ConferenceInfoFactory {
public:
    ConferenceInfoFactory() = default;
    ~ConferenceInfoFactory() override = default;

    // A new empty record; the URI is not used.
    std::shared_ptr<ConferenceInfo> NewInstance(const std::string& uri) override;
    std::shared_ptr<ConferenceInfo> NewInstance() override;
};

}  // namespace conference::csta
