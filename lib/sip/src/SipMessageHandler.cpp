#include "zor/sip/SipMessageHandler.h"

#include <boost/asio/buffer.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "zor/log/Category.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"

namespace {

using Kind = SipParsingException::ExceptionType;
constexpr Kind kEndInHeaders = SipParsingException::EndOfMessageInHeaders;
constexpr Kind kEndInPayload = SipParsingException::EndOfMessageInPayload;
constexpr Kind kGarbageAfterMessage = SipParsingException::GarbageAfterMessage;
constexpr Kind kSeveralMessages = SipParsingException::MultipleMessagesPerDatagram;
constexpr Kind kUnsupportedMethod = SipParsingException::UnsupportedMethod;

using zor::sip::InputScanner;

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("sip.messageHandler");
    return category;
}

const char* StateName(SipMessageHandler::State state) {
    switch (state) {
        case SipMessageHandler::BEFORE_MESSAGE:
            return "BEFORE_MESSAGE";
        case SipMessageHandler::IN_HEADERS:
            return "IN_HEADERS";
        case SipMessageHandler::IN_PAYLOAD:
            return "IN_PAYLOAD";
        case SipMessageHandler::IN_MULTIPART_PAYLOAD:
            return "IN_MULTIPART_PAYLOAD";
        case SipMessageHandler::IN_PART_HEADERS:
            return "IN_PART_HEADERS";
        case SipMessageHandler::IN_PART_PAYLOAD:
            return "IN_PART_PAYLOAD";
    }
    return "?";
}

const SipHdrContentLength* ContentLengthOf(const SipMessagePart& part) {
    return static_cast<const SipHdrContentLength*>(
        SipHeader::Find(SipHeader::HDR_CONTENT_LENGTH, part.m_Headers));
}

}  // namespace

SipMessageHandler::SipMessageHandler(bool datagram)
    : m_bDatagram(datagram), m_pScanner(std::make_unique<InputScanner>(this)) {
    m_pScanner->SetMaxLineLength(kMaxLineSize);
}

SipMessageHandler::~SipMessageHandler() = default;

void SipMessageHandler::OnInput(const boost::asio::const_buffer& buffer) {
    OnInput(static_cast<const char*>(buffer.data()), buffer.size());
}

void SipMessageHandler::OnInput(const char* data, std::size_t size) {
    if (m_bDatagram) {
        OnStartOfInput();
        m_pScanner->onInput(boost::asio::const_buffer(data, size));
        OnEndOfInput();
        return;
    }
    if (m_bStopped) {
        return;
    }
    m_pScanner->onInput(boost::asio::const_buffer(data, size));
    if (!m_bStopped) {
        CheckStreamLimits();
    }
    if (m_bStopped) {
        // Nothing of this stream is read any more.
        m_pScanner->reset();
    }
}

void SipMessageHandler::CheckStreamLimits() {
    if ((m_nState == IN_HEADERS || m_nState == IN_PART_HEADERS) &&
        m_nHeaderBytes + m_pScanner->GetLine().size() > kMaxHeaderSectionSize) {
        Refuse(SipParsingException(kEndInHeaders, *m_pScanner));
    } else if ((m_nState == IN_MULTIPART_PAYLOAD || m_nState == IN_PART_HEADERS ||
                m_nState == IN_PART_PAYLOAD) &&
               m_pScanner->get_buffer_size() > kMaxBodySize + kMaxLineSize) {
        // A multipart body is buffered whole until its closing delimiter.
        Refuse(SipParsingException(kEndInPayload, *m_pScanner));
    }
}

void SipMessageHandler::OnStartOfInput() {
    m_pScanner->onStartOfInput();
    m_pCurrentMessage.reset();
    m_pPendingMessage.reset();
    m_StandaloneExceptions.clear();
    m_nState = BEFORE_MESSAGE;
    m_nHeaderBytes = 0;
    m_bSkipEmptyLine = false;
    if (m_bDatagram) {
        m_bStopped = false;
    }
}

