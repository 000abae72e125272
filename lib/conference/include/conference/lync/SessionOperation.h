#pragma once

// What the Lync operations on the conference's user session share: the
// conference-event source they raise their completion on, the relay of the
// session's protocol events, and the session they registered on. Used on
// the engine's default dispatcher only.

#include <memory>
#include <string>

#include "conference/ConferenceStateEventHandler.h"
#include "conference/fsm/lync/ProtoEventRelay.h"
#include "zor/base/EventSource.h"
#include "zor/msproto/ProtoEventHandler.h"

namespace conference::fsm::lync {
class ConferenceStateContext;
}

namespace conference::lync {

class UserSession;

class SessionOperation : public ::events::GenericEventsSource::EventsHandlerAdapter<
                             conference::internal::events::ConferenceStateEventHandler*>,
                         public zor::msproto::ProtoEventHandlerDefaultImpl {
public:
    using Events = ::events::GenericEventsSource::EventsHandlerAdapter<
        conference::internal::events::ConferenceStateEventHandler*>;

    SessionOperation();
    // Leaves the session it is still registered on.
    ~SessionOperation() override;

    // What the operation registers on the session: a relay of the session's
    // events to this operation. The session's release of it lets go of the
    // registration only; the operation's own Release stays the operation's.
    zor::msproto::ProtoEventHandler* SessionHandler() { return &m_relay; }

protected:
    // Registers on the context's user session; null without one.
    std::shared_ptr<UserSession> RegisterOn(fsm::lync::ConferenceStateContext* context);
    // Leaves the session registered on, even when the context has let it go
    // since.
    void LeaveSession();
    // Lets every conference-event handler go.
    void RemoveAllEventHandlers();

private:
    ::events::GenericEventsSource m_events;
    std::weak_ptr<UserSession> m_session;
    fsm::lync::ProtoEventRelay m_relay{*this};
};

}  // namespace conference::lync
