#pragma once

namespace zor::sip {

// What a parsing failure of SDP text records about the SDP line scanner: the
// SDP model stands above the SIP text model, so its scanner reaches
// SipParsingException through this interface.
class SdpScannerData {
public:
    virtual ~SdpScannerData() = default;

    // The one-letter type of the current SDP line ('v', 'o', 'm', ...).
    virtual char GetSdpLineType() const = 0;
    // The text of the current line after "x=". The exception copies it.
    virtual const char* GetSdpLineText() const = 0;
    // The text of the last pattern used. The exception copies it.
    virtual const char* GetSdpPattern() const = 0;
};

}  // namespace zor::sip
