/*
 * Gives dialogs stable letters for the event log and creates the calls and INVITE clients that the
 * tests drive.
 */
#include "RecordingCall.h"

namespace zor::sip::test {

std::shared_ptr<Call::InviteClient> RecordingCall::StartInvite() {
    auto client = std::make_shared<InviteClient>(this);
    // Set before Start, so a hook that runs during Start already finds this client as the current
    // one.
    currentClient = client;
    client->Start();
    return client;
}

// Dialogs are told apart by address alone and never dereferenced, so one already destroyed can
// still be named. The third distinct pointer gets 'A' + 2, "C".
std::string RecordingCall::Name(const Dialog* dialog) {
    if (dialog == nullptr) {
        return "?";
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == dialog) {
            return std::string(1, static_cast<char>('A' + i));
        }
    }
    seen.push_back(dialog);
    return std::string(1, static_cast<char>('A' + seen.size() - 1));
}

std::vector<std::string> RecordingCall::Take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
}

std::shared_ptr<SipInviteRequestAcceptor> CallMakingInviteService::CreateInviteRequestAcceptor(
    const Hop&, const std::shared_ptr<SipRequest>&) {
    // Replaces the call of the previous INVITE, which is destroyed here; pointers to it end with
    // this line.
    call = std::make_unique<RecordingCall>(*this, m_endpoint, SIP_STANDARD);
    return call->getInviteRequestAcceptorPtr();
}

}  // namespace zor::sip::test
