// The address helpers, the validators (each case also through ICU, the
// patterns' own dialect, and the e-mail patterns through pcre2test) and the
// encoders against openssl, coreutils' base64 and python3's uuid.

#include <RegexOracles.h>
#include <ToolRun.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include "UIControls/EmailAddress.h"
#include "UIControls/StringHelpers.h"

namespace {

using namespace orvo;
using zvcontrols::test::icuMatches;
using zvcontrols::test::pcre2testMatches;
using zvcontrols::test::runTool;

// Each row calls its helper through a plain function pointer, so helpers with the same signature
// share one loop. Those that take a second argument or return bool follow as separate checks.
TEST(StringHelpers, AddressHelpers) {
    struct Row {
        QString (*helper)(const QString&);
        // Carried beside the pointer because a failure message can't print a function's name from
        // its address.
        const char* name;
        const char* in;
        const char* out;
    };
    // The prefix is matched by case and only as "sip:", so "sips:" and "SIP:" stay. With two "@",
    // removeUserId gives the middle part and removeDomain the first: "A@B@C" gives "B" and "A". A
    // port goes only where its colon is unambiguous: after one host, or after a closing bracket.
    // The bare "2001:db8::1" keeps its last group, and "H:" has no digits to drop.
    const Row rows[] = {
        {removeSipPrefix, "removeSipPrefix", "sip:a@b", "a@b"},
        {removeSipPrefix, "removeSipPrefix", "sips:a@b", "sips:a@b"},
        {removeSipPrefix, "removeSipPrefix", "SIP:a", "SIP:a"},
        {removeUserId, "removeUserId", "A@B", "B"},
        {removeUserId, "removeUserId", "A@B@C", "B"},
        {removeUserId, "removeUserId", "dom\\user", "dom"},
        {removeUserId, "removeUserId", "plain", "plain"},
        {removeDomain, "removeDomain", "A@B@C", "A"},
        {removeDomain, "removeDomain", "dom\\user", "user"},
        {removeDomain, "removeDomain", "plain", "plain"},
        {removeSecurityPin, "removeSecurityPin", "R:P@H", "R@H"},
        {removeSecurityPin, "removeSecurityPin", "R@H", "R@H"},
        {removeSecurityPin, "removeSecurityPin", "R:P", "R"},
        {removeSecurityPin, "removeSecurityPin", "R@H:5060", "R@H:5060"},
        {removePortNumberSuffix, "removePortNumberSuffix", "H:5060", "H"},
        {removePortNumberSuffix, "removePortNumberSuffix", "sip:H:5060", "sip:H"},
        {removePortNumberSuffix, "removePortNumberSuffix", "H", "H"},
        {removePortNumberSuffix, "removePortNumberSuffix", "[2001:db8::1]:5060", "[2001:db8::1]"},
        {removePortNumberSuffix, "removePortNumberSuffix", "sip:[::1]:5060", "sip:[::1]"},
        {removePortNumberSuffix, "removePortNumberSuffix", "[::1]", "[::1]"},
        {removePortNumberSuffix, "removePortNumberSuffix", "2001:db8::1", "2001:db8::1"},
        {removePortNumberSuffix, "removePortNumberSuffix", "a:b:c:d", "a:b:c:d"},
        {removePortNumberSuffix, "removePortNumberSuffix", "H:", "H:"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.helper(QString::fromUtf8(row.in)), QString::fromUtf8(row.out))
            << row.name << " " << row.in;
    }

    // The PIN goes between user and "@", the place where removeSecurityPin looks for it. An empty
    // PIN adds no colon.
    EXPECT_EQ(addSecurityPin("R@H", "1234"), "R:1234@H");
    EXPECT_EQ(addSecurityPin("R", "1234"), "R:1234");
    EXPECT_EQ(addSecurityPin("R@H", ""), "R@H");
    // The domain is trimmed before it is joined; one made of blanks counts as none, so no lone "@"
    // is left at the end.
    EXPECT_EQ(addressStringWithDomain("R", "  "), "R");
    EXPECT_EQ(addressStringWithDomain("R", " \tD  "), "R@D");
    EXPECT_TRUE(hasSubstring("abc", "bc"));
    EXPECT_FALSE(hasSubstring("abc", "BC"));
    // An empty needle is not found, unlike with QString::contains, which answers true for it.
    EXPECT_FALSE(hasSubstring("abc", ""));
    EXPECT_TRUE(IsBlankString(" \n\t\r "));
    EXPECT_TRUE(IsBlankString(QString()));
    EXPECT_FALSE(IsBlankString(" a "));
    // Length alone is probed here: empty passes, 255 is the last accepted length and 256 the first
    // refused.
    EXPECT_TRUE(isValidPassword(""));
    EXPECT_TRUE(isValidPassword(QString(30, u'x')));
    EXPECT_TRUE(isValidPassword(QString(255, u'x')));
    EXPECT_FALSE(isValidPassword(QString(256, u'x')));
}

// The patterns as the validators' definition gives them.
constexpr char kEmail[] = R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,63})";
constexpr char kSignIn[] = R"((sip:)*[A-Za-z0-9.-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,63}\b)";
constexpr char kProxy[] =
    R"(((sip:)*((([A-Za-z0-9.-]*\.)*[A-Za-z0-9.-]+\.[A-Za-z]{2,63}:*[0-9]{0,5})|)"
    R"(([0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}:*[0-9]{0,5})))\b)";
