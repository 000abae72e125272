/*
 * Reads, prints and resets the contents of vendor-specific SIP headers. ScanContents takes values
 * from a LineScanner into the header's fields, PrintContents writes them back in the same syntax,
 * and ResetContents, where defined, returns the fields to their empty state. Quoted texts are held
 * unquoted in memory and quoted again on printing. The diagnostics and keep-alive headers also
 * keep parameters by name, which callers query and change through accessors.
 */
#include "zor/sip/SipPrivateHeaders.h"

#include "zor/base/StringUtils.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

using zor::sip::LineScanner;

const std::string SipHdrZelvaneDisconnectionReason::SINGLE_PARTICIPANT_TERMINATED_BY_TIMEOUT =
    "Participant was alone in the conference";
const std::string SipHdrZelvaneDisconnectionReason::PARTICIPANT_TERMINATED_BY_HOST =
    "Participant was removed by the host";
const std::string SipHdrZelvaneDisconnectionReason::CONFERENCE_TERMINATED_BY_HOST =
    "Conference was terminated by the host";
const std::string SipHdrZelvaneDisconnectionReason::CONFERENCE_HOST_HAS_NOT_ARRIVED =
    "Conference host has not arrived";
const std::string SipHdrZelvaneDisconnectionReason::CONFERENCE_HOST_LEFT_CONFERENCE =
    "Conference host left conference";
const std::string SipHdrZelvaneDisconnectionReason::CONFERENCE_HOST_MESSAGE_TIMEOUT =
    "Conference host has not arrived or left conference";

const std::string SipHdr_MsDiagnostics::REASON_PARAM = "reason";
const std::string SipHdr_MsDiagnostics::SOURCE_PARAM = "source";

const std::string SipHdrMsKeepAlive::CAPABILITY_HOP_HOP = "hop-hop";
const std::string SipHdrMsKeepAlive::CAPABILITY_END_END = "end-end";
const std::string SipHdrMsKeepAlive::CAPABILITY_TCP = "tcp";

namespace {

// The text after a code or state may be left out: without a quoted string at this position the
// result is empty and no error is raised.
std::string ReadOptionalQuoted(LineScanner& scanner) {
    if (scanner.matchQuotedString()) {
        return SipUtils::Unquote(scanner.GetMatch().ToString());
    }
    return std::string();
}

}  // namespace

// --- Zelvane.ErrorCode ---

void SipHdrZelvaneErrorCode::ResetContents() {
    m_nCode = 0;
    m_sText.clear();
}

void SipHdrZelvaneErrorCode::ScanContents(LineScanner& scanner) {
    // Only negative codes are sent; a positive one stays unread and the
    // message part refuses the line.
    if (scanner.match("-")) {
        // The sign is already consumed, so nextInt sees only digits and the value is negated in
        // unsigned arithmetic, where wrapping is defined. For "-5" this gives 0u - 5 = 4294967291,
        // which the cast turns into -5.
        m_nCode = static_cast<std::int32_t>(0u - scanner.nextInt());
        m_sText = ReadOptionalQuoted(scanner);
    }
}

void SipHdrZelvaneErrorCode::PrintContents(SipPrinter& printer) const {
    printer << static_cast<int>(m_nCode) << " " << SipUtils::Quote(m_sText);
}

// --- Zelvane.RemoteState ---

void SipHdrZelvaneRemoteState::ResetContents() {
    m_nState = 0;
    m_sText.clear();
}

void SipHdrZelvaneRemoteState::ScanContents(LineScanner& scanner) {
    m_nState = static_cast<std::int32_t>(scanner.nextInt());
    m_sText = ReadOptionalQuoted(scanner);
}

void SipHdrZelvaneRemoteState::PrintContents(SipPrinter& printer) const {
    printer << static_cast<int>(m_nState) << " " << SipUtils::Quote(m_sText);
}

// --- text headers ---

void SipHdrZelvaneDisconnectionReason::ScanContents(LineScanner& scanner) {
    m_sReason = scanner.nextText().ToString();
}

void SipHdrZelvaneDisconnectionReason::PrintContents(SipPrinter& printer) const {
    printer << m_sReason;
}

void SipHdrSTTLanguage::ScanContents(LineScanner& scanner) {
    m_sLanguage = scanner.nextText().ToString();
}

void SipHdrSTTLanguage::PrintContents(SipPrinter& printer) const {
    printer << m_sLanguage;
}

// Text other than the two words is no error here: m_bRequired then keeps the value it had before
// the scan.
void SipHdrZelvaneUserActionRequired::ScanContents(LineScanner& scanner) {
    if (scanner.match("true", true)) {
        m_bRequired = true;
    } else if (scanner.match("false", true)) {
        m_bRequired = false;
    }
}

void SipHdrZelvaneUserActionRequired::PrintContents(SipPrinter& printer) const {
    printer << (m_bRequired ? "true" : "false");
}

// --- Microsoft conference headers ---

void SipHdrMsConversationID::ResetContents() {
    m_Id = SipCallID();
}

// The whole text becomes the id as it stands, with no check of its form.
void SipHdrMsConversationID::ScanContents(LineScanner& scanner) {
    m_Id.m_sText = scanner.nextText().ToString();
}

void SipHdrMsConversationID::PrintContents(SipPrinter& printer) const {
    m_Id.Print(printer);
}

