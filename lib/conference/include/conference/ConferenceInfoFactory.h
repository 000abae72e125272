#pragma once

// The base of the flavour factories of conference information records.

#include <memory>
#include <string>

namespace conference {

class ConferenceInfo;

class ConferenceInfoFactory {
public:
    virtual ~ConferenceInfoFactory() = default;

    // A record for the conference at `uri`.
    virtual std::shared_ptr<ConferenceInfo> NewInstance(const std::string& uri) = 0;
    virtual std::shared_ptr<ConferenceInfo> NewInstance() = 0;

protected:
    ConferenceInfoFactory() = default;
};

}  // namespace conference