// Up to four digits may be anything, so "0080" passes. Five digits must start with 1 to 6 and are
// then narrowed step by step to 65535; "00080" fits no branch.
constexpr char kPort[] =
    R"(^([0-9]{1,4}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$)";
// Both prefixes are optional one after the other, so "sip:sips:host" matches. The caret is not
// first in its class and so stands for itself. A port needs two to five digits: "host:5" fails.
constexpr char kSip[] =
    R"((sip:)?(sips:)?((\+?[a-zA-Z0-9_\-^]+)@)?([a-zA-Z0-9_\-.]+)(:[0-9]{2,5})?)";
constexpr char kIP[] =
    R"(([1-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])(\.([0-9]|[1-9][0-9]|1[0-9][0-9]|)"
    R"(2[0-4][0-9]|25[0-5])){3}(:[0-9]+)?)";
constexpr char kValidEmail[] =
    R"(^(?=[A-Z0-9][A-Z0-9@._%+-]{5,253}+$)[A-Z0-9_%+-]{0,63}+([\.][A-Z0-9_%+-]{1,63}){0,8}+)"
    R"(@(?:(?=[A-Z0-9-]{1,63}+\.)[A-Z0-9]++(?:-[A-Z0-9]++)*+\.){1,8}+[A-Z]{2,63}+$)";

// Ties a validator to the pattern it should obey, so that the same text can be put to the function
// and to another regex engine.
struct Validator {
    const char* name;
    bool (*check)(const QString&);
    const char* pattern;
    bool caseInsensitive;
};
// These objects are named because the cases refer to them by address, and the tests compare those
// addresses to pick out a validator's rows.
const Validator kEmailV{"isEmailAddressValid", isEmailAddressValid, kEmail, false};
const Validator kSignInV{"isRegisterSignInAddressValid", isRegisterSignInAddressValid, kSignIn,
                         false};
// Shares the sign-in pattern but calls its own function, so the two could only drift apart with a
// failing row.
const Validator kUriV{"isRegisterURIValid", isRegisterURIValid, kSignIn, false};
const Validator kProxyV{"isRegisterProxyAddressValid", isRegisterProxyAddressValid, kProxy, false};
const Validator kPortV{"isValidPortNumber", isValidPortNumber, kPort, false};
const Validator kSipV{"isValidSip", isValidSip, kSip, false};
const Validator kIPV{"isValidIP", isValidIP, kIP, false};
const Validator kValidEmailV{"IsValidEmailAddress", IsValidEmailAddress, kValidEmail, true};