void SipMessageHandler::Reset() {
    m_pCurrentMessage.reset();
    m_pPendingMessage.reset();
    m_StandaloneExceptions.clear();
    m_nState = BEFORE_MESSAGE;
    m_nHeaderBytes = 0;
    m_bSkipEmptyLine = false;
}

void SipMessageHandler::SetState(State state, const char* operation) {
    m_nState = state;
    if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
        Log().Trace("%s: -> %s", operation, StateName(state));
    }
}

void SipMessageHandler::onNewLine(zor::sip::LineScanner& scanner) {
    if (m_bStopped) {
        return;
    }
    const std::string& line = scanner.GetLine();
    if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
        Log().Trace("%s: line=<%s>", "onNewLine", SipHeader::MaskForTrace(line).c_str());
    }
    try {
        HandleLine(scanner);
    } catch (const SipParsingException& e) {
        onException(e);
    }
}

SipResponse* SipMessageHandler::MatchStatusLine(zor::sip::LineScanner& scanner) {
    if (SipResponse* response = SipResponse::Match(scanner)) {
        return response;
    }
    // Line assembly drops trailing white space, so a status line with an empty
    // reason phrase arrives without the space after its code (RFC 3261 25.1
    // allows the empty phrase).
    if (!scanner.doMatch("[[:sip-token:]]+/[[:sip-token:]]+ \\d\\d\\d", false, false) ||
        scanner.GetMatch().length != scanner.GetLine().size()) {
        return nullptr;
    }
    zor::sip::LineScanner padded(scanner.GetLine() + " ", scanner.GetOwner());
    SipResponse* response = SipResponse::Match(padded);
    scanner.SetPosition(scanner.GetLine().size());
    return response;
}

void SipMessageHandler::HandleLine(zor::sip::LineScanner& scanner) {
    const std::string& line = scanner.GetLine();
    switch (m_nState) {
        case BEFORE_MESSAGE: {
            if (line.empty() && std::exchange(m_bSkipEmptyLine, false)) {
                // The line end of a closing delimiter that was delivered at the
                // end of an earlier piece of the stream.
                return;
            }
            m_bSkipEmptyLine = false;
            if (line.empty()) {
                m_nCurrentType = KEEP_ALIVE;
                OnMessageReady();
                if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
                    Log().Trace("%s: -> KEEP_ALIVE", "onNewLine");
                }
                return;
            }
            std::unique_ptr<SipMessage> message;
            MessageType type = REQUEST;
            if (SipResponse* response = MatchStatusLine(scanner)) {
                message.reset(response);
                type = RESPONSE;
            } else if (SipRequest* request = SipRequest::Match(scanner)) {
                message.reset(request);
            } else {
                // Not a start line: skipped until one arrives.
                return;
            }
            m_pCurrentMessage = std::move(message);
            m_nCurrentType = type;
            m_nHeaderBytes = 0;
            SaveStandaloneExceptions();
            SetState(IN_HEADERS, "onNewLine");
            if (type == REQUEST &&
                static_cast<SipRequest&>(*m_pCurrentMessage).GetMethod().GetMethod() ==
                    SipMethod::EXTENSION) {
                m_pCurrentMessage->m_Exceptions.emplace_back(kUnsupportedMethod, scanner);
            }
            return;
        }
        case IN_HEADERS:
            if (!line.empty()) {
                m_nHeaderBytes += line.size();
                if (m_nHeaderBytes > kMaxHeaderSectionSize) {
                    Refuse(SipParsingException(kEndInHeaders, *m_pScanner));
                    return;
                }
                m_pCurrentMessage->ScanHeader(scanner);
                return;
            }
            EndOfHeaders();
            return;
        case IN_MULTIPART_PAYLOAD:
            if (line == m_sDelimiter) {
                m_pCurrentMessage->AddPart();
                m_nHeaderBytes = 0;
                SetState(IN_PART_HEADERS, "onNewLine");
            } else if (line == m_sClosingDelimiter) {
                if (!m_bDatagram) {
                    // On a stream the closing line may be delivered before its
                    // line end has arrived; that line end still belongs to the
                    // body and is not a keep-alive.
                    const SipHdrContentLength* length = ContentLengthOf(*m_pCurrentMessage);
                    const std::size_t held = m_pScanner->get_buffer_size();
                    if (length != nullptr && held < length->m_nLength &&
                        length->m_nLength - held <= 2) {
                        m_bSkipEmptyLine = true;
                        m_nMissingLineEnd = length->m_nLength - held;
                    }
                }
                HandlePayload(true);
                m_nMissingLineEnd = 0;
                OnMessageReady();
                SetState(BEFORE_MESSAGE, "onNewLine");
            }
            return;
        case IN_PART_HEADERS:
            if (!line.empty()) {
                m_nHeaderBytes += line.size();
                if (m_nHeaderBytes > kMaxHeaderSectionSize) {
                    Refuse(SipParsingException(kEndInHeaders, *m_pScanner));
                    return;
                }
                m_pCurrentMessage->GetParts().back()->ScanHeader(scanner);
                return;
            }
            m_nState = IN_PART_PAYLOAD;
            m_pScanner->m_nMode = InputScanner::PART_DATA;
            if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
                Log().Trace("%s: -> IN_PART_PAYLOAD, scanner mode -> PART_DATA", "onNewLine");
            }
            return;
        case IN_PAYLOAD:
        case IN_PART_PAYLOAD:
            return;
    }
}

