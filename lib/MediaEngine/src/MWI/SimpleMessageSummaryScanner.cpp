/*
 * Reads a message summary body and reports the account and the message counts to a Mailbox. Scan
 * feeds the text to m_input, which hands lines back through onNewLine, and readLine tries the
 * header finders one after another. A finder returns null when its header is absent and throws
 * when the header is there but its value cannot be read. The waiting flag lives in the scanner and
 * carries over to later lines, so the order of lines in the body matters.
 */
#include "MWI/SimpleMessageSummaryScanner.h"

#include <string>

#include "MWI/Mailbox.h"
#include "zor/base/DecimalReader.h"
#include "zor/base/RegExp.h"
#include "zor/log/Category.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURL.h"

namespace MWI {

namespace {

constexpr const char* kColon = ":";
constexpr const char* kSlash = "/";
// Escaped because these texts are used as regular expressions, where a bare parenthesis would open
// a group.
constexpr const char* kOpen = "\\(";
constexpr const char* kDigits = "[0-9]+";

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("MWI.mailbox");
}

// A count: decimal digits that fit 32 bits, else "Integer expected".
std::uint32_t ReadCount(zor::sip::LineScanner& line) {
    if (!line.match(kDigits)) {
        throw SipParsingException(SipParsingException::IntegerExpected, line);
    }
    // The pattern sets no limit on length, so the digits may match and still not fit: 4294967295
    // is returned, while 4294967296 gives no value and throws.
    const auto value = zor::base::ReadDecimal<std::uint32_t>(line.GetMatch().view());
    if (!value) {
        throw SipParsingException(SipParsingException::IntegerExpected, line);
    }
    return *value;
}

// Null means that the line carries some other header and the caller may try the next finder. A
// malformed count throws out of here, so a half-filled summary is not handed to the caller.
template <class S>
std::shared_ptr<Summary> FindSummary(zor::sip::LineScanner& line, const char* key) {
    if (!line.match(key, true)) {
        return nullptr;
    }
    auto summary = std::make_shared<S>();
    summary->ScanContents(line);
    return summary;
}

}  // namespace

const char* const MessageAccountState::MESSAGE_ACCOUNT_STATE = "Message-Account";
const char* const MessagesWaitingState::MESSAGES_WAITING_STATE = "Messages-Waiting";
const char* const VoiceMessageSummary::VOICE_MESSAGE_SUMMARY = "Voice-Message";
const char* const VideoMessageSummary::VIDEO_MESSAGE_SUMMARY = "Video-Message";
const char* const FaxMessageSummary::FAX_MESSAGE_SUMMARY = "Fax-Message";
const char* const TextMessageSummary::TEXT_MESSAGE_SUMMARY = "Text-Message";

// From ": 2/8 (0/2)" this reads newMessages 2, oldMessages 8, newUrgentMessages 0 and
// oldUrgentMessages 2. The urgent pair is optional; without the opening parenthesis both fields
// keep the values they had.
void Summary::ScanContents(zor::sip::LineScanner& line) {
    line.skip(kColon);
    newMessages = ReadCount(line);
    line.skip(kSlash);
    oldMessages = ReadCount(line);
    if (line.match(kOpen)) {
        newUrgentMessages = ReadCount(line);
        line.skip(kSlash);
        oldUrgentMessages = ReadCount(line);
    }
}

std::shared_ptr<SipAddress> MessageAccountState::Find(zor::sip::LineScanner& line) {
    if (!line.match(MESSAGE_ACCOUNT_STATE, true)) {
        return nullptr;
    }
    line.skip(kColon);
    auto address = std::make_shared<SipAddress>();
    address->Scan(line);
    return address;
}

std::shared_ptr<bool> MessagesWaitingState::Find(zor::sip::LineScanner& line) {
    if (!line.match(MESSAGES_WAITING_STATE, true)) {
        return nullptr;
    }
    // The pointer tells whether the header was there and the bool what it said. "no" gives a
    // non-null pointer to false, so test the pointer before reading the value.
    return std::make_shared<bool>(ScanContents(line));
}

