/*
 * Builds request text for the core tests and logs what happens to the handler doubles, deletion
 * included.
 */
#include "SipCoreTestSupport.h"

namespace zor::sip::test {

std::string Request(const std::string& method, const std::string& uri,
                    const std::string& extraHeaders, const std::string& via) {
    // TOTAG is a marker, not a header: when it is found, the whole of extraHeaders is left out and
    // the To line ends in ";tag=abc".
    const bool toTag = extraHeaders.find("TOTAG") != std::string::npos;
    return method + " " + uri + " SIP/2.0\r\n" + via + "To: <sip:bob@example.com>" +
           (toTag ? ";tag=abc" : "") +
           "\r\nFrom: <sip:alice@example.com>;tag=1928301774\r\n"
           "Call-ID: a84b4c76e66710@pc33.example.com\r\nCSeq: 314159 " +
           method + "\r\nMax-Forwards: 70\r\n" + (toTag ? std::string() : extraHeaders) +
           "Content-Length: 0\r\n\r\n";
}

FakeRequestHandler::~FakeRequestHandler() {
    // The destructor still writes to the log, so a log that is given must outlive its handlers.
    if (m_log != nullptr) {
        m_log->events.push_back("deleted " + m_name);
    }
}

void FakeRequestHandler::OnRequest(const Hop& /*hop*/, const std::shared_ptr<SipRequest>& request) {
    received.push_back(request);
    if (m_log != nullptr) {
        m_log->events.push_back("request " + m_name);
    }
}

FakeResponseHandler::~FakeResponseHandler() {
    if (m_log != nullptr) {
        m_log->events.push_back("deleted " + m_name);
    }
}

}  // namespace zor::sip::test
