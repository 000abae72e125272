/*
 * Builds SIP requests as text, turns text into message objects through the framer, and supplies
 * handlers whose answers are fixed when they are made. A test registers a handler with the core,
 * sends a message and then looks at what the handler received. Several handlers can share one
 * HandlerLog, which shows the order of their calls and deletions.
 */
#pragma once

// Shared by the hop and core tests: messages from text, and doubles of the
// objects the core routes to.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SipFramingHelpers.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipCoreHandler.h"

namespace zor::sip::test {

// One message framed out of a datagram.
template <class Message>
std::shared_ptr<Message> Parse(const std::string& text) {
    Framer framer(true);
    framer.Feed(text);
    auto messages = framer.listener.Messages();
    if (messages.size() != 1) {
        ADD_FAILURE() << "not one message in: " << text;
        return nullptr;
    }
    // Null as well when the message is of the other kind, for example a response parsed as a
    // request; that case adds no test failure, so the caller has to check.
    return std::dynamic_pointer_cast<Message>(messages.front());
}

// If extraHeaders contains TOTAG it is only a switch: the To header gets the tag abc and the text
// itself is not sent. An ACK carries INVITE in its CSeq, since it acknowledges that request.
inline std::string Request(
    const std::string& method, const std::string& uri, const std::string& extraHeaders = "",
    const std::string& via =
        "Via: SIP/2.0/UDP client.example.com:5070;branch=z9hG4bK776asdhds\r\n") {
    return method + " " + uri + " SIP/2.0\r\n" + via + "To: <sip:bob@example.com>" +
           (extraHeaders.find("TOTAG") != std::string::npos ? ";tag=abc" : "") +
           "\r\nFrom: <sip:alice@example.com>;tag=1928301774\r\n"
           "Call-ID: a84b4c76e66710@pc33.example.com\r\nCSeq: 314159 " +
           (method == "ACK" ? std::string("INVITE") : method) + "\r\nMax-Forwards: 70\r\n" +
           (extraHeaders.find("TOTAG") != std::string::npos ? std::string() : extraHeaders) +
           "Content-Length: 0\r\n\r\n";
}

// Records the calls of the core and its shutdown.
struct HandlerLog {
    std::vector<std::string> events;
};

class FakeRequestHandler : public SipRequestHandler {
public:
    FakeRequestHandler(HandlerLog* log, std::string name, bool accept, Hop hop = Hop())
        : m_log(log), m_name(std::move(name)), m_accept(accept), m_hop(std::move(hop)) {}
    // Writing the deletion to the log lets a test see when the handler is destroyed. The log must
    // therefore outlive the handler, unless it is null.
    ~FakeRequestHandler() override {
        if (m_log != nullptr) {
            m_log->events.push_back("deleted " + m_name);
        }
    }
    Hop getHop() const override { return m_hop; }
    void setHop(const Hop& hop) override { m_hop = hop; }
    // The answer ignores the request, so a test decides beforehand whether this handler claims
    // everything or nothing.
    bool MatchRequest(const std::shared_ptr<SipRequest>& /*request*/) override { return m_accept; }
    void OnRequest(const Hop& /*hop*/, const std::shared_ptr<SipRequest>& request) override {
        received.push_back(request);
        if (m_log != nullptr) {
            m_log->events.push_back("request " + m_name);
        }
    }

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
    ~FakeResponseHandler() override {
        if (m_log != nullptr) {
            m_log->events.push_back("deleted " + m_name);
        }
    }
    Hop getHop() const override { return m_hop; }
    void setHop(const Hop& hop) override { m_hop = hop; }
    bool MatchResponse(const std::shared_ptr<SipResponse>& /*response*/) override {
        return m_accept;
    }
    bool IsOnHop(const Hop& hop) const override { return hop == m_hop; }
    // Unlike the request double, this adds no event to the log; responses are found only in the
    // received list.
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        received.push_back(response);
    }
    void OnDisconnected(const Hop& /*hop*/) override {}

    std::vector<std::shared_ptr<SipResponse>> received;

private:
    HandlerLog* m_log;
    std::string m_name;
    bool m_accept;
    Hop m_hop;
};

}  // namespace zor::sip::test