// One expected answer serves both the function and the pattern. A text on which they rightly
// differ, such as an address literal or one over the length limit, belongs in a test of its own.
struct Case {
    const Validator* validator;
    const char* text;
    bool valid;
};
// The two long proxy hosts end in labels of 63 and 64 letters (26 + 26 + 11, then one more),
// either side of the pattern's {2,63}.
const Case kCases[] = {
    {&kEmailV, "jane.doe@example.com", true},
    {&kEmailV, "a_b%c+d-e@x-y.example.museum", true},
    {&kEmailV, "jane@example", false},
    {&kEmailV, "jane@example.c", false},
    {&kEmailV, "JANE@EXAMPLE.COM", true},
    {&kEmailV, "jane@@example.com", false},
    {&kEmailV, " jane@example.com", false},
    {&kEmailV, "jane@example.com\n", false},
    {&kEmailV, "j\xC3\xA4ne@example.com", false},
    {&kSignInV, "alice@example.com", true},
    {&kSignInV, "sip:alice@example.com", true},
    {&kSignInV, "sip:sip:alice@example.com", true},
    {&kSignInV, "sips:alice@example.com", false},
    {&kSignInV, "alice@example", false},
    {&kSignInV, "alice_b@example.com", false},
    {&kUriV, "bob.smith@sub.example.org", true},
    {&kUriV, "bob@example.org:5060", false},
    {&kProxyV, "proxy.example.com", true},
    {&kProxyV, "sip:proxy.example.com:5060", true},
    {&kProxyV, "proxy.example.com:", false},
    {&kProxyV, "proxy.example.com::5061", true},
    {&kProxyV, "proxy.example.museum", true},
    {&kProxyV, "proxy.example.abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk",
     true},
    {&kProxyV, "proxy.example.abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl",
     false},
    {&kProxyV, "10.0.0.1", true},
    {&kProxyV, "10.0.0.1:5060", true},
    {&kProxyV, "999.0.0.1", true},
    {&kProxyV, "10.0.0", false},
    {&kProxyV, "proxy", false},
    {&kProxyV, "proxy.example.com:123456", false},
    {&kPortV, "0", true},
    {&kPortV, "0080", true},
    {&kPortV, "65535", true},
    {&kPortV, "65536", false},
    {&kPortV, "-1", false},
    {&kPortV, "", false},
    {&kPortV, "00080", false},
    {&kPortV, "5060\n", false},
    {&kSipV, "alice@example.com", true},
    {&kSipV, "sip:+49301234@host_1.example:5060", true},
    {&kSipV, "sips:host", true},
    {&kSipV, "sip:sips:host", true},
    {&kSipV, "host:5", false},
    {&kSipV, "host:123456", false},
    {&kSipV, "a^b@host", true},
    {&kSipV, "a b@host", false},
    {&kSipV, "", false},
    {&kIPV, "10.0.0.1:5060", true},
    {&kIPV, "0.1.2.3", false},
    {&kIPV, "1x2x3x4", false},
    {&kIPV, "255.255.255.255", true},
    {&kIPV, "1.2.3.04", false},
    {&kIPV, "1.2.3.4:", false},
    {&kIPV, "1.2.3.4:5:6", false},
    {&kValidEmailV, "jane.doe@example.com", true},
    {&kValidEmailV, "Jane.Doe@Example.COM", true},
    // Case folding: the Kelvin sign folds to "k" in both dialects.
    {&kValidEmailV,
     "\xE2\x84\xAA"
     "ate@example.com",
     true},
    {&kValidEmailV, "a@b.co", true},
    {&kValidEmailV, "ab@c.d", false},
    {&kValidEmailV, "a@b-.com", false},
};

TEST(StringHelpers, ValidatorsAgreeWithIcu) {
    for (const Case& c : kCases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(c.validator->check(text), c.valid) << c.validator->name << " '" << c.text << "'";
        // Checks the table itself: if only the function's check fails, the function departs from
        // its pattern; if this one fails too, suspect the expected value.
        EXPECT_EQ(icuMatches(c.validator->pattern, text, c.validator->caseInsensitive), c.valid)
            << "ICU " << c.validator->name << " '" << c.text << "'";
    }
}

