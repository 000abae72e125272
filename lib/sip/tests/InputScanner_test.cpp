#include "zor/sip/InputScanner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip {
namespace {

// Records what the scanner reports: "L:<line>", "E:<kind>", "D:<buffered>"
// or "P:<part data>" for a cut part. Hooks let a test steer the mode.
class Recorder : public ScannerCallback {
public:
    explicit Recorder(InputScanner*& scanner) : m_Scanner(scanner) {}

    void onNewLine(LineScanner& line) override {
        events.push_back("L:" + line.GetLine());
        if (lineHook) {
            lineHook(line.GetLine());
        }
    }
    void onException(const SipParsingException& e) override {
        events.push_back("E:" + std::to_string(e.GetType()));
        lastException = e.GetText();
    }
    void onMoreData() override {
        if (m_Scanner->isMessagePartFinished()) {
            events.push_back("P:" + m_Scanner->getMessagePartDataBuffer());
        } else {
            events.push_back("D:" + std::to_string(m_Scanner->get_buffer_size()));
        }
        if (dataHook) {
            dataHook();
        }
    }

    std::vector<std::string> events;
    std::string lastException;
    std::function<void(const std::string&)> lineHook;
    std::function<void()> dataHook;

private:
    InputScanner*& m_Scanner;
};

struct Fixture {
    InputScanner* ptr = nullptr;
    Recorder rec{ptr};
    InputScanner scanner{&rec};
    Fixture() { ptr = &scanner; }
    void feed(const std::string& bytes) { scanner.onInput(boost::asio::buffer(bytes)); }
    void feedEach(const std::string& bytes) {
        for (char c : bytes) {
            scanner.onInput(boost::asio::buffer(&c, 1));
        }
    }
};

using Events = std::vector<std::string>;

TEST(InputScannerTest, MultiLineEndsAndFolding) {
    struct Case {
        const char* input;
        Events expected;
    } cases[] = {
        {"Subject: a\r\n b\r\n\r\n", {"L:Subject: a b", "L:"}},
        {"Subject: a\n b\n\n", {"L:Subject: a b", "L:"}},
        // A lone CR at a line start waits for a possible LF.
        {"Subject: a\r b\r\r", {"L:Subject: a b"}},
        {"Subject: a\r b\r\rX", {"L:Subject: a b", "L:"}},
        {"Subject:   a \t b  \r\n\t\tc\r\n\r\n", {"L:Subject: a b c", "L:"}},
        {"A\r\nB\nC\rD\r\n\r\n", {"L:A", "L:B", "L:C", "L:D", "L:"}},
        // An empty line goes out as soon as its LF arrives.
        {"\r\n\r\n", {"L:", "L:"}},
        // White space at the start of a message, or after an empty line.
        {" x\r\n\r\n", {"E:0", "L:x", "L:"}},
        {"\r\n y\r\n\r\n", {"L:", "E:0", "L:y", "L:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Fixture f;
        f.feed(c.input);
        EXPECT_EQ(f.rec.events, c.expected);
        Fixture g;
        g.feedEach(c.input);
        EXPECT_EQ(g.rec.events, c.expected);
    }
}

TEST(InputScannerTest, NulBytesInTheBufferForm) {
    Fixture f;
    f.feed(std::string("A\0B\r\n\r\n", 7));
    EXPECT_EQ(f.rec.events, (Events{"L:AB", "L:"}));
    // The pointer form passes them on as ordinary bytes.
    Fixture g;
    g.scanner.onInput("A\0B\r\n\r\n", 7);
    EXPECT_EQ(g.rec.events, (Events{"L:" + std::string("A\0B", 3), "L:"}));
}

TEST(InputScannerTest, TextLineWaitsForTheNextLinesFirstByte) {
    Fixture f;
    f.feed("Via: x\r\n");
    EXPECT_TRUE(f.rec.events.empty());
    f.feed(" y\r\n");
    EXPECT_TRUE(f.rec.events.empty());
    f.feed("T");
    EXPECT_EQ(f.rec.events, (Events{"L:Via: x y"}));
    EXPECT_EQ(f.scanner.GetLineCount(), 1);
    EXPECT_EQ(f.scanner.GetLine(), "T");
}

TEST(InputScannerTest, EndOfInput) {
    Fixture f;
    f.feed("Via: x");
    f.scanner.onEndOfInput();
    EXPECT_EQ(f.rec.events, (Events{"E:0"}));
    EXPECT_EQ(f.rec.lastException, "Via: x");
    // The broken line is not carried into the next one.
    f.feed("\r\n");
    EXPECT_EQ(f.rec.events, (Events{"E:0", "L:"}));

    Fixture g;
    g.feed("Via: x\r\n");
    g.scanner.onEndOfInput();
    EXPECT_EQ(g.rec.events, (Events{"L:Via: x"}));
}

TEST(InputScannerTest, SingleModeIsOneLine) {
    Fixture f;
    f.scanner.m_nMode = InputScanner::SINGLE;
    const std::string text = " \r\n \"Bob\"\t\t<sip:bob@h>\r\n\r\n  x \n";
    f.scanner.onInput(text.data(), text.size());
    f.scanner.onEndOfInput();
    EXPECT_EQ(f.rec.events, (Events{"L:\"Bob\" <sip:bob@h> x"}));
}

TEST(InputScannerTest, DataModeCollectsBodyAndRestIsScannedAfter) {
    Fixture f;
    f.rec.lineHook = [&](const std::string& line) {
        if (line.empty()) {
            f.scanner.m_nMode = InputScanner::DATA;
        }
    };
    f.rec.dataHook = [&] {
        if (f.scanner.get_buffer_size() >= 4) {
            EXPECT_EQ(f.scanner.extract_part_payload(4), "body");
            f.scanner.m_nMode = InputScanner::MULTI;
        }
    };
    f.feed("Content-Length: 4\r\n\r\nbo");
    f.feed("dyNEXT\r\n\r\n");
    EXPECT_EQ(f.rec.events, (Events{"L:Content-Length: 4", "L:", "D:2", "D:12", "L:NEXT", "L:"}));
    EXPECT_EQ(f.scanner.get_buffer_size(), 0u);
}

TEST(InputScannerTest, LoneCrBeforeBodyHandsTheByteToData) {
    Fixture f;
    f.rec.lineHook = [&](const std::string& line) {
        if (line.empty()) {
            f.scanner.m_nMode = InputScanner::DATA;
        }
    };
    f.feed("A: b\r\rXY");
    EXPECT_EQ(f.rec.events, (Events{"L:A: b", "L:", "D:2"}));
    EXPECT_EQ(f.scanner.extract_part_payload(10), "XY");
}

// A multipart body driven as the framing drives it: MULTIPART_DATA after
// the message headers, PART_DATA after each part's blank line.
struct MultipartDriver {
    Fixture f;
    bool inParts = false;
    std::vector<std::string> parts;

    MultipartDriver() {
        f.rec.lineHook = [this](const std::string& line) {
            if (!inParts) {
                if (line.empty()) {
                    f.scanner.setDataParsingParam("--b1");
                    f.scanner.m_nMode = InputScanner::MULTIPART_DATA;
                    inParts = true;
                }
                return;
            }
            if (line.empty() && f.scanner.IsBuffering() && afterPartHeaders) {
                f.scanner.m_nMode = InputScanner::PART_DATA;
                afterPartHeaders = false;
            }
            if (line == "--b1") {
                afterPartHeaders = true;
            }
        };
        f.rec.dataHook = [this] {
            if (f.scanner.isMessagePartFinished()) {
                parts.push_back(f.scanner.getMessagePartDataBuffer());
            }
        };
    }
    bool afterPartHeaders = false;
};

const char kMultipart[] =
    "Content-Type: multipart/mixed;boundary=b1\r\n"
    "\r\n"
    "preamble\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Hello\r\n"
    "--b1\r\n"
    "\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: application/x\r\n"
    "\r\n"
    "--b1 is not here\r\nline2\r\n"
    "--b1--\r\n"
    "NEXT\r\n"
    "\r\n";

TEST(InputScannerTest, MultipartPartsAreCutAtTheirDelimiters) {
    const std::vector<std::string> expectedParts = {"Hello", "", "--b1 is not here\r\nline2"};
    const std::string input = kMultipart;
    std::vector<std::string> reference;
    for (std::size_t split = 0; split <= input.size(); ++split) {
        SCOPED_TRACE(split);
        MultipartDriver d;
        d.f.feed(input.substr(0, split));
        d.f.feed(input.substr(split));
        EXPECT_EQ(d.parts, expectedParts);
        // A closing line at the end of one input goes out at once, so the
        // line end that follows in the next input is an empty line of its
        // own: empty lines are left out of the comparison.
        std::vector<std::string> lines;
        for (const auto& e : d.f.rec.events) {
            if ((e[0] == 'L' && e != "L:") || e[0] == 'E') {
                lines.push_back(e);
            }
        }
        if (split == 0) {
            reference = lines;
            // After the closing line the scanner is out of the body.
            EXPECT_EQ(d.f.rec.events.back(), "L:");
            EXPECT_EQ(lines.back(), "L:NEXT");
            EXPECT_EQ(lines[lines.size() - 2], "L:--b1--");
        } else {
            EXPECT_EQ(lines, reference);
        }
        EXPECT_FALSE(d.f.scanner.IsBuffering());
        EXPECT_EQ(d.f.scanner.GetDelimiter(), "");
        EXPECT_EQ(d.f.scanner.get_buffer_size(), 0u);
    }
    MultipartDriver bytewise;
    bytewise.f.feedEach(input);
    EXPECT_EQ(bytewise.parts, expectedParts);
}

TEST(InputScannerTest, ClosingLineAtTheEndOfInputGoesOutAtOnce) {
    MultipartDriver d;
    d.f.feed(
        "X: y\r\n\r\n--b1\r\n\r\nabc\r\n"
        "--b1--");
    ASSERT_FALSE(d.f.rec.events.empty());
    EXPECT_EQ(d.f.rec.events.back(), "L:--b1--");
    EXPECT_EQ(d.parts, (std::vector<std::string>{"abc"}));
    EXPECT_FALSE(d.f.scanner.IsBuffering());
}

TEST(InputScannerTest, PartSearchSkipsNulBytes) {
    MultipartDriver d;
    d.f.feed(std::string("X: y\r\n\r\n--b1\r\n\r\nab\r\0\n--\0b1--\r\n", 30));
    EXPECT_EQ(d.parts, (std::vector<std::string>{"ab"}));
}

TEST(InputScannerTest, ResetInsideACallbackKeepsUnscannedBytes) {
    // A framer that starts the next message from its line callback: the
    // bytes after the line are scanned in the fresh state, buffered or not.
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered);
        Fixture f;
        f.rec.lineHook = [&](const std::string& line) {
            if (line == "--b1--" || line == "END") {
                f.scanner.reset();
            }
        };
        if (buffered) {
            f.scanner.setDataParsingParam("--b1");
            f.scanner.m_nMode = InputScanner::MULTIPART_DATA;
            f.feed("--b1--\r\nA\r\n\r\n");
        } else {
            f.feed("END\r\nA\r\n\r\n");
        }
        EXPECT_EQ(f.rec.events.back(), "L:");
        EXPECT_EQ(f.rec.events[f.rec.events.size() - 2], "L:A");
        EXPECT_EQ(f.scanner.GetLineCount(), 2);
        EXPECT_FALSE(f.scanner.IsBuffering());
    }
}

TEST(InputScannerTest, OverlongLineStopsTheScannerUntilReset) {
    Fixture f;
    f.scanner.SetMaxLineLength(16);
    // 16 bytes are allowed, also when they come in pieces.
    f.feed("Short: 1234567");
    f.feed("89\r\n");
    f.feed("Long: 0123456789abcdef\r\nNext: x\r\n\r\n");
    EXPECT_EQ(f.rec.events, (Events{"L:Short: 123456789", "E:0"}));
    EXPECT_TRUE(f.scanner.IsLineTooLong());
    f.feed("more\r\n\r\n");
    f.scanner.onEndOfInput();
    EXPECT_EQ(f.rec.events.size(), 2u);
    f.scanner.reset();
    EXPECT_FALSE(f.scanner.IsLineTooLong());
    f.feed("A\r\n\r\n");
    EXPECT_EQ(f.rec.events.back(), "L:");
}

// Whole lines are copied at once where the byte steps would not change
// them; fed byte by byte every line goes through the steps. Both must report
// the same, for every short input over the bytes the assembly tells apart,
// before, between and after ordinary lines, in both input forms and with a
// line limit; and for one long line with each of those bytes, or two SPs, at
// every place (the copy reads sixteen bytes at a time).
TEST(InputScannerTest, WholeLinesAgreeWithTheByteSteps) {
    auto run = [](const std::string& input, bool pointerForm, std::size_t limit, bool each) {
        Fixture f;
        f.scanner.SetMaxLineLength(limit);
        if (!each) {
            if (pointerForm) {
                f.scanner.onInput(input.data(), input.size());
            } else {
                f.feed(input);
            }
        } else {
            for (const char c : input) {
                if (pointerForm) {
                    f.scanner.onInput(&c, 1);
                } else {
                    f.feed(std::string(1, c));
                }
            }
        }
        f.scanner.onEndOfInput();
        Events events = f.rec.events;
        events.push_back("N:" + std::to_string(f.scanner.GetLineCount()));
        return events;
    };
    auto check = [&](const std::string& input, std::size_t limit) {
        for (const bool pointerForm : {false, true}) {
            EXPECT_EQ(run(input, pointerForm, limit, false), run(input, pointerForm, limit, true))
                << ::testing::PrintToString(input) << " pointer form " << pointerForm << " limit "
                << limit;
        }
    };
    const char alphabet[] = {'a', ' ', '\t', '\r', '\n', '\0'};
    std::string s;
    std::function<void(std::size_t)> all = [&](std::size_t left) {
        check(s, 0);
        check("H: v\r\n" + s + "\r\nZ: w\r\n\r\n", 0);
        check(s + "\r\nZa\r\n", 2);
        if (left == 0) {
            return;
        }
        for (const char c : alphabet) {
            s.push_back(c);
            all(left - 1);
            s.pop_back();
        }
    };
    all(6);
    const std::string line = "Via: SIP/2.0/UDP host.example.com;branch=z9hG4bK1";
    for (std::size_t at = 0; at < line.size(); ++at) {
        for (const std::string& bytes :
             {std::string("\t"), std::string("\r"), std::string("\n"), std::string(1, '\0'),
              std::string(" "), std::string("  ")}) {
            std::string changed = line;
            changed.replace(at, bytes.size(), bytes);
            for (const std::size_t limit : {std::size_t{0}, at, line.size()}) {
                check(changed + "\r\nX: y\r\n\r\n", limit);
            }
        }
    }
}

TEST(InputScannerTest, CharClasses) {
    EXPECT_EQ(InputScanner::getCharClass('\r'), InputScanner::CR);
    EXPECT_EQ(InputScanner::getCharClass('\n'), InputScanner::LF);
    EXPECT_EQ(InputScanner::getCharClass(' '), InputScanner::WSP);
    EXPECT_EQ(InputScanner::getCharClass('\t'), InputScanner::WSP);
    EXPECT_EQ(InputScanner::getCharClass('\0'), InputScanner::OTHER);
    EXPECT_EQ(InputScanner::getCharClass('\xff'), InputScanner::OTHER);
}

TEST(InputScannerTest, ResetForgetsEverything) {
    Fixture f;
    f.scanner.setDataParsingParam("--x");
    f.scanner.m_nMode = InputScanner::DATA;
    f.feed("abc");
    f.scanner.reset();
    EXPECT_EQ(f.scanner.m_nMode, InputScanner::MULTI);
    EXPECT_EQ(f.scanner.get_buffer_size(), 0u);
    EXPECT_EQ(f.scanner.GetDelimiter(), "");
    EXPECT_EQ(f.scanner.GetLineCount(), 0);
    EXPECT_EQ(f.scanner.extract_part_payload(5), "");
}

}  // namespace
}  // namespace zor::sip