void SipHdrMsFocusURI::ResetContents() {
    m_Focus = SipAddress();
}

void SipHdrMsFocusURI::ScanContents(LineScanner& scanner) {
    m_Focus.Scan(scanner);
}

void SipHdrMsFocusURI::PrintContents(SipPrinter& printer) const {
    // After ResetContents the address may hold no URL; the header then prints with empty contents.
    if (m_Focus.GetURL() != nullptr) {
        m_Focus.Print(printer);
    }
}

// --- diagnostics ---

void SipHdr_MsDiagnostics::ResetContents() {
    m_nCode = 0;
    m_Params.clear();
}

// Reads a code followed by any number of ";name=value" parameters. Names are lower-cased before
// they are stored, so 7;Reason="a";REASON="b" yields code 7 and the single entry reason = a,
// because emplace leaves an existing key alone.
void SipHdr_MsDiagnostics::ScanContents(LineScanner& scanner) {
    m_nCode = static_cast<std::int32_t>(scanner.nextInt());
    while (scanner.match(";")) {
        std::string name = zor::base::toLower(scanner.nextToken().ToString());
        scanner.skip("=");
        std::string value = SipUtils::Unquote(scanner.nextQuotedString().ToString());
        m_Params.emplace(std::move(name), std::move(value));  // first value wins
    }
}

void SipHdr_MsDiagnostics::PrintContents(SipPrinter& printer) const {
    printer << static_cast<int>(m_nCode);
    for (const auto& [name, value] : m_Params) {
        printer << ";" << name << "=" << SipUtils::Quote(value);
    }
}

// An absent parameter and one with an empty value both give an empty string, so the result cannot
// tell them apart.
std::string SipHdr_MsDiagnostics::GetParam(const std::string& name) const {
    auto it = m_Params.find(name);
    return it != m_Params.end() ? it->second : std::string();
}

// Replaces an existing value, unlike the scan, and stores the name as given. Pass it in lower case
// to address a parameter that came from a scanned line.
void SipHdr_MsDiagnostics::SetParam(const std::string& name, const std::string& value) {
    m_Params[name] = value;
}

// --- ms-keep-alive ---

void SipHdrMsKeepAlive::ResetContents() {
    m_bUAS = false;
    m_Capabilities.clear();
    m_nTimeout = 0;
    m_OtherParams.clear();
}

// The role comes first and is mandatory; the rest is optional. With
// "UAS;tcp=yes;hop-hop=no;timeout=30;x=1" the loop stores tcp as true and hop-hop as false, leaves
// at the timeout with 30, and the final loop puts x into m_OtherParams.
void SipHdrMsKeepAlive::ScanContents(LineScanner& scanner) {
    if (scanner.match("UAC", true)) {
        m_bUAS = false;
    } else if (scanner.match("UAS", true)) {
        m_bUAS = true;
    } else {
        throw SipParsingException(SipParsingException::ExpectedSequenceNotFound, scanner);
    }
    if (!scanner.match(";")) {
        return;
    }
    // The capability run: yes/no capabilities, ended by a timeout or by the
    // first parameter of another kind.
    for (;;) {
        if (scanner.match("timeout", true)) {
            scanner.skip("=");
            m_nTimeout = scanner.nextInt();
            break;
        }
        SipGenericParam param;
        param.Scan(scanner);
        if (param.m_nKind == SipGenericParam::TOKEN &&
            (param.m_sToken == "yes" || param.m_sToken == "no")) {
            // Assignment lets the last of several equal names win, in contrast to the diagnostics
            // parameters.
            m_Capabilities[param.m_sName] = param.m_sToken == "yes";
            if (!scanner.match(";")) {
                return;
            }
            continue;
        }
        // This parameter was already read in order to classify it, so it must be kept here.
        // Leaving the loop also ends the capability run: a later "tcp=yes" is stored as an
        // ordinary parameter.
        m_OtherParams.push_back(std::move(param));
        break;
    }
    while (scanner.match(";")) {
        SipGenericParam param;
        param.Scan(scanner);
        m_OtherParams.push_back(std::move(param));
    }
}

void SipHdrMsKeepAlive::PrintContents(SipPrinter& printer) const {
    printer << (m_bUAS ? "UAS" : "UAC");
    // Capabilities are printed before the timeout and the other parameters because the scan stops
    // collecting them at the first of either.
    for (const auto& [name, supported] : m_Capabilities) {
        printer << ";" << name << "=" << (supported ? "yes" : "no");
    }
    // Zero is the reset value and stands for no timeout.
    if (m_nTimeout != 0) {
        printer << ";timeout=" << static_cast<unsigned>(m_nTimeout);
    }
    for (const auto& p : m_OtherParams) {
        printer << ";";
        p.Print(printer);
    }
}

// Tells whether the capability was mentioned at all, whatever its value. After "tcp=no" this
// returns true for tcp while IsCapatibilitySupported returns false; for an unmentioned name both
// return false.
bool SipHdrMsKeepAlive::IsCapatibilitySet(const std::string& name) const {
    return m_Capabilities.count(name) != 0;
}

bool SipHdrMsKeepAlive::IsCapatibilitySupported(const std::string& name) const {
    auto it = m_Capabilities.find(name);
    return it != m_Capabilities.end() && it->second;
}

void SipHdrMsKeepAlive::SetCapatibilitySupported(const std::string& name, bool supported) {
    m_Capabilities[name] = supported;
}