// Address literals, which the patterns above leave to code.
TEST(StringHelpers, SignInAndProxyAddressesOnAddressLiterals) {
    const struct {
        bool (*check)(const QString&);
        const char* name;
        const char* text;
        bool valid;
    } rows[] = {
        {isRegisterSignInAddressValid, "sign-in", "user@10.0.0.5", true},
        {isRegisterSignInAddressValid, "sign-in", "sip:alice@10.0.0.1", true},
        {isRegisterSignInAddressValid, "sign-in", "user@[2001:db8::5]", true},
        {isRegisterSignInAddressValid, "sign-in", "user@[::ffff:10.0.0.5]", true},
        {isRegisterSignInAddressValid, "sign-in", "user@10.0.0.5:5060", false},
        {isRegisterSignInAddressValid, "sign-in", "user@[2001:db8::5]:5060", false},
        {isRegisterSignInAddressValid, "sign-in", "user@256.0.0.5", false},
        {isRegisterSignInAddressValid, "sign-in", "user@0.0.0.5", false},
        {isRegisterSignInAddressValid, "sign-in", "user@10.0.0", false},
        {isRegisterSignInAddressValid, "sign-in", "user@2001:db8::5", false},
        {isRegisterSignInAddressValid, "sign-in", "user@[2001:db8::g]", false},
        {isRegisterSignInAddressValid, "sign-in", "user@[2001:db8:::5]", false},
        {isRegisterSignInAddressValid, "sign-in", "@10.0.0.5", false},
        {isRegisterSignInAddressValid, "sign-in", "us er@10.0.0.5", false},
        {isRegisterSignInAddressValid, "sign-in", "a@b@10.0.0.5", false},
        {isRegisterURIValid, "uri", "user@[2001:db8::5]", true},
        {isRegisterProxyAddressValid, "proxy", "[2001:db8::1]", true},
        {isRegisterProxyAddressValid, "proxy", "sip:[2001:db8::1]:5061", true},
        {isRegisterProxyAddressValid, "proxy", "2001:db8::1", true},
        {isRegisterProxyAddressValid, "proxy", "::1", true},
        {isRegisterProxyAddressValid, "proxy", "[2001:db8::1]:65536", false},
        {isRegisterProxyAddressValid, "proxy", "[2001:db8::1]:", false},
        {isRegisterProxyAddressValid, "proxy", "[2001:db8::1", false},
        {isRegisterProxyAddressValid, "proxy", "[10.0.0.1]", false},
        {isRegisterProxyAddressValid, "proxy", "2001:db8::1:5060:1:2:3:4", false},
        {isRegisterProxyAddressValid, "proxy", "[fe80::1%eth0]", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.check(QString::fromUtf8(row.text)), row.valid) << row.name << " " << row.text;
    }
}

TEST(StringHelpers, TextOver255CharactersIsInvalidUnmatched) {
    const QString label = QString(60, u'a') + u'.';
    // Four labels of 61 characters with their dots make 244, and "com" brings it to 247.
    const QString host = label + label + label + label + QStringLiteral("com");  // 247
    const Validator* validators[] = {&kEmailV, &kSignInV, &kProxyV, &kSipV};
    for (const Validator* v : validators) {
        // Proxy and SIP patterns accept a bare host; the other two need a user, which makes 250
        // characters.
        const QString fits = v == &kProxyV || v == &kSipV ? host : QStringLiteral("ab@") + host;
        ASSERT_LE(fits.size(), 255);
        EXPECT_TRUE(v->check(fits)) << v->name;
        // Pads to exactly 256 characters at the front, where the extra letters lengthen the user
        // or the first label and the pattern still matches.
        const QString over = QString(256 - fits.size(), u'x') + fits;
        // Shows that the pattern would accept the long text, so the refusal below can only come
        // from the length limit.
        EXPECT_TRUE(icuMatches(v->pattern, over, false)) << v->name;
        EXPECT_FALSE(v->check(over)) << v->name;
    }
    EXPECT_FALSE(isValidIP(QStringLiteral("1.2.3.4:") + QString(248, u'1')));
    EXPECT_TRUE(isValidIP(QStringLiteral("1.2.3.4:") + QString(247, u'1')));
}

