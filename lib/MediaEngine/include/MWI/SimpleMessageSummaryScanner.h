#pragma once

// Reads a message-summary body (text form of RFC 3842) line by line and
// reports the message account and the summaries to a mailbox.

#include <cstdint>
#include <memory>

#include "endpoint/MWIMailboxEventHandler.h"
#include "zor/sip/InputScanner.h"

class SipAddress;

namespace zor::sip {
class LineScanner;
}

namespace MWI {

class Mailbox;

// The four counts of one summary line; all 0 when made.
class Summary {
public:
    explicit Summary(KDMessageType type) : m_type(type) {}
    virtual ~Summary() = default;

    // After the key: ":" new "/" old, then optionally "(" new urgent "/" old
    // urgent; without "(" both urgent counts stay 0. What follows the last
    // number is not read. Throws SipParsingException.
    void ScanContents(zor::sip::LineScanner& line);

    KDMessageType GetType() const { return m_type; }

    std::uint32_t newMessages = 0;
    std::uint32_t newUrgentMessages = 0;
    std::uint32_t oldMessages = 0;
    std::uint32_t oldUrgentMessages = 0;

private:
    KDMessageType m_type;
};

class MessageAccountState {
public:
    static const char* const MESSAGE_ACCOUNT_STATE;
    // Empty unless the line begins with the key; then ":" and a SIP address.
    static std::shared_ptr<SipAddress> Find(zor::sip::LineScanner& line);
};

class MessagesWaitingState {
public:
    static const char* const MESSAGES_WAITING_STATE;
    static std::shared_ptr<bool> Find(zor::sip::LineScanner& line);
    // ":" then "yes" or "no".
    static bool ScanContents(zor::sip::LineScanner& line);
};

class VoiceMessageSummary : public Summary {
public:
    static const char* const VOICE_MESSAGE_SUMMARY;
    VoiceMessageSummary() : Summary(KDMBT_Audio) {}
    static std::shared_ptr<Summary> Find(zor::sip::LineScanner& line);
};

class VideoMessageSummary : public Summary {
public:
    static const char* const VIDEO_MESSAGE_SUMMARY;
    VideoMessageSummary() : Summary(KDMBT_Video) {}
    static std::shared_ptr<Summary> Find(zor::sip::LineScanner& line);
};

class FaxMessageSummary : public Summary {
public:
    static const char* const FAX_MESSAGE_SUMMARY;
    FaxMessageSummary() : Summary(KDMBT_Fax) {}
    static std::shared_ptr<Summary> Find(zor::sip::LineScanner& line);
};

class TextMessageSummary : public Summary {
public:
    static const char* const TEXT_MESSAGE_SUMMARY;
    TextMessageSummary() : Summary(KDMBT_Message) {}
    static std::shared_ptr<Summary> Find(zor::sip::LineScanner& line);
};

// One scanner per body. Summary lines count only after a status line saying
// "yes" in the same body; a malformed line is logged and skipped.
class SimpleMessageSummaryScanner : public zor::sip::ScannerCallback {
public:
    explicit SimpleMessageSummaryScanner(Mailbox* mailbox);
    SimpleMessageSummaryScanner(const SimpleMessageSummaryScanner&) = delete;
    SimpleMessageSummaryScanner& operator=(const SimpleMessageSummaryScanner&) = delete;

    void onNewLine(zor::sip::LineScanner& line) override;
    void onException(const SipParsingException& e) override;
    void onMoreData() override {}

    zor::sip::InputScanner& GetInputScanner() { return m_input; }
    // The whole body, then the end of input.
    void Scan(const std::string& body);

    bool IsMessagesWaiting() const { return m_bMessagesWaiting; }

private:
    void readLine(zor::sip::LineScanner& line);

    Mailbox* m_pMailbox;
    zor::sip::InputScanner m_input;
    bool m_bMessagesWaiting = false;
};

}  // namespace MWI
