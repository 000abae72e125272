#pragma once

// The Lync flavour's conference information records, read from a focus's
// conference-info document.

#include <memory>
#include <string>

#include "conference/ConferenceInfoFactory.h"

namespace conference::lync {

class ConferenceInfoFactory : public conference::ConferenceInfoFactory {
public:
    ConferenceInfoFactory() = default;
    ~ConferenceInfoFactory() override = default;

    // The record of `document`; null when it cannot be read.
    std::shared_ptr<ConferenceInfo> NewInstance(const std::string& document) override;
    // A new empty record.
    std::shared_ptr<ConferenceInfo> NewInstance() override;
};

}  // namespace conference::lync
