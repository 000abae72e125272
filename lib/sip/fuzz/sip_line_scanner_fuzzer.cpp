// Feeds any input through the input scanner as a framer would (switching to
// body, multipart and part modes on its own byte-driven choices) and reads
// every delivered line with each line-scanner operation. Nothing may crash,
// hang or read outside its buffers; what the scanner hands out must hold
// its invariants, and the escaping helpers must round-trip.
//
// The first byte picks the options, the second the split point; the rest is
// the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/asio/buffer.hpp>

#include "zor/base/RegExp.h"
#include "zor/sip/InputScanner.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipWarnCode.h"

using zor::sip::InputScanner;
using zor::sip::LineScanner;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Reads a line to its end with every operation in turn, each in its throwing
// and its bool form; every round must move on or stop.
void ReadAll(LineScanner& line, unsigned choice) {
    line.SetAutoSkipLWS(choice & 1);
    SipStringPrinter printer;
    for (int round = 0; round < 64 && !line.AtEnd(); ++round) {
        const std::size_t before = line.GetPosition();
        try {
            switch ((choice + round) % 9) {
                case 0:
                    printer << line.nextToken().ToString();
                    break;
                case 1:
                    printer << line.nextWord().ToString();
                    break;
                case 2:
                    printer << line.nextQuotedString().ToString();
                    check(line.CaptureSpans(0) == 1);
                    break;
                case 3:
                    printer << line.nextHugeQuotedString().ToString();
                    break;
                case 4:
                    printer << line.nextInt();
                    break;
                case 5:
                    line.matchComment();
                    break;
                case 6: {
                    SipStatusCode code;
                    code.Scan(line);
                    check(code.GetCode() >= 100 && code.GetCode() <= 699);
                    code.Print(printer);
                    break;
                }
                case 7: {
                    SipWarnCode warn;
                    warn.Scan(line);
                    warn.Print(printer);
                    break;
                }
                default:
                    printer << line.nextText().ToString();
                    break;
            }
        } catch (const SipParsingException& e) {
            check(e.GetText() == line.GetLine());
            check(e.GetColumn() >= 0 &&
                  static_cast<std::size_t>(e.GetColumn()) <= line.GetLine().size());
        }
        check(line.GetPosition() <= line.GetLine().size());
        if (line.GetPosition() == before) {
            // Nothing matched here: step over one byte as a caller skipping
            // garbage would.
            line.SetPosition(before + 1);
        }
    }
}

class Framer : public zor::sip::ScannerCallback {
public:
    Framer(const std::uint8_t* choices, std::size_t n) : m_Choices(choices), m_nChoices(n) {}
    InputScanner* scanner = nullptr;

    void onNewLine(LineScanner& line) override {
        const unsigned c = next();
        check(line.GetOwner() == scanner);
        const std::string& text = line.GetLine();
        // Lines hold no line ends and, from MULTI, no HT and no leading SP.
        check(text.find('\r') == std::string::npos && text.find('\n') == std::string::npos);
        ReadAll(line, c);
        if (text.empty()) {
            switch (c % 5) {
                case 0:
                    scanner->m_nMode = InputScanner::DATA;
                    break;
                case 1:
                    scanner->setDataParsingParam("--b");
                    scanner->m_nMode = InputScanner::MULTIPART_DATA;
                    break;
                case 2:
                    scanner->m_nMode = InputScanner::PART_DATA;
                    break;
                case 3:
                    scanner->reset();
                    break;
                default:
                    break;
            }
        }
    }
    void onException(const SipParsingException& e) override {
        check(e.GetType() == SipParsingException::IncorrectEndOfLine);
        if (next() % 7 == 0) {
            scanner->reset();
        }
    }
    void onMoreData() override {
        const unsigned c = next();
        if (scanner->isMessagePartFinished()) {
            check(scanner->getMessagePartDataBuffer().size() <= kMaxInput);
        }
        if (scanner->m_nMode == InputScanner::DATA && c % 3 == 0) {
            scanner->extract_part_payload(c % 64);
            scanner->m_nMode = InputScanner::MULTI;
        }
    }

private:
    unsigned next() {
        if (m_nChoices == 0) {
            return 0;
        }
        const unsigned c = m_Choices[m_nNext % m_nChoices];
        ++m_nNext;
        return c;
    }
    const std::uint8_t* m_Choices;
    std::size_t m_nChoices;
    std::size_t m_nNext = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    const unsigned options = data[0];
    const std::size_t split = data[1] % (size - 1);
    const char* text = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;

    Framer framer(data + 2, length < 32 ? length : 32);
    InputScanner scanner(&framer);
    framer.scanner = &scanner;
    if (options & 1) {
        scanner.SetMaxLineLength(1024);
    }
    if (options & 2) {
        scanner.m_nMode = InputScanner::SINGLE;
    }
    const std::size_t first = split < length ? split : length;
    if (options & 4) {
        scanner.onInput(text, first);
        scanner.onInput(text + first, length - first);
    } else if (options & 8) {
        for (std::size_t i = 0; i < length; ++i) {
            scanner.onInput(boost::asio::buffer(text + i, 1));
        }
    } else {
        scanner.onInput(boost::asio::buffer(text, first));
        scanner.onInput(boost::asio::buffer(text + first, length - first));
    }
    scanner.onEndOfInput();

    // The scanner's reads agree with the engine, also where it skips the
    // engine (literals, class runs): a short piece of the input as pattern.
    if (length >= 2) {
        const std::size_t patternLength =
            std::min<std::size_t>(1 + static_cast<unsigned char>(text[0]) % 8, length - 1);
        const std::string pattern(text + 1, patternLength);
        const std::string subject(text + 1 + patternLength,
                                  std::min<std::size_t>(length - 1 - patternLength, 64));
        if (pattern.find('\0') == std::string::npos) {
            try {
                zor::base::RegExp re(pattern);
                LineScanner line(subject);
                const bool ignoreCase = options & 16;
                const bool matched = line.doMatch(pattern.c_str(), ignoreCase);
                check(matched == re.Match(subject, ignoreCase));
                check(!matched || line.GetMatch().length == re.GetMatch().length);
            } catch (const zor::base::RegExpException&) {
            }
        }
    }

    // Patterns made of input would fill the engine's cache for good.
    static unsigned runs = 0;
    if (++runs % 256 == 0) {
        LineScanner::ReleaseThreadPatterns();
        zor::base::RegExp::ClearCache();
    }

    // The escaping helpers are each other's inverse on any text.
    const std::string raw(text, length < 512 ? length : 512);
    check(SipUtils::Unescape(SipUtils::Escape("[[:sip-unreserved:]&=+$,;?/]+", raw)) == raw);
    check(SipUtils::Unquote(SipUtils::Quote(raw)) == raw);
    LineScanner quoted(SipUtils::Quote(raw));
    if (raw.find_first_of("\r\n") == std::string::npos) {
        // A quoted text without CR and LF reads back as one quoted string,
        // unless it is longer than the pattern engine explores.
        if (quoted.matchQuotedString()) {
            check(quoted.AtEnd());
        }
    }
    return 0;
}