void SipMessageHandler::EndOfHeaders() {
    m_pScanner->setDataParsingParam(nullptr);
    const SipHdrContentLength* length = ContentLengthOf(*m_pCurrentMessage);
    if (length != nullptr && length->m_nLength > kMaxBodySize) {
        Refuse(SipParsingException(kEndInPayload, *m_pScanner));
        return;
    }
    if (MessageIsMultipart()) {
        m_sDelimiter = "--" + m_pCurrentMessage->GetMultipartBoundary();
        m_sClosingDelimiter = m_sDelimiter + "--";
        m_pScanner->setDataParsingParam(m_sDelimiter.c_str());
        m_pScanner->m_nMode = InputScanner::MULTIPART_DATA;
        m_nState = IN_MULTIPART_PAYLOAD;
        if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
            Log().Trace("%s: -> IN_MULTIPART_PAYLOAD, scanner mode -> MULTIPART_DATA", "onNewLine");
        }
    } else if (MessageHasPayload()) {
        m_nState = IN_PAYLOAD;
        m_pScanner->m_nMode = InputScanner::DATA;
        if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
            Log().Trace("%s: -> IN_PAYLOAD, scanner mode -> DATA", "onNewLine");
        }
    } else {
        OnMessageReady();
        SetState(BEFORE_MESSAGE, "onNewLine");
    }
}

void SipMessageHandler::Refuse(const SipParsingException& e) {
    if (Log().IsEnabledFor(zor::log::Priority::Debug)) {
        Log().Debug("%s: input refused, kind %d", "Refuse", static_cast<int>(e.GetType()));
    }
    // The message is not delivered; its failures go with the refusal.
    if (m_pCurrentMessage) {
        auto& own = m_pCurrentMessage->m_Exceptions;
        m_StandaloneExceptions.insert(m_StandaloneExceptions.end(), own.begin(), own.end());
        m_pCurrentMessage.reset();
    }
    m_StandaloneExceptions.push_back(e);
    m_nState = BEFORE_MESSAGE;
    m_nHeaderBytes = 0;
    m_bStopped = true;
    // The rest of the input is collected as data and never read as lines.
    m_pScanner->setDataParsingParam(nullptr);
    m_pScanner->m_nMode = InputScanner::DATA;
    if (!m_bDatagram) {
        std::vector<SipParsingException> exceptions;
        exceptions.swap(m_StandaloneExceptions);
        for (SipMessageListener* listener : m_listeners) {
            listener->OnExceptions(exceptions);
        }
    }
}