bool MessagesWaitingState::ScanContents(zor::sip::LineScanner& line) {
    line.skip(kColon);
    if (line.match("yes", true)) {
        return true;
    }
    if (line.match("no", true)) {
        return false;
    }
    // Throwing here means that readLine does not reach its assignment, and the waiting flag keeps
    // its previous value.
    throw SipParsingException(SipParsingException::ExpectedSequenceNotFound, line);
}

std::shared_ptr<Summary> VoiceMessageSummary::Find(zor::sip::LineScanner& line) {
    return FindSummary<VoiceMessageSummary>(line, VOICE_MESSAGE_SUMMARY);
}

std::shared_ptr<Summary> VideoMessageSummary::Find(zor::sip::LineScanner& line) {
    return FindSummary<VideoMessageSummary>(line, VIDEO_MESSAGE_SUMMARY);
}

std::shared_ptr<Summary> FaxMessageSummary::Find(zor::sip::LineScanner& line) {
    return FindSummary<FaxMessageSummary>(line, FAX_MESSAGE_SUMMARY);
}

std::shared_ptr<Summary> TextMessageSummary::Find(zor::sip::LineScanner& line) {
    return FindSummary<TextMessageSummary>(line, TEXT_MESSAGE_SUMMARY);
}

// The mailbox may be null: lines are then parsed and the waiting flag kept up to date, but nothing
// is reported.
SimpleMessageSummaryScanner::SimpleMessageSummaryScanner(Mailbox* mailbox)
    : m_pMailbox(mailbox), m_input(this) {}

void SimpleMessageSummaryScanner::Scan(const std::string& body) {
    m_input.onInput(body.data(), body.size());
    m_input.onEndOfInput();
}

// Parsing errors end here and cost one line: they are logged and not passed back to m_input, which
// can go on with the next line.
void SimpleMessageSummaryScanner::onNewLine(zor::sip::LineScanner& line) {
    try {
        readLine(line);
    } catch (const SipParsingException& e) {
        Log().Error("%s. %s", "onNewLine", e.GetDescription());
    } catch (const zor::base::RegExpException& e) {
        Log().Error("%s. %s", "onNewLine", e.GetDescription());
    }
}

void SimpleMessageSummaryScanner::readLine(zor::sip::LineScanner& line) {
    line.skipLWS();
    line.SetAutoSkipLWS(true);

    if (const auto address = MessageAccountState::Find(line)) {
        const SipURLBase* uri = address->GetURL();
        // The address gives a SipURLBase but the mailbox takes a SipURL, so the URL is converted
        // through its text form. If that text does not parse, the line counts as handled and the
        // mailbox is not told.
        SipURL account;
        if (uri != nullptr && account.FromString(uri->ToString()) && m_pMailbox != nullptr) {
            m_pMailbox->OnMessageAccount(account);
        }
        return;
    }
    if (const auto waiting = MessagesWaitingState::Find(line)) {
        m_bMessagesWaiting = *waiting;
        return;
    }
    using FindFn = std::shared_ptr<Summary> (*)(zor::sip::LineScanner&);
    // The first finder that recognizes its header ends the line. A line that none of them
    // recognizes is passed over without a log entry.
    for (const FindFn find : {&VoiceMessageSummary::Find, &VideoMessageSummary::Find,
                              &FaxMessageSummary::Find, &TextMessageSummary::Find}) {
        if (const auto summary = find(line)) {
            // Counts read while the flag is false are parsed and dropped, so a "Messages-Waiting:
            // yes" line must come before the counts it applies to if the flag was false until
            // then.
            if (m_bMessagesWaiting && m_pMailbox != nullptr) {
                m_pMailbox->OnMessageSummary(summary);
            }
            return;
        }
    }
}

void SimpleMessageSummaryScanner::onException(const SipParsingException& e) {
    Log().Error("%s. %s", "onException", e.GetDescription());
}

}  // namespace MWI
