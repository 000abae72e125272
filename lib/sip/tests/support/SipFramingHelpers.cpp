/*
 * Feeds text through a real SipMessageHandler and sorts what its listener recorded. A delivered
 * entry with a null message is a keep-alive, so Messages and KeepAlives split the same list
 * between them.
 */
#include "SipFramingHelpers.h"

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipMessagePart.h"

namespace zor::sip::test {

std::vector<std::shared_ptr<SipMessage>> RecordingListener::Messages() const {
    std::vector<std::shared_ptr<SipMessage>> out;
    for (const auto& d : delivered) {
        if (d.message) {
            out.push_back(d.message);
        }
    }
    return out;
}

std::size_t RecordingListener::KeepAlives() const {
    std::size_t n = 0;
    for (const auto& d : delivered) {
        n += d.message ? 0 : 1;
    }
    return n;
}

std::shared_ptr<SipMessage> FirstMessage(const std::string& text) {
    Framer framer(true);
    framer.Feed(text);
    auto messages = framer.listener.Messages();
    // Unlike FromWire, this records no test failure, so it suits text that may yield no message.
    return messages.empty() ? nullptr : messages.front();
}

std::string WithHeaders(const std::string& text, const std::string& lines) {
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
        return text + lines;
    }
    // The cut at end + 2 keeps the last header's own line end: in "A: 1\r\n\r\n" end is 4, and the
    // lines go in at 6.
    return text.substr(0, end + 2) + lines + text.substr(end + 2);
}

std::vector<int> KindsOf(const std::vector<SipParsingException>& list) {
    std::vector<int> kinds;
    for (const auto& e : list) {
        kinds.push_back(static_cast<int>(e.GetType()));
    }
    return kinds;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps "\r\n" as it is. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AddHeader(SipMessagePart& part, const std::string& line) {
    zor::sip::LineScanner scanner(line);
    part.ScanHeader(scanner);
}

}  // namespace zor::sip::test