void SipMessageHandler::onException(const SipParsingException& e) {
    if (m_bStopped) {
        return;
    }
    if (m_pScanner->IsLineTooLong()) {
        // The scanner reads nothing more until it is reset.
        Refuse(e);
        return;
    }
    if (m_pCurrentMessage) {
        m_pCurrentMessage->m_Exceptions.push_back(e);
    } else {
        m_StandaloneExceptions.push_back(e);
    }
}

void SipMessageHandler::onMoreData() {
    if (m_bStopped) {
        return;
    }
    if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
        Log().Trace("onMoreData");
    }
    try {
        switch (m_nState) {
            case IN_PAYLOAD:
                if (HandlePayload(false)) {
                    OnMessageReady();
                    m_nState = BEFORE_MESSAGE;
                    m_pScanner->m_nMode = InputScanner::MULTI;
                    if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
                        Log().Trace("%s: -> BEFORE_MESSAGE, scanner mode -> MULTI", "onMoreData");
                    }
                }
                break;
            case IN_PART_PAYLOAD:
                if (m_pScanner->isMessagePartFinished()) {
                    if (Log().IsEnabledFor(zor::log::Priority::Debug)) {
                        Log().Debug("%s: part data will be added", "onMoreData");
                    }
                    m_nState = IN_MULTIPART_PAYLOAD;
                    m_pScanner->m_nMode = InputScanner::MULTI;
                    if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
                        Log().Trace("%s: -> IN_MULTIPART_PAYLOAD, scanner mode -> MULTI",
                                    "onMoreData");
                    }
                    // An empty part has no body to type (a main part without
                    // body prints as one), so it is not refused for its type.
                    std::string data = m_pScanner->getMessagePartDataBuffer();
                    if (!data.empty()) {
                        m_pCurrentMessage->GetParts().back()->SetPartPayloadData(std::move(data),
                                                                                 m_pScanner.get());
                    }
                } else {
                    const SipHdrContentLength* length = ContentLengthOf(*m_pCurrentMessage);
                    const std::size_t expected = length != nullptr ? length->m_nLength : 0;
                    if (m_pScanner->get_buffer_size() < expected) {
                        break;
                    }
                    if (Log().IsEnabledFor(zor::log::Priority::Debug)) {
                        Log().Debug("%s: Multipart message is invalid", "onMoreData");
                    }
                    onException(SipParsingException(kEndInPayload, *m_pScanner));
                    OnMessageReady();
                    m_nState = BEFORE_MESSAGE;
                    m_pScanner->setDataParsingParam(nullptr);
                    m_pScanner->m_nMode = InputScanner::MULTI;
                }
                break;
            default:
                break;
        }
    } catch (const SipParsingException& e) {
        onException(e);
    }
}

bool SipMessageHandler::HandlePayload(bool atEnd) {
    if (Log().IsEnabledFor(zor::log::Priority::Trace)) {
        Log().Trace("HandlePayload");
    }
    const SipHdrContentLength* header = ContentLengthOf(*m_pCurrentMessage);
    const std::size_t held = m_pScanner->get_buffer_size();
    std::size_t length = 0;
    if (header != nullptr) {
        length = header->m_nLength;
        if (held + m_nMissingLineEnd < length) {
            if (!atEnd) {
                return false;
            }
            onException(SipParsingException(kEndInPayload, *m_pScanner));
        }
        length = std::min(length, held);
    } else {
        if (!atEnd) {
            return false;
        }
        length = held;
        if (held == 0) {
            return true;
        }
    }
    const bool multipart = MessageIsMultipart();
    if (!multipart) {
        try {
            m_pCurrentMessage->SetPartPayloadData(m_pScanner->extract_part_payload(length),
                                                  m_pScanner.get());
        } catch (const SipParsingException& e) {
            onException(e);
        }
        if (m_bDatagram && m_pScanner->get_buffer_size() != 0) {
            onException(SipParsingException(kGarbageAfterMessage, *m_pScanner));
        }
    }
    return true;
}