// Backtracking on the registrar and proxy patterns is bounded: these answer
// at once instead of doubling in time per two more characters.
TEST(StringHelpers, ExponentialTextsAnswerWithinTheMatchLimit) {
    // At 121, 241 and 241 characters the texts stay under the 255 limit, so the matcher really has
    // to run. The final "!" is in none of the character classes and forces every attempt to fail.
    const QString texts[] = {QString(QStringLiteral("a.")).repeated(60) + u'!',
                             QString(QStringLiteral("a.")).repeated(120) + u'!',
                             QString(QStringLiteral("sip:")).repeated(60) + u'!'};
    for (const QString& text : texts) {
        EXPECT_FALSE(isRegisterProxyAddressValid(text));
        EXPECT_FALSE(isRegisterSignInAddressValid(text));
        EXPECT_FALSE(isEmailAddressValid(text));
    }
}

TEST(StringHelpers, EmailPatternsAgreeWithPcre2test) {
    for (const Validator* v : {&kEmailV, &kValidEmailV}) {
        QStringList texts;
        // Grows in step with texts, so that answer i belongs to asked[i].
        std::vector<const Case*> asked;
        for (const Case& c : kCases) {
            if (c.validator == v && *c.text != 0) {
                texts.append(QString::fromUtf8(c.text));
                asked.push_back(&c);
            }
        }
        const auto answers = pcre2testMatches(v->pattern, texts, v->caseInsensitive);
        // Must stop the test before the answers are dereferenced. A missing tool is a failure
        // here, not a skip.
        ASSERT_TRUE(answers) << "pcre2test (pcre2-utils) missing or unreadable";
        for (size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ((*answers)[i], asked[i]->valid) << v->name << " " << asked[i]->text;
        }
    }
}

