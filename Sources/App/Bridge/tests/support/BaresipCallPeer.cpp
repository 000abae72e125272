#include "BaresipCallPeer.h"

#include <algorithm>

namespace orvo::test {

namespace {

zor::sip::test::BaresipOptions optionsFor(const zor::test::TempDir& dir, const std::string& user,
                                          int seconds, const std::string& mediaAddress = {}) {
    zor::sip::test::BaresipOptions options;
    options.directory = dir.MakeDirectory("baresip-" + user);
    options.user = user;
    options.seconds = seconds;
    options.mediaAddress = mediaAddress;
    return options;
}

}  // namespace

BaresipCallPeer::BaresipCallPeer(int seconds, std::string mediaAddress)
    : seconds_(seconds),
      bob_(std::make_unique<zor::sip::test::BaresipPeer>(
          optionsFor(dir_, "bob", seconds, mediaAddress))) {}

::testing::AssertionResult BaresipCallPeer::ready() const {
    if (pulse_.Server().empty()) {
        return ::testing::AssertionFailure() << "PulseAudio: " << pulse_.Log();
    }
    if (!bob_->Ready()) {
        return ::testing::AssertionFailure() << "baresip: " << bob_->Log();
    }
    return ::testing::AssertionSuccess();
}

std::string BaresipCallPeer::engineUri() {
    return std::string("sip:alice@") + zor::net::test::IsolatedVeth::kAddress + ":5060";
}

std::unique_ptr<zor::sip::test::BaresipPeer> BaresipCallPeer::another(
    const std::string& user) const {
    return std::make_unique<zor::sip::test::BaresipPeer>(optionsFor(dir_, user, seconds_));
}

::testing::AssertionResult BaresipCallPeer::event(const std::string& type,
                                                  std::chrono::milliseconds limit) {
    if (bob_->WaitEvent(type, limit).type == type) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no " << type << " at baresip, only "
                                         << ::testing::PrintToString(bob_->EventTypes()) << "\n"
                                         << bob_->Log();
}

::testing::AssertionResult BaresipCallPeer::answer(std::chrono::milliseconds limit) {
    if (auto rang = event("CALL_INCOMING", limit); !rang) {
        return rang;
    }
    if (!bob_->Accept().ok) {
        return ::testing::AssertionFailure() << "baresip did not accept\n" << bob_->Log();
    }
    return event("CALL_ESTABLISHED", limit);
}

long BaresipCallPeer::count(const std::string& type) const {
    const auto types = bob_->EventTypes();
    return std::count(types.begin(), types.end(), type);
}

std::vector<zor::sip::test::BaresipSipMessage> BaresipCallPeer::invitesReceived() const {
    const std::string here = ":" + std::to_string(bob_->SipPort());
    std::vector<zor::sip::test::BaresipSipMessage> found;
    for (auto& message : bob_->Messages()) {
        if (message.StartsWith("INVITE ") && message.destination.size() > here.size() &&
            message.destination.compare(message.destination.size() - here.size(), here.size(),
                                        here) == 0) {
            found.push_back(std::move(message));
        }
    }
    return found;
}

}  // namespace orvo::test
