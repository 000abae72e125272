#pragma once

// The SIP core in Lync mode on UDP against SIPp on loopback: SIPp plays the
// UC server, a focus or an invitee on a port of its own, as the outbound
// proxy or the remote party of what the test makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FakeEndpointInfo.h"
#include "SimulatedClock.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "UcSippScenarios.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipURL.h"

namespace zor::msproto::test {

// SIPp's <recv> of a UC SUBSCRIBE with Expires 0: it fails the call unless
// the request carries Event `event`, the three Supported in this order,
// Proxy-Require, Accept and Content-Type `type` and a body matching `body`
// (regular expressions; `body` XML-escaped).
inline std::string UcSubscribeChecks(const std::string& event, const std::string& type,
                                     const std::string& body) {
    return R"(  <recv request="SUBSCRIBE">
    <action>
      <ereg regexp="Event: )" + event + R"([[:space:]]" search_in="msg" check_it="true" assign_to="event"/>
      <ereg regexp="Supported: com\.microsoft\.autoextend[[:space:]]+Supported: ms-benotify[[:space:]]+Supported: ms-piggyback-first-notify[[:space:]]" search_in="msg" check_it="true" assign_to="supported"/>
      <ereg regexp="Proxy-Require: ms-benotify[[:space:]]" search_in="msg" check_it="true" assign_to="require"/>
      <ereg regexp="Accept: )" + type + R"([[:space:]]" search_in="msg" check_it="true" assign_to="accept"/>
      <ereg regexp="Expires: 0[[:space:]]" search_in="msg" check_it="true" assign_to="expires"/>
      <ereg regexp=")" + type + R"(" search_in="hdr" header="Content-Type:" check_it="true" assign_to="type"/>
      <ereg regexp=")" + body + R"(" search_in="body" check_it="true" assign_to="body"/>
    </action>
  </recv>
  <Reference variables="event,supported,require,accept,expires,type,body"/>
)";
}

