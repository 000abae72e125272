// baresip as "bob" on a private PulseAudio daemon: the far end of a call for
// a test that has entered its own network namespace with the veth pair
// (VELMORA_NET_ISOLATED(.veth = true)), whatever places or takes the call on
// our side (an engine, the whole application, the program). Bounded in
// time; gone with the object.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace orvo::test {

class BaresipCallPeer {
public:
    static constexpr std::chrono::milliseconds kWait{30000};

    // `mediaAddress`: the address baresip's SDP names (empty: its default).
    explicit BaresipCallPeer(int seconds = 120, std::string mediaAddress = {});
    BaresipCallPeer(const BaresipCallPeer&) = delete;
    BaresipCallPeer& operator=(const BaresipCallPeer&) = delete;

    // Success once the daemon and baresip run; their logs otherwise.
    ::testing::AssertionResult ready() const;

    zor::sip::test::BaresipPeer& bob() { return *bob_; }
    // baresip's address, which our side dials.
    std::string uri() const { return bob_->Uri(); }
    // Our engine's address in the namespace (its own interface, port 5060),
    // which baresip dials.
    static std::string engineUri();
    // Another baresip as `user`, kept as long as this.
    std::unique_ptr<zor::sip::test::BaresipPeer> another(const std::string& user) const;

    // The next event of `type` not taken before, within `limit`; a failure
    // names the events seen and holds baresip's log.
    ::testing::AssertionResult event(const std::string& type,
                                     std::chrono::milliseconds limit = kWait);
    // Our call rings here, baresip answers and the call is up.
    ::testing::AssertionResult answer(std::chrono::milliseconds limit = kWait);
    // How many events of `type` came so far.
    long count(const std::string& type) const;
    // The INVITEs baresip received so far (retransmissions included).
    std::vector<zor::sip::test::BaresipSipMessage> invitesReceived() const;

    std::string log() const { return bob_->Log(); }

private:
    zor::test::TempDir dir_;
    int seconds_;
    zor::platform::test::PulseAudioServer pulse_;
    std::unique_ptr<zor::sip::test::BaresipPeer> bob_;
};

}  // namespace orvo::test