void SipMessageHandler::OnMessageReady() {
    if (m_pCurrentMessage) {
        if (!m_bDatagram) {
            Notify(m_pCurrentMessage, m_nCurrentType, m_listeners);
            m_pCurrentMessage.reset();
        } else if (!m_pPendingMessage) {
            m_pPendingMessage = std::move(m_pCurrentMessage);
            m_nPendingType = m_nCurrentType;
        } else {
            onException(SipParsingException(kSeveralMessages, *m_pScanner));
            auto& own = m_pCurrentMessage->m_Exceptions;
            auto& pending = m_pPendingMessage->m_Exceptions;
            pending.insert(pending.end(), own.begin(), own.end());
            m_pCurrentMessage.reset();
        }
    } else if (!m_bDatagram && m_nCurrentType == KEEP_ALIVE) {
        std::unique_ptr<SipMessage> none;
        Notify(none, KEEP_ALIVE, m_listeners);
    }
}

void SipMessageHandler::OnEndOfInput() {
    m_pScanner->onEndOfInput();
    if (!m_bStopped) {
        switch (m_nState) {
            case IN_PAYLOAD:
            case IN_MULTIPART_PAYLOAD:
                HandlePayload(true);
                break;
            case IN_PART_HEADERS:
            case IN_PART_PAYLOAD:
                onException(SipParsingException(kEndInPayload, *m_pScanner));
                break;
            case IN_HEADERS:
                onException(SipParsingException(kEndInHeaders, *m_pScanner));
                break;
            case BEFORE_MESSAGE:
                break;
        }
    }
    SetState(BEFORE_MESSAGE, "OnEndOfInput");
    if (m_pCurrentMessage) {
        OnMessageReady();
    }
    if (m_pPendingMessage) {
        Notify(m_pPendingMessage, m_nPendingType, m_listeners);
        m_pPendingMessage.reset();
    }
    if (!m_StandaloneExceptions.empty()) {
        std::vector<SipParsingException> exceptions;
        exceptions.swap(m_StandaloneExceptions);
        for (SipMessageListener* listener : m_listeners) {
            listener->OnExceptions(exceptions);
        }
    }
}

bool SipMessageHandler::MessageIsMultipart() const {
    if (!m_pCurrentMessage) {
        return false;
    }
    const auto* type = static_cast<const SipHdrContentType*>(
        SipHeader::Find(SipHeader::HDR_CONTENT_TYPE, m_pCurrentMessage->m_Headers));
    return type != nullptr && type->m_MediaType.IsMultipart();
}

bool SipMessageHandler::MessageHasPayload() const {
    const SipHdrContentLength* length = ContentLengthOf(*m_pCurrentMessage);
    return length != nullptr ? length->m_nLength != 0 : m_bDatagram;
}

void SipMessageHandler::SaveStandaloneExceptions() {
    m_pCurrentMessage->m_Exceptions = std::move(m_StandaloneExceptions);
    m_StandaloneExceptions.clear();
}

void SipMessageHandler::Notify(std::unique_ptr<SipMessage>& message, MessageType type,
                               const std::set<SipMessageListener*>& listeners) {
    switch (type) {
        case REQUEST: {
            std::shared_ptr<SipRequest> request(static_cast<SipRequest*>(message.release()));
            for (SipMessageListener* listener : listeners) {
                listener->OnRequest(request);
            }
            break;
        }
        case RESPONSE: {
            std::shared_ptr<SipResponse> response(static_cast<SipResponse*>(message.release()));
            for (SipMessageListener* listener : listeners) {
                listener->OnResponse(response);
            }
            break;
        }
        case KEEP_ALIVE:
            for (SipMessageListener* listener : listeners) {
                listener->OnKeepAlive();
            }
            break;
    }
}
