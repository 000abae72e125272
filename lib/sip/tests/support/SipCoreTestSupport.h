#pragma once

// Shared by the hop and core tests: requests from text, and doubles of the
// objects the core routes to.

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/Hop.h"
#include "zor/sip/SipCoreHandler.h"

namespace zor::sip::test {

// A request from alice to bob; "TOTAG" in `extraHeaders` gives the To a tag
// instead.
std::string Request(const std::string& method, const std::string& uri,
                    const std::string& extraHeaders = "",
                    const std::string& via =
                        "Via: SIP/2.0/UDP client.example.com:5070;branch=z9hG4bK776asdhds\r\n");

// Records the calls of the core and its shutdown.
struct HandlerLog {
    std::vector<std::string> events;
};

class FakeRequestHandler : public SipRequestHandler {
public:
    FakeRequestHandler(HandlerLog* log, std::string name, bool accept, Hop hop = Hop())
        : m_log(log), m_name(std::move(name)), m_accept(accept), m_hop(std::move(hop)) {}
    ~FakeRequestHandler() override;
    Hop getHop() const override { return m_hop; }
    void setHop(const Hop& hop) override { m_hop = hop; }
    bool MatchRequest(const std::shared_ptr<SipRequest>& /*request*/) override { return m_accept; }
    void OnRequest(const Hop& /*hop*/, const std::shared_ptr<SipRequest>& request) override;

    std::vector<std::shared_ptr<SipRequest>> received;

private:
    HandlerLog* m_log;
    std::string m_name;
    bool m_accept;
    Hop m_hop;
};

class FakeResponseHandler : public SipResponseHandler {
public:
    FakeResponseHandler(HandlerLog* log, std::string name, bool accept, Hop hop = Hop())
        : m_log(log), m_name(std::move(name)), m_accept(accept), m_hop(std::move(hop)) {}
    ~FakeResponseHandler() override;
    Hop getHop() const override { return m_hop; }
    void setHop(const Hop& hop) override { m_hop = hop; }
    bool MatchResponse(const std::shared_ptr<SipResponse>& /*response*/) override {
        return m_accept;
    }
    bool IsOnHop(const Hop& hop) const override { return hop == m_hop; }
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        received.push_back(response);
    }
    void OnDisconnected(const Hop& hop) override { disconnected.push_back(hop); }

    std::vector<std::shared_ptr<SipResponse>> received;
    std::vector<Hop> disconnected;

private:
    HandlerLog* m_log;
    std::string m_name;
    bool m_accept;
    Hop m_hop;
};

}  // namespace zor::sip::test
