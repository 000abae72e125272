#pragma once

// Shared by the framing, message and torture tests and by every test that
// needs a message from its text: a listener that keeps what a
// SipMessageHandler reports, and small parsing helpers.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

class SipMessagePart;

namespace zor::sip::test {

struct Delivered {
    std::shared_ptr<SipMessage> message;  // null for a keep-alive
    bool isRequest = false;
};

class RecordingListener : public SipMessageListener {
public:
    void OnRequest(const std::shared_ptr<SipRequest>& request) override {
        delivered.push_back({request, true});
    }
    void OnResponse(const std::shared_ptr<SipResponse>& response) override {
        delivered.push_back({response, false});
    }
    void OnExceptions(const std::vector<SipParsingException>& list) override {
        exceptions.push_back(list);
    }
    void OnKeepAlive() override { delivered.push_back({nullptr, false}); }

    // Messages only, keep-alives left out.
    std::vector<std::shared_ptr<SipMessage>> Messages() const;
    std::size_t KeepAlives() const;

    std::vector<Delivered> delivered;
    std::vector<std::vector<SipParsingException>> exceptions;
};

// A handler with one recording listener.
struct Framer {
    explicit Framer(bool datagram) : handler(datagram) { handler.m_listeners.insert(&listener); }
    void Feed(const std::string& bytes) { handler.OnInput(bytes.data(), bytes.size()); }

    SipMessageHandler handler;
    RecordingListener listener;
};

// The first message framed out of a datagram; null when there is none.
std::shared_ptr<SipMessage> FirstMessage(const std::string& text);

// The one message of a datagram, as it arrives from the wire; a failure of
// the test when there is not exactly one of that kind.
template <class Message>
std::shared_ptr<Message> FromWire(const std::string& text) {
    Framer framer(true);
    framer.Feed(text);
    auto messages = framer.listener.Messages();
    if (messages.size() != 1) {
        ADD_FAILURE() << "not one message in: " << text;
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<Message>(messages.front());
    EXPECT_TRUE(typed) << text;
    return typed;
}

inline std::shared_ptr<SipRequest> RequestFromWire(const std::string& text) {
    return FromWire<SipRequest>(text);
}

// The text with header lines inserted before the empty line that ends the
// headers; `lines` ends each line with "\r\n".
std::string WithHeaders(const std::string& text, const std::string& lines);

std::vector<int> KindsOf(const std::vector<SipParsingException>& list);

std::string ReadFile(const std::string& path);

// A message of the RFC 4475 suite, "wsinv" for wsinv.dat.
inline std::string TortureFile(const std::string& name) {
    return ReadFile(std::string(VELMORA_TESTDATA_DIR) + "/sip-torture/" + name + ".dat");
}

// Reads one header line into the part; throws what ScanHeader throws.
void AddHeader(SipMessagePart& part, const std::string& line);

}  // namespace zor::sip::test
