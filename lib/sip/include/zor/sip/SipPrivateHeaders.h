#pragma once

// Headers no SIP standard defines: the system's private "Zelvane.*" and
// "Zelvane-*" headers and the Microsoft conference, diagnostics and
// keep-alive headers. None has a compact name; none may occur twice in one
// message part.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zor/sip/SipAddress.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipValues.h"

// An error code (negative) with text. Only a code with a leading "-" is read.
class SipHdrZelvaneErrorCode : public SipHeader {
public:
    Type GetType() const override { return HDR_ZELVANE_ERROR_CODE; }
    const char* GetName() const override { return "Zelvane.ErrorCode"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrZelvaneErrorCode(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrZelvaneErrorCode>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::int32_t m_nCode = 0;
    std::string m_sText;
};

class SipHdrZelvaneRemoteState : public SipHeader {
public:
    Type GetType() const override { return HDR_ZELVANE_REMOTE_STATE; }
    const char* GetName() const override { return "Zelvane.RemoteState"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrZelvaneRemoteState(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrZelvaneRemoteState>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::int32_t m_nState = 0;
    std::string m_sText;
};

class SipHdrZelvaneDisconnectionReason : public SipHeader {
public:
    Type GetType() const override { return HDR_ZELVANE_DISCONNECTION_REASON; }
    const char* GetName() const override { return "Zelvane-Disconnection-Reason"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrZelvaneDisconnectionReason(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrZelvaneDisconnectionReason>(*this);
    }
    void ResetContents() override { m_sReason.clear(); }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sReason;

    static const std::string SINGLE_PARTICIPANT_TERMINATED_BY_TIMEOUT;
    static const std::string PARTICIPANT_TERMINATED_BY_HOST;
    static const std::string CONFERENCE_TERMINATED_BY_HOST;
    static const std::string CONFERENCE_HOST_HAS_NOT_ARRIVED;
    static const std::string CONFERENCE_HOST_LEFT_CONFERENCE;
    static const std::string CONFERENCE_HOST_MESSAGE_TIMEOUT;
};

class SipHdrZelvaneUserActionRequired : public SipHeader {
public:
    Type GetType() const override { return HDR_ZELVANE_USER_ACTION_REQUIRED; }
    const char* GetName() const override { return "Zelvane-User-Action-Required"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrZelvaneUserActionRequired(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrZelvaneUserActionRequired>(*this);
    }
    void ResetContents() override { m_bRequired = false; }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    bool m_bRequired = false;
};

class SipHdrSTTLanguage : public SipHeader {
public:
    Type GetType() const override { return HDR_STT_LANGUAGE; }
    const char* GetName() const override { return "Zelvane-STT-Language"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrSTTLanguage(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrSTTLanguage>(*this);
    }
    void ResetContents() override { m_sLanguage.clear(); }
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    std::string m_sLanguage;
};

class SipHdrMsConversationID : public SipHeader {
public:
    Type GetType() const override { return HDR_MS_CONVERSATION_ID; }
    const char* GetName() const override { return "Ms-Conversation-ID"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrMsConversationID(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMsConversationID>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipCallID m_Id;
};

class SipHdrMsFocusURI : public SipHeader {
public:
    Type GetType() const override { return HDR_MS_FOCUS_URI; }
    const char* GetName() const override { return "ms-focus-uri"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrMsFocusURI(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMsFocusURI>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    SipAddress m_Focus;
};

// The value shared by the three diagnostics headers: a code and quoted
// parameters, kept by lower-case name in byte order (first value wins).
class SipHdr_MsDiagnostics : public SipHeader {
public:
    bool IsMultiple() const override { return false; }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    // The value under that exact key, or empty.
    std::string GetParam(const std::string& name) const;
    void SetParam(const std::string& name, const std::string& value);

    static const std::string REASON_PARAM;
    static const std::string SOURCE_PARAM;

    std::int32_t m_nCode = 0;
    std::map<std::string, std::string> m_Params;
};

class SipHdrMsClientDiagnostics : public SipHdr_MsDiagnostics {
public:
    Type GetType() const override { return HDR_MS_CLIENT_DIAGNOSTICS; }
    const char* GetName() const override { return "Ms-client-diagnostics"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrMsClientDiagnostics(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMsClientDiagnostics>(*this);
    }
};

class SipHdrMsDiagnostics : public SipHdr_MsDiagnostics {
public:
    Type GetType() const override { return HDR_MS_DIAGNOSTICS; }
    const char* GetName() const override { return "ms-diagnostics"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrMsDiagnostics(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMsDiagnostics>(*this);
    }
};

class SipHdrMsDiagnosticsPublic : public SipHdr_MsDiagnostics {
public:
    Type GetType() const override { return HDR_MS_DIAGNOSTICS_PUBLIC; }
    const char* GetName() const override { return "ms-diagnostics-public"; }
    const char* GetCompactName() const override { return nullptr; }
    SipHeader* Clone() const override { return new SipHdrMsDiagnosticsPublic(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMsDiagnosticsPublic>(*this);
    }
};

// Keep-alive negotiation with Microsoft registrars: role, yes/no
// capabilities, an optional timeout and further parameters.
class SipHdrMsKeepAlive : public SipHeader {
public:
    SipHdrMsKeepAlive() = default;

    Type GetType() const override { return HDR_MS_KEEP_ALIVE; }
    const char* GetName() const override { return "ms-keep-alive"; }
    const char* GetCompactName() const override { return nullptr; }
    bool IsMultiple() const override { return false; }
    SipHeader* Clone() const override { return new SipHdrMsKeepAlive(*this); }
    std::shared_ptr<SipHeader> CloneShared() const override {
        return std::make_shared<SipHdrMsKeepAlive>(*this);
    }
    void ResetContents() override;
    void ScanContents(zor::sip::LineScanner& scanner) override;
    void PrintContents(SipPrinter& printer) const override;

    bool IsCapatibilitySet(const std::string& name) const;
    bool IsCapatibilitySupported(const std::string& name) const;
    void SetCapatibilitySupported(const std::string& name, bool supported);

    static const std::string CAPABILITY_HOP_HOP;
    static const std::string CAPABILITY_END_END;
    static const std::string CAPABILITY_TCP;

    bool m_bUAS = false;  // role: false UAC, true UAS
    std::map<std::string, bool> m_Capabilities;
    std::uint32_t m_nTimeout = 0;  // 0: none
    std::vector<SipGenericParam> m_OtherParams;
};