class UcPeerFixture : public zor::sip::test::SipCorePeerFixture {
protected:
    // Server() starts SIPp as `role` with `checks` first.
    explicit UcPeerFixture(std::string role = "peer", std::string checks = "")
        : m_role(std::move(role)), m_checks(std::move(checks)) {}

    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        m_endpoint.mode = zor::sip::KDCM_LyncServer;
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        options.address = "0.0.0.0";
        ASSERT_TRUE(StartCore(options));
    }
    void TearDown() override {
        OnLoop([&] { Release(); });
        SipCorePeerFixture::TearDown();
    }
    // On the loop before the core goes: lets go of what the test made.
    virtual void Release() {}

    // SIPp on a new free port (m_peerPort) running `body` as the scenario
    // `role` for `calls` calls, written to <name>.xml, its trace in
    // Trace(name).
    std::unique_ptr<zor::sip::test::SippPeer> Peer(const std::string& name, const std::string& role,
                                                   const std::string& body, int calls = 1) {
        m_peerPort = zor::sip::test::FreeSipPort();
        EXPECT_NE(m_peerPort, 0);
        const std::string path = m_dir.Path(name + ".xml");
        zor::test::WriteWholeFile(path, zor::sip::test::SippScenario(body, role));
        return zor::sip::test::StartSippFile(path, m_peerPort, Trace(name), 60, calls);
    }
    // Peer() with the checks and then `rest`.
    std::unique_ptr<zor::sip::test::SippPeer> Server(const std::string& name,
                                                     const std::string& rest) {
        return Peer(name, m_role, m_checks + rest);
    }
    std::string Trace(const std::string& name) const { return m_dir.Path(name + ".log"); }

    // The peer as outbound proxy; on the loop.
    SipURL PeerProxy() const {
        SipURL proxy;
        EXPECT_TRUE(proxy.FromString("sip:127.0.0.1:" + std::to_string(m_peerPort)));
        return proxy;
    }
    static SipAddress Address(const std::string& text) {
        return zor::sip::SipAddressParser(text).GetAddress();
    }
    // <sip:alice@127.0.0.1:<our port>>
    SipAddress OurAddress() const { return Address("<sip:alice@" + Me() + ">"); }
    SipContact OurContact() const { return SipContact(OurAddress()); }

    // Moves `clock` on by `step` until `total` has passed, letting the loop
    // run after each step.
    void RunClock(zor::base::test::SimulatedClock& clock, std::chrono::milliseconds total,
                  std::chrono::milliseconds step = std::chrono::milliseconds(500)) {
        for (std::chrono::milliseconds done{0}; done < total; done += step) {
            clock.Advance(step);
            OnLoop([] {});
        }
    }

    // A peer that never answers the request `start` sends (its request line
    // beginning with `line`): nothing is raised for 31 s of the test clock,
    // and when the transaction gives up at 64 * T1 `events` reads `raised`.
    void ExpectTransactionTimeOut(const std::string& line, const std::function<void()>& start,
                                  const std::function<std::vector<std::string>()>& events,
                                  const std::vector<std::string>& raised) {
        zor::base::test::SimulatedClock clock;
        auto peer = Server("silence", "  <pause milliseconds=\"3000\"/>\n");
        start();
        // The request is out before the time runs.
        ASSERT_TRUE(PeerReceived("silence", line));
        RunClock(clock, std::chrono::seconds(31));
        EXPECT_TRUE(events().empty());
        RunClock(clock, std::chrono::milliseconds(1500));
        EXPECT_EQ(events(), raised);
        EXPECT_EQ(peer->Wait(std::chrono::seconds(20)), 0) << peer->Failure();
    }

    // Until trace `name` holds a request line starting with `start`.
    bool PeerReceived(const std::string& name, const std::string& start) {
        return WaitFor(
            [&] { return zor::test::ReadWholeFile(Trace(name)).find(start) != std::string::npos; });
    }

    // The text of the first `method` request SIPp received in trace `name`;
    // a failure and "" when there is none.
    std::string ReceivedRequest(const std::string& name, const std::string& method) {
        const auto trace = zor::sip::test::ReadSippTrace(Trace(name));
        const auto request = std::find_if(trace.begin(), trace.end(), [&](const auto& e) {
            return e.received && e.startLine.rfind(method + " ", 0) == 0;
        });
        if (request == trace.end()) {
            ADD_FAILURE() << "SIPp received no " << method << " in " << name;
            return "";
        }
        return request->text;
    }

    // The header lines of `message` starting with one of `names`, in order.
    static std::vector<std::string> HeaderLines(const std::string& message,
                                                std::initializer_list<const char*> names) {
        std::vector<std::string> lines;
        std::istringstream text(message);
        for (std::string line; std::getline(text, line) && !line.empty() && line != "\r";) {
            if (line.back() == '\r') {
                line.pop_back();
            }
            for (const char* name : names) {
                if (line.rfind(name, 0) == 0) {
                    lines.push_back(line);
                }
            }
        }
        return lines;
    }

    // Until `event` is among `events` (read on the loop); on time-out a
    // failure naming the events and trace `name`.
    bool SawEvent(const std::vector<std::string>& events, const std::string& event,
                  const std::string& name) {
        const bool seen =
            WaitFor([&] { return std::find(events.begin(), events.end(), event) != events.end(); },
                    std::chrono::seconds(20));
        if (!seen) {
            ADD_FAILURE() << "no \"" << event << "\" in "
                          << ::testing::PrintToString(OnLoop([&] { return events; })) << "\n"
                          << zor::test::ReadWholeFile(Trace(name));
        }
        return seen;
    }

    zor::sip::test::FakeEndpointInfo m_endpoint;
    std::uint16_t m_peerPort = 0;

private:
    std::string m_role;
    std::string m_checks;
};

}  // namespace zor::msproto::test
