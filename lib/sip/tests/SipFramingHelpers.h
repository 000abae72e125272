#pragma once

// Shared by the framing, message and torture tests: a listener that keeps
// what a SipMessageHandler reports, and small parsing helpers.

#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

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
    std::vector<std::shared_ptr<SipMessage>> Messages() const {
        std::vector<std::shared_ptr<SipMessage>> out;
        for (const auto& d : delivered) {
            if (d.message) {
                out.push_back(d.message);
            }
        }
        return out;
    }
    std::size_t KeepAlives() const {
        std::size_t n = 0;
        for (const auto& d : delivered) {
            n += d.message ? 0 : 1;
        }
        return n;
    }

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

inline std::vector<int> KindsOf(const std::vector<SipParsingException>& list) {
    std::vector<int> kinds;
    for (const auto& e : list) {
        kinds.push_back(static_cast<int>(e.GetType()));
    }
    return kinds;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string TortureFile(const std::string& name) {
    return ReadFile(std::string(VELMORA_TESTDATA_DIR) + "/sip-torture/" + name + ".dat");
}

// Reads one header line into the part; throws what ScanHeader throws.
inline void AddHeader(SipMessagePart& part, const std::string& line) {
    zor::sip::LineScanner scanner(line);
    part.ScanHeader(scanner);
}

}  // namespace zor::sip::test
