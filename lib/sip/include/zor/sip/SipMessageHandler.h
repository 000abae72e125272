#pragma once

// Frames SIP requests and responses out of received bytes: one call of
// OnInput per UDP datagram, or any number of pieces of a TCP/TLS stream.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zor/sip/InputScanner.h"
#include "zor/sip/SipParsingException.h"

namespace boost::asio {
class const_buffer;
}

class SipMessage;
class SipRequest;
class SipResponse;

class SipMessageListener {
public:
    virtual ~SipMessageListener() = default;
    virtual void OnRequest(const std::shared_ptr<SipRequest>& request) = 0;
    virtual void OnResponse(const std::shared_ptr<SipResponse>& response) = 0;
    // Failures that belong to no delivered message.
    virtual void OnExceptions(const std::vector<SipParsingException>& exceptions) = 0;
    // An empty line between messages on a stream.
    virtual void OnKeepAlive() = 0;
};

class SipMessageHandler : public zor::sip::ScannerCallback {
public:
    enum MessageType { REQUEST = 0, RESPONSE = 1, KEEP_ALIVE = 2 };
    enum State {
        BEFORE_MESSAGE = 0,
        IN_HEADERS = 1,
        IN_PAYLOAD = 2,
        IN_MULTIPART_PAYLOAD = 3,
        IN_PART_HEADERS = 4,
        IN_PART_PAYLOAD = 5,
    };

    // Bodies longer than this are refused, never cut.
    static constexpr std::size_t kMaxBodySize = 1024 * 1024;
    // A longer logical line, or a longer header section, ends a stream.
    static constexpr std::size_t kMaxLineSize = 128 * 1024;
    static constexpr std::size_t kMaxHeaderSectionSize = 256 * 1024;

    explicit SipMessageHandler(bool datagram);
    ~SipMessageHandler() override;
    SipMessageHandler(const SipMessageHandler&) = delete;
    SipMessageHandler& operator=(const SipMessageHandler&) = delete;

    // Datagram mode: one whole datagram, at most one message reported. Stream
    // mode: the next bytes of the stream. Ignored once the handler stopped.
    void OnInput(const boost::asio::const_buffer& buffer);
    void OnInput(const char* data, std::size_t size);
    void OnStartOfInput();
    void OnEndOfInput();
    // Drops the message being read and any pending one; the scanner is kept.
    void Reset();

    // A stream handler stops after a framing failure it cannot recover from (a
    // body above kMaxBodySize, a line or header section over its limit); the
    // channel then closes the connection. Datagram handlers never stop.
    bool IsStopped() const { return m_bStopped && !m_bDatagram; }
    State GetState() const { return m_nState; }

    // Filled by the owning channel; not owned.
    std::set<SipMessageListener*> m_listeners;

    // ScannerCallback
    void onNewLine(zor::sip::LineScanner& scanner) override;
    void onException(const SipParsingException& e) override;
    void onMoreData() override;

protected:
    void OnMessageReady();
    bool HandlePayload(bool atEnd);
    bool MessageIsMultipart() const;
    bool MessageHasPayload() const;
    void SaveStandaloneExceptions();
    static void Notify(std::unique_ptr<SipMessage>& message, MessageType type,
                       const std::set<SipMessageListener*>& listeners);

private:
    void HandleLine(zor::sip::LineScanner& scanner);
    static SipResponse* MatchStatusLine(zor::sip::LineScanner& scanner);
    void EndOfHeaders();
    void CheckStreamLimits();
    void Refuse(const SipParsingException& e);
    void SetState(State state, const char* trace);

    const bool m_bDatagram;
    std::unique_ptr<zor::sip::InputScanner> m_pScanner;
    std::unique_ptr<SipMessage> m_pCurrentMessage;
    MessageType m_nCurrentType = KEEP_ALIVE;
    std::string m_sDelimiter;
    std::string m_sClosingDelimiter;
    std::unique_ptr<SipMessage> m_pPendingMessage;
    MessageType m_nPendingType = KEEP_ALIVE;
    std::vector<SipParsingException> m_StandaloneExceptions;
    State m_nState = BEFORE_MESSAGE;
    std::size_t m_nHeaderBytes = 0;
    bool m_bStopped = false;
    // Stream: a closing delimiter line came before its line end.
    bool m_bSkipEmptyLine = false;
    std::size_t m_nMissingLineEnd = 0;
};
