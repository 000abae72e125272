#pragma once

// The conference service of the CSTA flavour: one per conference-engine URI,
// driven with ECMA-323 requests. Made only by the CSTA service factory. Its
// factories and operation managers are empty until the flavour provides them.

#include <memory>
#include <string>

#include "conference/ConferenceService.h"

namespace zor::log {
class Category;
}

namespace conference {

class CSTAConferenceService : public ConferenceService {
public:
    class Factory {
    public:
        static std::shared_ptr<ConferenceService> NewInstance(IConferenceEndpoint* endpoint,
                                                              const std::string& uri);
    };

    CSTAConferenceService(IConferenceEndpoint* endpoint, const std::string& uri);
    ~CSTAConferenceService() override;

    std::shared_ptr<ConferenceFactory> GetConferenceFactory() const override { return nullptr; }
    std::shared_ptr<ConferenceInfoFactory> GetConferenceInfoFactory() const override {
        return nullptr;
    }
    std::shared_ptr<participant::OperationFactory> GetParticipantOperationFactory() const override {
        return nullptr;
    }
    std::shared_ptr<participants::OperationFactory> GetParticipantsOperationFactory()
        const override {
        return nullptr;
    }
    std::shared_ptr<participant::OperationManager> NewParticipantOperationManager() const override {
        return nullptr;
    }
    std::shared_ptr<participants::OperationManager> NewParticipantsOperationManager()
        const override {
        return nullptr;
    }
    std::shared_ptr<ConferenceControlOperationFactory> GetConferenceControlOperationFactory()
        const override {
        return nullptr;
    }
    std::shared_ptr<ConferenceControlOperationManager> NewConferenceControlOperationManager()
        const override {
        return nullptr;
    }

private:
    zor::log::Category& m_log;
};

}  // namespace conference
