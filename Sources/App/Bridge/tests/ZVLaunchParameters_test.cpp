/*
 * Checks how a launch text becomes launch parameters, and how those parameters and the text itself
 * are written out with their private parts hidden. The tests walk tables in which a row pairs one
 * input with the expected result, and failures name that input through the streamed text. Parsing
 * answers a pointer that is null for a refused text, so the parsing tests compare it with null
 * before they read values through it. The remaining tests set up a parameters object by hand or
 * call the masking function directly, so they do not depend on the parser.
 */
#include <gtest/gtest.h>

#include "App/Bridge/ZVLaunchParameters.h"

#include <QStringList>

#include "Core/Base/Log.h"

namespace orvo {
namespace {

using Value = ZVLaunchParameters::Value;
// An absent value, which is not the same as an empty text: the description test expects '(null)'
// for an absent user name and '' for an empty one.
const Value kNone = std::nullopt;

// What each launch URL text becomes.
TEST(ZVLaunchParametersTest, Parses) {
    // The value columns of a row that does not parse are never read, so they hold fillers. "-h"
    // and the empty text do parse, into an object in which no value is set, and an absent mode
    // then gives start mode 0.
    const struct {
        const char* url;
        bool parses;
        Value userName, room, pin, mode, host;
        int startCallMode;
        bool audioOnly;
    } cases[] = {
        {"halvern-121:1234:5678@meet.example", true, kNone, "1234", "5678", "audiovideo",
         "meet.example", 0, false},
        {"sip:room@meet.example;mode=presentationonly", true, kNone, "room", kNone,
         "presentationonly", "meet.example", 1, false},
        {"sips:room@meet.example;mode=audioonly;fromuser=Ann%20Lee", true, "Ann Lee", "room", kNone,
         "audioonly", "meet.example", 0, true},
        {"sip:room@meet.example;mode=other", true, kNone, "room", kNone, "other", "meet.example", 0,
         false},
        {"sip:room@meet.example;password=99", true, kNone, "room", "99", "audiovideo",
         "meet.example", 0, false},
        {"sip:room@meet.example;password=\"12;34\"", true, kNone, "room", "\"12;34\"", "audiovideo",
         "meet.example", 0, false},
        {"sip:room@meet.example;fromuser=", true, kNone, "room", kNone, "audiovideo",
         "meet.example", 0, false},
        // Mended fault: control characters were dropped, so a URL with a line
        // break launched as another one.
        {"sip:ro\r\nom@meet.example", false, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"sip:", false, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"-h", true, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"", true, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"no colon here", false, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"sip:;mode=audioonly", false, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"room@host", false, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"http://evil.example/x@y", false, kNone, kNone, kNone, kNone, kNone, 0, false},
        {"mailto:a@b", false, kNone, kNone, kNone, kNone, kNone, 0, false},
    };
    for (const auto& c : cases) {
        const auto parsed = ZVLaunchParametersUtils::parseURLString(QString::fromUtf8(c.url));
        // Has to be an assertion that stops the test, since the lines below read through the
        // pointer. A mismatch therefore also leaves the later rows unrun.
        ASSERT_EQ(parsed != nullptr, c.parses) << c.url;
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->userName(), c.userName) << c.url;
        EXPECT_EQ(parsed->room(), c.room) << c.url;
        EXPECT_EQ(parsed->pin(), c.pin) << c.url;
        EXPECT_EQ(parsed->mode(), c.mode) << c.url;
        EXPECT_EQ(parsed->host(), c.host) << c.url;
        EXPECT_EQ(parsed->startCallMode(), c.startCallMode) << c.url;
        EXPECT_EQ(parsed->audioOnly(), c.audioOnly) << c.url;
    }
    // A null QString is refused, while the row with "" parses: fromUtf8 turns "" into an empty
    // string that is not null, so the two reach the parser as different inputs.
    EXPECT_EQ(ZVLaunchParametersUtils::parseURLString(QString()), nullptr);
}

// Mended fault: the port of a launch URL was lost, so the host's default
// port was dialled; now it is kept, and a port that is no port refuses the
// request with a logged reason instead of dialling elsewhere.
TEST(ZVLaunchParametersTest, PortGoesWithTheHost) {
    // 1 and 65535 are the outermost ports taken, 0 and 65536 the nearest ones refused. The port
    // stays text, an absent one is none rather than a default number, and an IPv6 host keeps its
    // brackets, so the colons inside them are not read as the port's.
    const struct {
        const char* url;
        bool parses;
        Value host, port;
    } cases[] = {
        {"sip:alice@meet.example:5070", true, "meet.example", "5070"},
        {"sips:alice@meet.example", true, "meet.example", kNone},
        {"halvern-121:room:12@meet.example:1;mode=audioonly", true, "meet.example", "1"},
        {"halvern-121:room@[2001:db8::1]:65535", true, "[2001:db8::1]", "65535"},
        {"sip:room@[::1]", true, "[::1]", kNone},
        {"sip:room@meet.example:50x0", false, kNone, kNone},
        {"sip:room@meet.example:0", false, kNone, kNone},
        {"sip:room@meet.example:65536", false, kNone, kNone},
        {"sip:room@meet.example:+5070", false, kNone, kNone},
        {"sip:room@[::1]:99999999999", false, kNone, kNone},
    };
    for (const auto& c : cases) {
        QStringList lines;
        // The sink holds a reference to this row's list, so it must be taken out before the list
        // goes out of scope at the end of the row.
        setLogSink([&lines](LogLevel, std::string_view line) {
            // A string_view need not end in a zero byte, so its length is passed along.
            lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        });
        const auto parsed = ZVLaunchParametersUtils::parseURLString(QString::fromUtf8(c.url));
        // Comes before the assertion below, which can leave the test at once and would otherwise
        // leave a sink writing to a dead list.
        resetLogSink();
        ASSERT_EQ(parsed != nullptr, c.parses) << c.url;
        // Tested in both directions: a refused port must log the reason, and an accepted URL must
        // not.
        EXPECT_EQ(lines.join('\n').contains(QStringLiteral(
                      "Launch URL refused: SIP URI port is not a number from 1 to 65535")),
                  !c.parses)
            << c.url;
        if (parsed) {
            EXPECT_EQ(parsed->host(), c.host) << c.url;
            EXPECT_EQ(parsed->port(), c.port) << c.url;
        }
    }
}

// Both answers are derived from the mode text by an exact match that minds case: "audioonly" gives
// audio only, "AudioOnly" gives the same 0 and false as an unknown or absent mode.
TEST(ZVLaunchParametersTest, ModeDerivations) {
    const struct {
        Value mode;
        int startCallMode;
        bool audioOnly;
    } cases[] = {
        {kNone, 0, false},
        {"", 0, false},
        {"audiovideo", 0, false},
        {"audioonly", 0, true},
        {"presentationonly", 1, false},
        {"AudioOnly", 0, false},
        {"x", 0, false},
    };
    for (const auto& c : cases) {
        ZVLaunchParameters parameters;
        parameters.setMode(c.mode);
        EXPECT_EQ(parameters.startCallMode(), c.startCallMode)
            << c.mode.value_or("nil").toStdString();
        EXPECT_EQ(parameters.audioOnly(), c.audioOnly) << c.mode.value_or("nil").toStdString();
    }
}

// A PIN that is set prints as '***', while an absent and an empty one both print as ''. The room
// has no field in the text at all.
TEST(ZVLaunchParametersTest, DescriptionMasksThePinAndLeavesOutTheRoom) {
    const struct {
        Value userName, room, pin, mode, host;
        const char* tail;
    } cases[] = {
        {"Ann", "1234", "5678", "audioonly", "h",
         "userName: 'Ann', pin: '***', mode: 'audioonly', host: 'h'>"},
        {kNone, "1234", "", "audiovideo", "h",
         "userName: '(null)', pin: '', mode: 'audiovideo', host: 'h'>"},
        {"", "", kNone, kNone, kNone, "userName: '', pin: '', mode: '(null)', host: '(null)'>"},
    };
    for (const auto& c : cases) {
        ZVLaunchParameters parameters;
        parameters.setUserName(c.userName);
        parameters.setRoom(c.room);
        parameters.setPin(c.pin);
        parameters.setMode(c.mode);
        parameters.setHost(c.host);
        const QString text = parameters.description();
        // The description opens with the object's own address in hexadecimal without padding, so
        // the expected head has to be built for each object.
        const QString head = QStringLiteral("<ZVLaunchParameters: 0x%1, ")
                                 .arg(reinterpret_cast<quintptr>(&parameters), 0, 16);
        EXPECT_EQ(text, head + QString::fromUtf8(c.tail));
        EXPECT_FALSE(text.contains(QStringLiteral("5678")));
        EXPECT_FALSE(text.contains(QStringLiteral("1234")));
    }
}

// The part between the scheme's colon and the "@" is replaced as a whole, so a PIN behind the room
// goes with it. Without an "@" that part stays and just the password value is masked. Control
// characters are dropped here, whereas the parser refuses a URL that holds them. In the last row
// the escaped quote does not end the quoted value, so its ";" is masked too and m=1 survives.
TEST(ZVLaunchParametersTest, MaskedUrl) {
    const struct {
        const char* url;
        const char* masked;
    } cases[] = {
        {"halvern-121:1234:5678@meet.example", "halvern-121:***@meet.example"},
        {"sip:room@h;password=secret;mode=audioonly", "sip:***@h;password=***;mode=audioonly"},
        {"sip:room@h; password = secret", "sip:***@h; password =***"},
        {"no colon", "no colon"},
        {"x:no at;password=p", "x:no at;password=***"},
        {"bad\r\nline:a@b", "badline:***@b"},
        // A quoted value is one value, its ";" too.
        {"sip:room@h;password=\"12;34\";mode=audioonly", "sip:***@h;password=***;mode=audioonly"},
        {"x:a@b;password=\"1\\\";2\";m=1", "x:***@b;password=***;m=1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZVLaunchParametersUtils::maskedURL(QString::fromUtf8(c.url)),
                  QString::fromUtf8(c.masked))
            << c.url;
    }
}

}  // namespace
}  // namespace orvo
