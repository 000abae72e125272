#pragma once

// Reads one header line the way a message part does: SipHeader::Match, then
// text left on the line counts as "Malformed header line" (kind 36).

#include <memory>
#include <string>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip::test {

struct ParsedHeader {
    std::shared_ptr<SipHeader> header;
    int error = -1;  // kind of the failure, -1 when read
    std::size_t column = 0;

    bool ok() const { return error < 0 && header != nullptr; }
    std::string Describe() const {
        return ok() ? "read" : "kind " + std::to_string(error) + " at " + std::to_string(column);
    }
};

inline ParsedHeader ParseHeaderLine(const std::string& line) {
    ParsedHeader result;
    LineScanner scanner(line);
    try {
        result.header = SipHeader::Match(scanner);
        if (!scanner.AtEnd()) {
            result.header.reset();
            result.error = SipParsingException::MalformedHeaderLine;
        }
    } catch (const SipParsingException& e) {
        result.error = e.GetType();
    }
    result.column = scanner.GetPosition();
    return result;
}

}  // namespace zor::sip::test
