#pragma once

namespace zor::log {
class Category;
}

namespace conference {

// The part every public conference event shares: the log category
// "conference.events". Each event writes its trace line, when it has one and
// trace is on, then calls the handler; whatever the handler throws is caught
// and written as the event's error line by Failed(), and the raise goes on
// with the next handler.
class PublicEvent {
public:
    zor::log::Category& Log() const { return m_log; }

protected:
    PublicEvent();

private:
    zor::log::Category& m_log;
};

}  // namespace conference