TEST(StringHelpers, Sha1Base64OfAbcAndRandomTextsAgainstOpenssl) {
    // What gets encoded is the digest's 40 hex digits as text, not its 20 raw bytes.
    EXPECT_EQ(QByteArray::fromBase64(sha1Base64("abc").toLatin1()),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Base64("abc"), "YTk5OTNlMzY0NzA2ODE2YWJhM2UyNTcxNzg1MGMyNmM5Y2QwZDg5ZA==");

    QTemporaryDir dir;
    // A fixed seed makes a failing index fail again on the next run.
    QRandomGenerator random(4711);
    QStringList texts;
    for (int i = 0; i < 100; ++i) {
        QString text;
        const int length = static_cast<int>(random.bounded(40));
        for (int k = 0; k < length; ++k) {
            // ASCII, Latin-1, CJK and astral code points.
            static constexpr char32_t kBase[] = {0x20, 0xA0, 0x4E00, 0x1F300};
            // The offset runs from 0 to 0x5E, so the ASCII range ends at 0x7E and leaves out the
            // control characters.
            const char32_t u = kBase[random.bounded(4)] + random.bounded(0x5F);
            // An astral code point becomes two UTF-16 units, so the text can be longer than
            // length.
            text += QString::fromUcs4(&u, 1);
        }
        texts << text;
        // Closed and flushed at the end of each turn, before the shell reads it.
        QFile file(dir.filePath(QString::number(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // With -r the digest comes first on the line; cut keeps its 40 digits and tr drops the line
    // break, which would otherwise be encoded too. echo then ends each result's line.
    const QByteArray out = runTool(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("for i in $(seq 0 99); do openssl dgst -sha1 -r %1/$i | cut -c1-40 | "
                        "tr -d '\\n' | base64 -w 0; echo; done")
             .arg(dir.path())});
    const QList<QByteArray> lines = out.split('\n');
    // The output's last line break adds an empty item, so 101 are usual.
    ASSERT_GE(lines.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(sha1Base64(texts[i]), QString::fromLatin1(lines[i])) << i;
    }
}

TEST(StringHelpers, Base64AgainstCoreutilsInLinesOf64WithCrLf) {
    QTemporaryDir dir;
    QRandomGenerator random(1234);
    std::vector<QByteArray> inputs;
    // Covers every remainder modulo 3, hence each form of padding, and the line limit: 48 bytes
    // fill one line of 64 characters and 49 start a second.
    for (int size = 0; size <= 200; ++size) {
        QByteArray bytes(size, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(random.bounded(256));
        }
        QFile file(dir.filePath(QString::number(size)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        inputs.push_back(bytes);
    }
    // Results span several lines, so a "#", which is outside the Base64 alphabet, marks where each
    // ends.
    const QByteArray out =
        runTool(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("for i in $(seq 0 200); do base64 -w 64 %1/$i; echo '#'; done")
                     .arg(dir.path())});
    QList<QByteArray> blocks = out.split('#');
    ASSERT_GE(blocks.size(), 201);
    for (int size = 0; size <= 200; ++size) {
        QByteArray expected = blocks[size];
        if (expected.startsWith('\n')) {
            expected.remove(0, 1);  // the break after the previous "#"
        }
        // base64 ends its output with a line break; the encoder is expected to add none after the
        // last line.
        if (expected.endsWith('\n')) {
            expected.chop(1);
        }
        expected.replace("\n", "\r\n");
        const QString encoded = base64String(inputs[size]);
        EXPECT_EQ(encoded.toLatin1(), expected) << size;
        EXPECT_EQ(stringWithBase64Data(inputs[size]), encoded);
        // Decoding skips the breaks and any other character outside the alphabet.
        QString noisy = encoded;
        // Goes from the end to the front so that an insertion doesn't shift the places still to
        // come. Noise lands after the last character too, and can split the padding.
        for (qsizetype k = noisy.size(); k > 0; k -= 7) {
            noisy.insert(k, QStringLiteral(" *\u00E9\n"));
        }
        EXPECT_EQ(dataWithBase64String(noisy), inputs[size]) << size;
    }
}

TEST(StringHelpers, Base64Rfc4648VectorsAndUndecodableTexts) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(base64EncodedString(plain), coded);
        EXPECT_EQ(dataWithBase64String(coded), QByteArray(plain));
    }
    // Length and padding are strict although foreign characters are skipped: missing padding, data
    // after it and "=" inside a group all fail. The result is nullopt, distinct from the empty
    // array that "" decodes to.
    for (const char* bad : {"Z", "Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "Zm=8", "Zm9vY"}) {
        EXPECT_EQ(dataWithBase64String(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(base64CharacterSet(),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
}

TEST(StringHelpers, UuidsAreVersion4ForPython) {
    QStringList uuids;
    QSet<QString> distinct;
    for (int i = 0; i < 50; ++i) {
        const QString uuid = generateUUID();
        EXPECT_EQ(uuid, uuid.toUpper());
        uuids << uuid;
        distinct.insert(uuid);
    }
    EXPECT_EQ(distinct.size(), 50);
    // uuid.UUID also reads forms without hyphens, so comparing str(u) in capitals with the input
    // checks the layout as well as version and variant.
    const QByteArray out =
        runTool(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, uuid\n"
                                "for l in sys.stdin.read().split():\n"
                                "    u = uuid.UUID(l)\n"
                                "    print(u.version == 4 and u.variant == uuid.RFC_4122 and "
                                "str(u).upper() == l)\n")},
                uuids.join(u'\n').toLatin1());
    // An unreadable UUID would end the script early and leave fewer than 50 lines.
    EXPECT_EQ(out, QByteArray("True\n").repeated(50));
}

}  // namespace
