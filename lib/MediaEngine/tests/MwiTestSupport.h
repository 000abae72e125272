/*
 * Lets tests set what a mailbox sees of its endpoint and read back, in order, the events it raises
 * through that endpoint's source.
 */
#pragma once

// An endpoint for a mailbox under test (an event source and a settable
// registration state) and a handler that records the mailbox events.

#include <optional>
#include <string>
#include <vector>

#include "MWI/MailboxEndpoint.h"
#include "conference/GlobalEndpointEventHandler.h"

namespace MWI::test {

class FakeMailboxEndpoint final : public IMailboxEndpoint {
public:
    events::GenericEventsSource& GetEventsSource() override { return source; }
    std::optional<zor::sip::KDSIPRegistrationState> GetSIPRegistrationState() const override {
        return registration;
    }

    events::GenericEventsSource source;
    // Empty until a test sets it, which stands for an endpoint with no registration state to give.
    std::optional<zor::sip::KDSIPRegistrationState> registration;
};

struct Update {
    KDMessageType type;
    bool waiting;
    MessagesSummary counts;
};

class RecordingHandler : public GlobalEndpointEventHandler {
public:
    void OnMailboxStateChanged(KDMailboxState state, KDMailboxStateReason reason) override {
        states.emplace_back(state, reason);
    }
    void OnMailboxUpdate(KDMessageType type, bool waiting,
                         const std::shared_ptr<MessagesSummary>& summary) override {
        // Copies the counts, because the mailbox goes on changing the shared summary; a null one
        // is recorded as empty counts.
        updates.push_back(Update{type, waiting, summary ? *summary : MessagesSummary()});
        // Kept as a pointer so that tests can check it is the mailbox's own object.
        lastSummary = summary;
    }
    void OnMailboxServerChanged(const std::string& uri) override { servers.push_back(uri); }

    std::vector<std::pair<KDMailboxState, KDMailboxStateReason>> states;
    std::vector<Update> updates;
    std::vector<std::string> servers;
    std::shared_ptr<MessagesSummary> lastSummary;
};

}  // namespace MWI::test
