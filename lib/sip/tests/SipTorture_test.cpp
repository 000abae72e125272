// The RFC 4475 torture messages through the framing: datagrams, streams
// split anywhere, and print / read-back round trips.

#include <gtest/gtest.h>

#include <map>

#include "SipFramingHelpers.h"
#include "zor/sip/SipHeaders.h"

namespace {

using zor::sip::test::Framer;
using zor::sip::test::KindsOf;
using zor::sip::test::TortureFile;

// 3.1.1: valid, with the failures the framing attaches on purpose.
const std::map<std::string, std::vector<int>> kValid = {
    {"wsinv", {}},
    {"intmeth", {SipParsingException::UnsupportedMethod}},
    {"esc01", {}},
    {"escnull", {}},
    {"esc02", {SipParsingException::UnsupportedMethod}},
    {"lwsdisp", {}},
    {"longreq", {}},
    // The INVITE that follows the REGISTER is discarded; its own failure (bytes
    // past its Content-Length) travels with the REGISTER.
    {"dblreq",
     {SipParsingException::GarbageAfterMessage, SipParsingException::MultipleMessagesPerDatagram}},
    {"semiuri", {}},
    {"transports", {}},
    {"mpart01", {SipParsingException::UnsupportedContentType}},
    {"unreason", {}},
    {"noreason", {}},
};

// 3.2 to 3.4: they parse; answering them is the business of higher layers.
const std::vector<std::string> kParses = {"badbranch", "insuf",  "unkscm",   "novelsc",  "unksm2",
                                          "bext01",    "invut",  "regaut01", "multi01",  "mcl01",
                                          "bcast",     "zeromf", "cparam01", "cparam02", "regescrt",
                                          "sdp01",     "inv2543"};

// 3.1.2: must be refused. The ones the grammar of these Parts reads without
// complaint are listed with the rule that accepts them.
const std::map<std::string, const char*> kInvalid = {
    {"badinv01", nullptr},
    {"clerr", nullptr},
    {"ncl", nullptr},
    {"scalar02", nullptr},
    {"scalarlg", nullptr},
    {"quotbal", "a display name may be any text before \"<\", unquoted as far as it goes"},
    {"ltgtruri", nullptr},
    {"lwsruri", nullptr},
    {"lwsstart", "line assembly turns every run of white space into one SP"},
    {"trws", "line assembly drops white space at the end of a line"},
    {"escruri", "the header part of a URI (\"?Route=...\") is read and dropped"},
    {"baddate", "Date is not a registered header: an extension header keeps its text unread"},
    {"regbadct", "an addr-spec URI keeps no header part; \"?Route=...\" is read and dropped"},
    {"badaspec",
     "header values are read with one SP skipped around every item, so \"< sip:... >\" reads as "
     "<sip:...>"},
    {"baddn", nullptr},
    {"badvers", nullptr},
    {"mismatch01",
     "the framing reads it; the core answers it 400 before any handler (SipCore_test)"},
    {"mismatch02", nullptr},
    {"bigcode", nullptr},
};

// Expects a Framer made for datagrams and feeds it the bytes in one piece. Gives back the first
// message or null; the caller keeps the Framer and can still ask it how many messages came and
// which failures were reported apart from them.
std::shared_ptr<SipMessage> AsDatagram(const std::string& bytes, Framer& f) {
    f.Feed(bytes);
    auto messages = f.listener.Messages();
    return messages.empty() ? nullptr : messages[0];
}

// Every header of the message and of its parts, printed.
std::vector<std::string> HeaderTexts(const SipMessage& m) {
    std::vector<std::string> out;
    for (const auto& h : m.m_Headers) {
        out.push_back(h->ToString());
    }
    for (const auto& part : m.GetParts()) {
        for (const auto& h : part->m_Headers) {
            // The prefix keeps a part's header distinct from the same header on the message, so a
            // header that moved from one to the other shows up in a comparison.
            out.push_back("part " + h->ToString());
        }
    }
    return out;
}

// Collects the message's own body first and then those of its parts. Empty bodies are left out, so
// a missing payload and an empty one compare as equal, which the multipart round trip relies on.
std::vector<std::string> Bodies(const SipMessage& m) {
    std::vector<std::string> out;
    if (m.m_pPayload && !m.m_pPayload->GetData().empty()) {
        out.push_back(m.m_pPayload->GetData());
    }
    for (const auto& part : m.GetParts()) {
        if (part->m_pPayload && !part->m_pPayload->GetData().empty()) {
            out.push_back(part->m_pPayload->GetData());
        }
    }
    return out;
}

// Each header reads back from its own printed line to the same text.
void ExpectHeadersReadBack(const SipMessagePart& part, const std::string& name) {
    for (const auto& h : part.m_Headers) {
        const std::string line = h->ToString();
        // A fresh part for each header, so that index 0 below is the header just read.
        SipMessagePart again;
        try {
            zor::sip::test::AddHeader(again, line);
        } catch (const SipParsingException& e) {
            ADD_FAILURE() << name << ": " << line << " does not read back: " << e.GetType();
            // Goes on with the next header, so one run reports every line that fails to parse.
            continue;
        }
        // Protects the index below and also catches a printed line that reads back as several
        // headers.
        ASSERT_EQ(again.m_Headers.size(), 1u);
        EXPECT_EQ(again.m_Headers[0]->ToString(), line) << name;
        // Equal text is not enough: a known header could come back as an extension header that
        // merely kept its text.
        EXPECT_EQ(again.m_Headers[0]->GetType(), h->GetType()) << name << ": " << line;
    }
}

// Normalises and prints the message, reads the text back, and expects the
// same header values and bodies.
void ExpectRoundTrip(SipMessage& m, const std::string& name) {
    // This changes the caller's message, which is why the parameter is not const and why the test
    // calls this function last.
    m.Normalize();
    const std::string text = m.ToString();
    Framer f(true);
    auto back = AsDatagram(text, f);
    ASSERT_TRUE(back) << name << "\n" << text;
    // Printing can cure a failure but must not add one. For dblreq the stray bytes behind the
    // REGISTER are not printed, so the copy has none; an unknown method is printed and fails the
    // same way again.
    EXPECT_TRUE(back->m_Exceptions.empty() ||
                KindsOf(back->m_Exceptions) == KindsOf(m.m_Exceptions))
        << name << testing::PrintToString(KindsOf(back->m_Exceptions));
    // Both sides must be in normal form, or harmless differences of notation would fail the
    // comparison.
    back->Normalize();
    const std::string again = back->ToString();
    // Without parts the second printing must equal the first character by character. With parts
    // that cannot be asked, so only headers and bodies are compared.
    if (m.GetParts().empty()) {
        EXPECT_EQ(HeaderTexts(*back), HeaderTexts(m)) << name << "\n" << text;
        EXPECT_EQ(again, text) << name;
    } else {
        // A new boundary, and the main part (empty here) printed first.
        auto withoutBodyHeaders = [](const SipMessage& msg) {
            std::vector<std::string> out;
            for (const auto& t : HeaderTexts(msg)) {
                // The type line holds the boundary, and the length depends on it. The search is
                // tied to position 0, so the same headers of a part, which start with "part ", are
                // still compared.
                if (t.rfind("Content-Type: multipart", 0) != 0 &&
                    t.rfind("Content-Length:", 0) != 0) {
                    out.push_back(t);
                }
            }
            return out;
        };
        EXPECT_EQ(withoutBodyHeaders(*back), withoutBodyHeaders(m)) << name << "\n" << text;
    }
    EXPECT_EQ(Bodies(*back), Bodies(m)) << name;
}

class SipTortureValidTest : public testing::TestWithParam<std::string> {};

TEST_P(SipTortureValidTest, DeliveredWithTheExpectedFailuresAndReadsBack) {
    const std::string name = GetParam();
    Framer f(true);
    auto m = AsDatagram(TortureFile(name), f);
    ASSERT_TRUE(m) << name;
    // This holds for dblreq too, since a datagram delivers one message at most.
    EXPECT_EQ(f.listener.Messages().size(), 1u);
    EXPECT_TRUE(f.listener.exceptions.empty());
    // Compared as a list, so the order of the failures counts as well as their kinds.
    EXPECT_EQ(KindsOf(m->m_Exceptions), kValid.at(name)) << name;
    EXPECT_TRUE(m->IsValid()) << name;
    ExpectHeadersReadBack(*m, name);
    for (const auto& part : m->GetParts()) {
        ExpectHeadersReadBack(*part, name);
    }
    ExpectRoundTrip(*m, name);
}

// The test names come from the table, so a new entry there becomes a test without further changes.
std::vector<std::string> ValidNames() {
    std::vector<std::string> names;
    for (const auto& [name, kinds] : kValid) {
        names.push_back(name);
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(Rfc4475, SipTortureValidTest, testing::ValuesIn(ValidNames()),
                         [](const auto& info) { return info.param; });

TEST(SipTortureTest, Mpart01KeepsItsTextPartAndRefusesTheBinaryOne) {
    Framer f(true);
    auto m = AsDatagram(TortureFile("mpart01"), f);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->GetParts().size(), 2u);
    ASSERT_TRUE(m->GetParts()[0]->m_pPayload);
    EXPECT_EQ(m->GetParts()[0]->m_pPayload->GetData(), "Hello");
    // The refused part keeps its place in the list and just has no payload, so code that walks the
    // parts must test the pointer.
    EXPECT_FALSE(m->GetParts()[1]->m_pPayload);
}

TEST(SipTortureTest, DblreqDeliversOnlyTheRegister) {
    Framer f(true);
    auto m = AsDatagram(TortureFile("dblreq"), f);
    ASSERT_TRUE(m);
    // The cast relies on the file holding a request; the parsed type is not checked first.
    EXPECT_EQ(static_cast<SipRequest&>(*m).GetMethod().GetMethod(), SipMethod::REGISTER);
}

class SipTortureParsesTest : public testing::TestWithParam<std::string> {};

// Failures attached to the message are not looked at here. The test asks only that something is
// delivered and that its headers print and read back.
TEST_P(SipTortureParsesTest, DeliveredWithHeadersRetrievable) {
    const std::string name = GetParam();
    Framer f(true);
    auto m = AsDatagram(TortureFile(name), f);
    ASSERT_TRUE(m) << name;
    for (const auto& h : m->m_Headers) {
        EXPECT_FALSE(h->ToString().empty());
    }
    ExpectHeadersReadBack(*m, name);
}

INSTANTIATE_TEST_SUITE_P(Rfc4475, SipTortureParsesTest, testing::ValuesIn(kParses),
                         [](const auto& info) { return info.param; });

class SipTortureInvalidTest : public testing::TestWithParam<std::string> {};

TEST_P(SipTortureInvalidTest, RefusedOrDeliveredWithAFailure) {
    const std::string name = GetParam();
    for (bool datagram : {true, false}) {
        Framer f(datagram);
        f.Feed(TortureFile(name));
        // A stream cannot know by itself that no more bytes will come, so a message that is still
        // incomplete gets its verdict only through this call.
        f.handler.OnEndOfInput();
        auto messages = f.listener.Messages();
        // Refusal has two forms: nothing is delivered, or a delivered message carries a failure.
        bool refused = messages.empty();
        for (const auto& m : messages) {
            refused |= !m->m_Exceptions.empty();
        }
        // Entries with a rule are expected to pass in both modes. If the grammar becomes stricter
        // the test fails and prints the rule, and the table entry then has to become nullptr.
        if (const char* rule = kInvalid.at(name)) {
            EXPECT_FALSE(refused) << name << " is now refused; it was accepted by: " << rule;
        } else {
            EXPECT_TRUE(refused) << name << (datagram ? " as a datagram" : " on a stream");
        }
    }
}

std::vector<std::string> InvalidNames() {
    std::vector<std::string> names;
    for (const auto& [name, rule] : kInvalid) {
        names.push_back(name);
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(Rfc4475, SipTortureInvalidTest, testing::ValuesIn(InvalidNames()),
                         [](const auto& info) { return info.param; });

// --- the same messages out of one byte stream ---

// What a stream delivered, comparable across ways of cutting the input.
std::vector<std::string> Outcome(const Framer& f) {
    // Messages and keep-alives come in the order of delivery, followed by the failures reported
    // without a message. The labels "body", "kind" and "part" keep the different sorts of text
    // from being mistaken for each other.
    std::vector<std::string> out;
    for (const auto& d : f.listener.delivered) {
        // An entry without a message stands for a keep-alive. It is recorded too, so a cut that
        // made the framing see an extra one would change the outcome.
        if (!d.message) {
            out.push_back("keep-alive");
            continue;
        }
        std::string text;
        for (const auto& h : HeaderTexts(*d.message)) {
            text += h + "\n";
        }
        for (const auto& b : Bodies(*d.message)) {
            text += "body " + b + "\n";
        }
        for (int kind : KindsOf(d.message->m_Exceptions)) {
            text += "kind " + std::to_string(kind) + "\n";
        }
        out.push_back(text);
    }
    for (const auto& list : f.listener.exceptions) {
        out.push_back("exceptions " + testing::PrintToString(KindsOf(list)));
    }
    return out;
}

std::string StreamOfValidMessages() {
    std::string all;
    for (const auto& [name, kinds] : kValid) {
        all += TortureFile(name);
    }
    return all;
}

TEST(SipTortureStreamTest, WholeAndByteByByteGiveTheSameMessages) {
    const std::string all = StreamOfValidMessages();
    Framer whole(false);
    whole.Feed(all);
    // The outcome of a single feed is the reference for the other ways of cutting. The table has
    // 13 entries, so 14 messages are expected below.
    const auto expected = Outcome(whole);
    // dblreq carries two messages; on a stream both count.
    EXPECT_EQ(whole.listener.Messages().size(), kValid.size() + 1);
    for (const auto& m : whole.listener.Messages()) {
        // On a stream nothing but the designed failures: kind 17 and kind 39.
        for (int kind : KindsOf(m->m_Exceptions)) {
            // The two datagram failures of dblreq must not appear: on a stream, bytes behind a
            // complete message are simply the start of the next one.
            EXPECT_TRUE(kind == SipParsingException::UnsupportedMethod ||
                        kind == SipParsingException::UnsupportedContentType)
                << kind;
        }
    }

    // Every token, line end and body is interrupted here, so the framing has to keep all its state
    // from one call to the next.
    Framer bytes(false);
    for (char c : all) {
        bytes.Feed(std::string(1, c));
    }
    EXPECT_EQ(Outcome(bytes), expected);
}

TEST(SipTortureStreamTest, SplitAtEveryPositionGivesTheSameMessages) {
    // Every cut inside each message, with the next message behind it so that
    // the cut also meets the boundary between two messages.
    std::vector<std::string> files;
    for (const auto& [name, kinds] : kValid) {
        files.push_back(TortureFile(name));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The last file is followed by the first: with 13 files, index 12 is paired with (12 + 1)
        // % 13 = 0.
        const std::string stream = files[i] + files[(i + 1) % files.size()];
        Framer whole(false);
        whole.Feed(stream);
        const auto expected = Outcome(whole);
        // Cuts start at 1 so that the first piece is never empty, and they include the full
        // length, where the cut falls exactly between the two messages.
        for (std::size_t cut = 1; cut <= files[i].size(); ++cut) {
            // A new Framer for each cut, so nothing left over from the previous one can influence
            // the result.
            Framer split(false);
            split.Feed(stream.substr(0, cut));
            split.Feed(stream.substr(cut));
            // Stops at the first difference, as one wrong state would otherwise be reported again
            // for many neighbouring cuts.
            ASSERT_EQ(Outcome(split), expected) << "file " << i << " cut at " << cut;
        }
    }
}

}  // namespace
