// The Lync roster reader: media state helpers, documents as a focus sends
// them, read back by Deserialize and by xmllint.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RootCapture.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "conference/lync/User.h"
#include "support/XmlLint.h"

namespace conference::lync::test {
namespace {

using Utils = ConferenceInfoUtilities;

// Short names for the two filter values and for kNotRead, so that the tables below fit on a line.
// The sweep in the first test also passes N as a status, not just as a filter.
constexpr int B = Utils::kFilterBlock;
constexpr int U = Utils::kFilterUnblock;
constexpr int N = Utils::kNotRead;

// Opens the root element and leaves it open, so whatever is appended has to end with
// </conference-info>. It also declares the msci prefix, without which the organizer and filter
// elements used below would not resolve to a namespace.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\"\n"
    "    xmlns:msci=\"http://schemas.microsoft.com/rtc/2005/08/confinfoextensions\"\n"
    "    entity=\"sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2\" state=\"full\" version=\"1\">\n";

// A document of one user whose endpoints are given.
std::string OneUser(const std::string& endpoints, const std::string& userAttributes = "") {
    // userAttributes is pasted straight after the closing quote of entity, so a value has to bring
    // its own leading space, as in " state=\"gone\"". Nothing is escaped here; the caller passes
    // text that is already valid XML.
    return std::string(kHead) + "<users><user entity=\"sip:bob@example.com\"" + userAttributes +
           "><display-text>Bob</display-text>" + endpoints + "</user></users></conference-info>\n";
}

// A media element; an empty status or filter is left out.
std::string Media(const std::string& id, const std::string& type, const std::string& status,
                  const std::string& filter) {
    // The type element is written in every case, so a medium with no type at all cannot be built
    // here and is spelled out by hand in the test that needs one.
    std::string text = "<media id=\"" + id + "\"><type>" + type + "</type>";
    // Leaving the element out is different from writing it empty: the tests want the reader's
    // handling of an absent value. For example Media("3", "chat", "sendrecv", "") gives a medium
    // with a type and a status but no filter.
    if (!status.empty()) {
        text += "<status>" + status + "</status>";
    }
    if (!filter.empty()) {
        // The msci prefix is bound by the root element only, so this text can be read only inside
        // a document begun with kHead or kOpen.
        text += "<msci:media-ingress-filter>" + filter + "</msci:media-ingress-filter>";
    }
    return text + "</media>";
}

std::string Endpoint(const std::string& entity, const std::string& media) {
    // The status written here belongs to the endpoint and is a sibling of the media elements, not
    // the status from which a medium's mode is worked out. The entity comes back twice after
    // reading: as the session's GUID and as one of the user's endpoint IDs.
    return "<endpoint entity=\"" + entity + "\"><status>connected</status>" + media + "</endpoint>";
}

// The roster of a conference in progress: organizer, both MCUs, a presenter
// with an audio/video and a chat endpoint, a held attendee, a partial and a
// deleted user.
const std::string kFullRoster = std::string(kHead) +
    "  <conference-description>\n"
    "    <subject>Weekly</subject>\n"
    "    <conf-uris>\n"
    "      <entry><uri>sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2</uri>"
    "<display-text>audio-video</display-text><purpose>audio-video</purpose></entry>\n"
    "      <entry><uri>sip:alice@example.com;gruu;opaque=app:conf:chat:id:K7Q2</uri>"
    "<purpose>chat</purpose></entry>\n"
    "      <entry><uri>sip:alice@example.com;gruu;opaque=app:conf:phone:id:K7Q2</uri></entry>\n"
    "    </conf-uris>\n"
    "    <msci:organizer><msci:display-name>Alice Example</msci:display-name>"
    "<msci:entity>sip:alice@example.com</msci:entity></msci:organizer>\n"
    "  </conference-description>\n"
    "  <users state=\"full\">\n"
    "    <user entity=\"sip:alice@example.com\" state=\"full\">\n"
    "      <display-text>Alice Example</display-text>\n"
    "      <roles><entry>presenter</entry><entry>attendee</entry></roles>\n"
    "      " + Endpoint("{A-AV}", Media("1", "audio", "sendrecv", "unblock") +
                                  Media("2", "video", "sendonly", "unblock")) + "\n"
    "      " + Endpoint("{A-IM}", Media("3", "chat", "sendrecv", "") +
                                  Media("4", "audio", "sendrecv", "unblock")) + "\n"
    "    </user>\n"
    "    <user entity=\"sip:bob@example.com\">\n"
    "      <display-text>Bob</display-text>\n"
    "      <roles/>\n"
    "      " + Endpoint("{B-AV}", Media("5", "audio", "inactive", "block") +
                                  Media("6", "video", "inactive", "block")) + "\n"
    "      " + Endpoint("{B-NONE}", "") + "\n"
    "    </user>\n"
    "    <user entity=\"sip:carol@example.com\" state=\"partial\">\n"
    "      <roles><entry>attendee</entry></roles>\n"
    "      " + Endpoint("{C-AV}", Media("7", "audio", "sendrecv", "")) + "\n"
    "    </user>\n"
    "    <user entity=\"sip:dave@example.com\" state=\"deleted\"/>\n"
    "  </users>\n"
    "</conference-info>\n";

// Its single conference URI holds both "audio-video" and "chat", which tests which of the two
// wins. The organizer has an entity but no display name. The closing root tag stays at the end
// because one test cuts the text there to splice in an empty users element.
const std::string kNoUsers = std::string(kHead) +
    "  <conference-description>\n"
    "    <conf-uris><entry><uri>sip:alice@example.com;gruu;opaque=app:conf:audio-video:chat:id:9</uri>"
    "</entry></conf-uris>\n"
    "    <msci:organizer><msci:entity>sip:alice@example.com</msci:entity></msci:organizer>\n"
    "  </conference-description>\n"
    "</conference-info>\n";

// at() throws for a missing session instead of reading past the end, so a wrong count fails the
// test cleanly. The result is null when the stored object is of another dynamic type; it shares
// ownership with the user's own pointer.
std::shared_ptr<EndpointMediaSession> Session(const User& user, std::size_t i) {
    return std::dynamic_pointer_cast<EndpointMediaSession>(user.mediaSessions.at(i));
}

// The tests read endpoint IDs and the alternate URI through the derived type, while GetUri and
// IsEqual are also called on the pointer as it is stored. The cast gives null for an identity of
// another kind, and the callers dereference it unchecked.
std::shared_ptr<UserIdentity> IdentityOf(const User& user) {
    return std::dynamic_pointer_cast<UserIdentity>(user.identity);
}

// Looks for a substring, so anything the logger puts before or after the text does not matter. The
// expected texts must still match exactly within themselves, including spacing.
bool Contains(const std::vector<std::string>& messages, const std::string& text) {
    for (const std::string& message : messages) {
        if (message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Sweeps four filters against six statuses, 24 pairs, through the three helpers. The table names
// only the pairs with a result of their own; the rest must give KDMM_NONE, not muted and not on
// hold, so a new special case in the helpers shows up here even if nobody adds a row.
TEST(LyncMediaState, FilterAndStatusGiveModeMutedAndHold) {
    struct Row {
        int filter;
        int status;
        KDMediaMode mode;
        bool muted;
        bool onHold;
    };
    // A block takes away the sending half: sendrecv under block becomes KDMM_RECVONLY and muted.
    // Block with sendonly is left out on purpose of the pattern, since nothing remains and the
    // default row applies. Only block with inactive counts as hold, and it is not muted.
    const std::vector<Row> named = {
        {B, Utils::kStatusRecvOnly, KDMM_RECVONLY, true, false},
        {B, Utils::kStatusSendRecv, KDMM_RECVONLY, true, false},
        {U, Utils::kStatusRecvOnly, KDMM_RECVONLY, true, false},
        {U, Utils::kStatusSendOnly, KDMM_SENDONLY, false, false},
        {U, Utils::kStatusSendRecv, KDMM_SENDRECV, false, false},
        {B, Utils::kStatusInactive, KDMM_NONE, false, true},
    };
    for (int filter : {N, B, U, 2}) {
        for (int status : {N, 0, 1, 2, 3, 4}) {
            // Starts from the default outcome and is overwritten when a named row has the same
            // filter and status, so an unnamed pair keeps KDMM_NONE, false, false.
            Row expected{filter, status, KDMM_NONE, false, false};
            for (const Row& row : named) {
                if (row.filter == filter && row.status == status) {
                    expected = row;
                }
            }
            SCOPED_TRACE("filter " + std::to_string(filter) + " status " + std::to_string(status));
            EXPECT_EQ(Utils::MediaStatusToMediaMode(filter, status), expected.mode);
            EXPECT_EQ(Utils::IsMuted(filter, status), expected.muted);
            EXPECT_EQ(Utils::IsOnHold(filter, status), expected.onHold);
        }
    }
}

TEST(LyncMediaState, AudioMediumOfADocumentGivesModeAndMuted) {
    struct Row {
        const char* status;
        const char* filter;  // "" when the element is absent
        KDMediaMode mode;
        bool muted;
    };
    // The same rules seen through a whole document. An absent filter and the unknown word "open"
    // both act like unblock, so sendrecv stays KDMM_SENDRECV. An absent or unknown status gives
    // KDMM_NONE without making the document unreadable. In these rows muted is true exactly where
    // the mode is KDMM_RECVONLY.
    const std::vector<Row> rows = {
        {"recvonly", "block", KDMM_RECVONLY, true},   {"sendrecv", "block", KDMM_RECVONLY, true},
        {"sendonly", "block", KDMM_NONE, false},      {"inactive", "block", KDMM_NONE, false},
        {"recvonly", "unblock", KDMM_RECVONLY, true}, {"sendonly", "unblock", KDMM_SENDONLY, false},
        {"sendrecv", "unblock", KDMM_SENDRECV, false}, {"inactive", "unblock", KDMM_NONE, false},
        {"sendrecv", "", KDMM_SENDRECV, false},       {"sendonly", "", KDMM_SENDONLY, false},
        {"", "block", KDMM_NONE, false},              {"loud", "block", KDMM_NONE, false},
        {"sendrecv", "open", KDMM_SENDRECV, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.status) + "/" + row.filter);
        const auto info = Utils::Deserialize(
            OneUser(Endpoint("{E}", Media("a1", "audio", row.status, row.filter))));
        ASSERT_TRUE(info);
        ASSERT_EQ(info->users.size(), 1u);
        const auto session = Session(info->users[0], 0);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->audioMode, row.mode);
        EXPECT_EQ(session->videoMode, KDMM_NONE);
        EXPECT_EQ(session->muted, row.muted);
        // Holds for the inactive/block row too, although IsOnHold is true for that pair. An
        // endpoint is on hold only when its video is blocked and inactive as well, and these
        // documents carry audio alone.
        EXPECT_FALSE(session->onHold);
        EXPECT_EQ(session->sessionGuid, "{E}");
        EXPECT_EQ(session->audioMediaId, "a1");
    }
}

TEST(LyncMediaState, OnHoldOnlyWhenAudioAndVideoAreBlockedInactive) {
    struct Row {
        std::string media;
        bool onHold;
    };
    // Hold is judged over the endpoint's audio and video together, whichever comes first in the
    // document. One medium that differs in status or in filter is enough to cancel it, and so is a
    // missing one, as the last two rows show.
    const std::vector<Row> rows = {
        {Media("a", "audio", "inactive", "block") + Media("v", "video", "inactive", "block"), true},
        {Media("v", "video", "inactive", "block") + Media("a", "audio", "inactive", "block"), true},
        {Media("a", "audio", "inactive", "block") + Media("v", "video", "sendrecv", "block"), false},
        {Media("a", "audio", "inactive", "block") + Media("v", "video", "inactive", "unblock"), false},
        {Media("a", "audio", "inactive", "block"), false},
        {Media("v", "video", "inactive", "block"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.media);
        const auto info = Utils::Deserialize(OneUser(Endpoint("{E}", row.media)));
        ASSERT_TRUE(info);
        EXPECT_EQ(Session(info->users.at(0), 0)->onHold, row.onHold);
    }
}

TEST(LyncConferenceInfo, RosterGivesOrganizerMcusUsersAndSessions) {
    zor::log::test::RootCapture capture("lync-confinfo-roster");
    const auto info = Utils::Deserialize(kFullRoster);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->organizerURI, "sip:alice@example.com");
    EXPECT_EQ(info->organizerDisplayName, "Alice Example");
    // The third entry of the document, whose URI names "phone", must not appear. The chat entry
    // has no display text and is kept all the same, so that element is not needed for an entry to
    // count.
    EXPECT_EQ(info->conferenceURIs,
              (std::map<std::string, std::string>{
                  {"audio-video", "sip:alice@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2"},
                  {"chat", "sip:alice@example.com;gruu;opaque=app:conf:chat:id:K7Q2"}}));
    ASSERT_EQ(info->users.size(), 4u);

    const User& alice = info->users[0];
    EXPECT_EQ(alice.identity->GetUri(), "sip:alice@example.com");
    // The IDs keep the document's order, and the chat endpoint is listed beside the audio/video
    // one even though its media are not read.
    EXPECT_EQ(IdentityOf(alice)->GetEndpointIds(), (std::vector<std::string>{"{A-AV}", "{A-IM}"}));
    EXPECT_EQ(IdentityOf(alice)->GetAlternateUri(), "");
    EXPECT_EQ(alice.displayName, "Alice Example");
    EXPECT_EQ(alice.state, KDPS_Connected);
    EXPECT_EQ(alice.reasonCode, KDPRC_Success);
    ASSERT_TRUE(alice.privilege);
    // Alice has two role entries, presenter and then attendee, and the privilege names presenter
    // alone. Bob's empty roles element below gives no privilege object at all, so code using the
    // pointer has to allow for null.
    EXPECT_EQ(alice.privilege->ToString(), "Role: presenter");
    ASSERT_EQ(alice.mediaSessions.size(), 2u);
    EXPECT_EQ(Session(alice, 0)->ToString(), "Session GUID: {A-AV}Audi oMedia ID: 1Video Media ID: 2");
    EXPECT_EQ(Session(alice, 0)->audioMode, KDMM_SENDRECV);
    EXPECT_EQ(Session(alice, 0)->videoMode, KDMM_SENDONLY);
    EXPECT_FALSE(Session(alice, 0)->muted);
    // The chat medium ends the scan: the later audio medium is not read.
    EXPECT_EQ(Session(alice, 1)->ToString(), "Session GUID: {A-IM}Audi oMedia ID: Video Media ID: ");
    EXPECT_EQ(Session(alice, 1)->audioMode, KDMM_NONE);
    EXPECT_FALSE(Session(alice, 1)->muted);

    const User& bob = info->users[1];
    EXPECT_EQ(bob.state, KDPS_Connected);
    EXPECT_FALSE(bob.privilege);
    ASSERT_EQ(bob.mediaSessions.size(), 2u);
    // Bob's audio and video are both inactive and blocked, the one combination that means hold.
    // Muted stays false, because a held medium has no receiving mode left. His second endpoint has
    // no media but still gets a session carrying its GUID.
    EXPECT_TRUE(Session(bob, 0)->onHold);
    EXPECT_FALSE(Session(bob, 0)->muted);
    EXPECT_EQ(Session(bob, 1)->sessionGuid, "{B-NONE}");
    EXPECT_EQ(Session(bob, 1)->audioMode, KDMM_NONE);
    EXPECT_FALSE(Session(bob, 1)->onHold);

    const User& carol = info->users[2];
    // Carol's user state is "partial", which read on its own gives KDPS_Disconnected. Her missing
    // display text becomes an empty name, and her audio without a filter is treated as unblocked,
    // so sendrecv survives as it stands.
    EXPECT_EQ(carol.state, KDPS_Disconnected);
    EXPECT_EQ(carol.displayName, "");
    EXPECT_EQ(carol.privilege->ToString(), "Role: attendee");
    EXPECT_EQ(Session(carol, 0)->audioMode, KDMM_SENDRECV);

    // Deserialize keeps a deleted user in the list, merely disconnected and without sessions.
    // Dropping such users is left to StartRecord and Merge, so a caller that reads a single
    // document this way sees them.
    const User& dave = info->users[3];
    EXPECT_EQ(dave.state, KDPS_Disconnected);
    EXPECT_TRUE(dave.mediaSessions.empty());
    EXPECT_TRUE(IdentityOf(dave)->GetEndpointIds().empty());
    // Carol's audio medium has no filter; nothing else fails.
    std::vector<std::string> failures;
    // Alice's chat medium has no filter either, yet exactly one failure is expected: a chat medium
    // ends the scan of its endpoint, so its filter is never asked for. A second message here would
    // mean that the scan goes further than it should.
    for (const std::string& message : capture.Messages()) {
        if (message.find("Failed") != std::string::npos) {
            failures.push_back(message);
        }
    }
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_NE(failures[0].find("DetermineEndpointMediaAVState: Failed to MediaType.getMediaIngressFilter. "
                               "Use default value INT_UNBLOCK. Reason = "),
              std::string::npos);
}

// The order of media matters. With chat first, the complete audio and video that follow are
// ignored, and only the GUID tells this session from an empty one.
TEST(LyncConferenceInfo, EndpointWhoseFirstMediumIsChatCarriesOnlyItsGuid) {
    const auto info = Utils::Deserialize(OneUser(
        Endpoint("{IM}", Media("c", "chat", "sendrecv", "") + Media("a", "audio", "sendrecv", "unblock") +
                             Media("v", "video", "sendrecv", "unblock"))));
    ASSERT_TRUE(info);
    const auto session = Session(info->users.at(0), 0);
    EXPECT_EQ(session->sessionGuid, "{IM}");
    EXPECT_EQ(session->audioMode, KDMM_NONE);
    EXPECT_EQ(session->videoMode, KDMM_NONE);
    EXPECT_EQ(session->audioMediaId, "");
    EXPECT_EQ(session->videoMediaId, "");
    EXPECT_FALSE(session->muted);
    EXPECT_FALSE(session->onHold);
}

TEST(LyncConferenceInfo, MediaOfAnotherOrNoTypeAreSkipped) {
    // A medium without a type, one of a foreign type and one whose type differs only in case are
    // passed over. Unlike chat they do not end the scan, so the video medium after them is still
    // read.
    const std::vector<std::string> media = {
        "<media id=\"x\"><status>sendrecv</status></media>",
        Media("x", "applicationsharing", "sendrecv", "unblock"),
        Media("x", "Audio", "sendrecv", "unblock"),
    };
    for (const std::string& medium : media) {
        SCOPED_TRACE(medium);
        const auto info = Utils::Deserialize(
            OneUser(Endpoint("{E}", medium + Media("v", "video", "sendrecv", "unblock"))));
        ASSERT_TRUE(info);
        const auto session = Session(info->users.at(0), 0);
        EXPECT_EQ(session->sessionGuid, "{E}");
        EXPECT_EQ(session->audioMode, KDMM_NONE);
        EXPECT_EQ(session->audioMediaId, "");
        EXPECT_EQ(session->videoMode, KDMM_SENDRECV);
        EXPECT_EQ(session->videoMediaId, "v");
    }
}

TEST(LyncConferenceInfo, DocumentWithoutUsersKeepsOrganizerAndMcus) {
    struct Row {
        const char* name;
        std::string document;
    };
    // Cuts the document at its last closing root tag and puts an empty users element in front of a
    // new one. An empty list and a missing list must lead to the same result and the same log
    // message.
    const std::string emptyUsers = kNoUsers.substr(0, kNoUsers.rfind("</conference-info>")) +
                                   "<users state=\"full\"/></conference-info>\n";
    for (const Row& row : {Row{"absent", kNoUsers}, Row{"empty", emptyUsers}}) {
        SCOPED_TRACE(row.name);
        zor::log::test::RootCapture capture("lync-confinfo-nousers");
        const auto info = Utils::Deserialize(row.document);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->organizerURI, "sip:alice@example.com");
        EXPECT_EQ(info->organizerDisplayName, "");
        // One URI naming both MCU types is the audio-video MCU's only.
        EXPECT_EQ(info->conferenceURIs,
                  (std::map<std::string, std::string>{
                      {"audio-video", "sip:alice@example.com;gruu;opaque=app:conf:audio-video:chat:id:9"}}));
        EXPECT_TRUE(info->users.empty());
        // Running out of users is logged but is no failure: the record is still returned with the
        // organizer and URIs read before that point. The text is compared with its double space,
        // so tidying the message breaks this check.
        EXPECT_TRUE(Contains(capture.Messages(),
                             "Deserialize. Conference Info does not contains  <users> section. "
                             "Processing is stopped."));
    }
}

TEST(LyncConferenceInfo, UnreadableDocumentGivesNothing) {
    // Covers text that is no XML, a document that breaks off, and well-formed documents with a
    // state value the reader does not know. States are compared with case, so "Full" is refused
    // where "full" is accepted. Each one must give a null result and a logged reason, never a
    // partly filled record.
    const std::vector<std::string> documents = {
        "",
        "not xml",
        std::string(kHead) + "<users><user entity=\"sip:b@example.com\">",
        OneUser(Endpoint("{E}", ""), " state=\"gone\""),
        // A bad state after a good user drops the users already built.
        std::string(kHead) + "<users><user entity=\"sip:a@example.com\"/>"
                             "<user entity=\"sip:b@example.com\" state=\"Full\"/></users></conference-info>",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        zor::log::test::RootCapture capture("lync-confinfo-bad");
        EXPECT_FALSE(Utils::Deserialize(document));
        EXPECT_TRUE(Contains(capture.Messages(), "Deserialize: Failed to deserialize conference-info. Reason: "));
    }
}

// Nesting past the parser's depth bound, and entities that expand a
// thousand-fold: refused without exhausting the stack or memory.
TEST(LyncConferenceInfo, HostileDocumentsAreRefused) {
    // The end tags are written as well, which makes the document well-formed. A refusal therefore
    // has to come from the depth of nesting and not from a syntax error.
    std::string deep = std::string(kHead) + "<users>";
    for (int i = 0; i < 100000; ++i) {
        deep += "<user entity=\"sip:a@example.com\">";
    }
    for (int i = 0; i < 100000; ++i) {
        deep += "</user>";
    }
    deep += "</users></conference-info>";
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE conference-info [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity refers ten times to the one before. With ten characters in a, b stands for 100,
    // c for 1000, and so on up to h, which would expand to 100,000,000 characters from a document
    // of well under a kilobyte.
    for (char name = 'b'; name <= 'h'; ++name) {
        laughs += std::string("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i) {
            // name - 1 is an int, which std::string's operator+ does not accept, hence the cast
            // back to char. For name 'b' this writes "&a;".
            laughs += std::string("&") + static_cast<char>(name - 1) + ";";
        }
        laughs += "\">";
    }
    laughs += "]><conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" entity=\"x\">"
              "<users><user entity=\"&h;\"/></users></conference-info>";
    // Goes over pointers because an initializer list of strings would copy both documents, and the
    // nested one is about 4 MB: 100,000 times 40 characters for a start and an end tag.
    for (const std::string* document : {&deep, &laughs}) {
        EXPECT_FALSE(Utils::Deserialize(*document));
    }
}

TEST(LyncConferenceInfo, UserStateGivesParticipantState) {
    struct Row {
        const char* attributes;
        KDParticipantState state;
    };
    // This is the state a user gets when a document is read on its own. Merging differs: a
    // "partial" user who is already held keeps the state of the held record, as the test of
    // earlier copies checks further down.
    for (const Row& row : {Row{"", KDPS_Connected}, Row{" state=\"full\"", KDPS_Connected},
                           Row{" state=\"partial\"", KDPS_Disconnected},
                           Row{" state=\"deleted\"", KDPS_Disconnected}}) {
        SCOPED_TRACE(row.attributes);
        const auto info = Utils::Deserialize(OneUser("", row.attributes));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->users.at(0).state, row.state);
    }
}

TEST(LyncConferenceInfo, EndpointIdsAreKeptOnceAndEachEndpointHasASession) {
    const auto info = Utils::Deserialize(OneUser(
        Endpoint("{X}", Media("a", "audio", "sendrecv", "unblock")) + Endpoint("{Y}", "") +
        Endpoint("{X}", Media("b", "audio", "recvonly", "unblock"))));
    ASSERT_TRUE(info);
    const User& user = info->users.at(0);
    // {X} occurs twice, and the two lists treat that differently: the identity keeps two distinct
    // IDs, while mediaSessions has one entry for each endpoint element, three in all. The
    // positions in the two lists therefore do not correspond.
    EXPECT_EQ(IdentityOf(user)->GetEndpointIds(), (std::vector<std::string>{"{X}", "{Y}"}));
    ASSERT_EQ(user.mediaSessions.size(), 3u);
    EXPECT_EQ(Session(user, 2)->audioMode, KDMM_RECVONLY);
}

TEST(LyncConferenceInfo, XmllintSeesWhatDeserializeReads) {
    const std::vector<std::string> fixtures = {
        kFullRoster, kNoUsers,
        OneUser(Endpoint("{IM}", Media("c", "chat", "sendrecv", "") + Media("a", "audio", "sendrecv", "unblock"))),
        OneUser(Endpoint("{E}", Media("a", "audio", "inactive", "block") + Media("v", "video", "inactive", "block")) +
                Endpoint("{F}", ""))};
    for (const std::string& fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const conference::test::XmlLint lint(fixture);
        ASSERT_EQ(lint.Run("--noout").status, 0);
        const auto info = Utils::Deserialize(fixture);
        ASSERT_TRUE(info);
        // The counts taken from the reader are compared with XPath counts over the same text, so
        // the expected numbers do not depend on the code under test. For kFullRoster that is 4
        // users, 5 endpoints, 3 audio media and 2 video media.
        std::size_t sessions = 0;
        std::size_t audio = 0;
        std::size_t video = 0;
        for (const User& user : info->users) {
            sessions += user.mediaSessions.size();
            for (std::size_t i = 0; i < user.mediaSessions.size(); ++i) {
                // A medium counts as read when its ID was stored, so every fixture medium needs a
                // non-empty ID. A session has room for one audio and one video ID; a fixture with
                // two audio media in one endpoint would make the two counts disagree.
                audio += Session(user, i)->audioMediaId.empty() ? 0 : 1;
                video += Session(user, i)->videoMediaId.empty() ? 0 : 1;
            }
        }
        // Ends inside an open quote: each use adds the element name, the closing quote and the
        // bracket. The namespace is tested explicitly because an unprefixed name in XPath 1.0
        // matches only elements in no namespace, which would make every count zero.
        const std::string ci = "*[namespace-uri()='urn:ietf:params:xml:ns:conference-info' and local-name()='";
        // Leaves out media that have a chat medium before them in the same endpoint, the same cut
        // the reader makes. In kFullRoster this drops audio medium 4, which follows chat medium 3,
        // and leaves 1, 5 and 7.
        const std::string read = "[not(preceding-sibling::" + ci + "media'][" + ci + "type']='chat'])]";
        EXPECT_EQ(lint.XPath("count(//" + ci + "user'])"), std::to_string(info->users.size()));
        EXPECT_EQ(lint.XPath("count(//" + ci + "endpoint'])"), std::to_string(sessions));
        EXPECT_EQ(lint.XPath("count(//" + ci + "media'][" + ci + "type']='audio']" + read + ")"),
                  std::to_string(audio));
        EXPECT_EQ(lint.XPath("count(//" + ci + "media'][" + ci + "type']='video']" + read + ")"),
                  std::to_string(video));
    }
}


// ---- the root's entity, version and state, and each user's state

const char* const kOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\"\n"
    "    xmlns:msci=\"http://schemas.microsoft.com/rtc/2005/08/confinfoextensions\"";

// A roster document with `attributes` on its root and `users` as its users.
std::string Roster(const std::string& attributes, const std::string& users) {
    // kOpen stops before the ">" of the root's start tag so that each test can choose the entity,
    // version and state. The attributes must begin with a space; the bracket is added here.
    return std::string(kOpen) + attributes + "><users>" + users + "</users></conference-info>\n";
}

// A user element; `state` left out when empty.
std::string UserXml(const std::string& entity, const std::string& state,
                    const std::string& display = "", const std::string& endpoints = "") {
    std::string text = "<user entity=\"" + entity + "\"";
    // A missing state attribute is a case of its own, read as full, so it must be possible to
    // write a user without one.
    if (!state.empty()) {
        text += " state=\"" + state + "\"";
    }
    text += ">";
    if (!display.empty()) {
        text += "<display-text>" + display + "</display-text>";
    }
    return text + endpoints + "</user>";
}

// Begins with a space so that it can follow kOpen directly. The merge tests use the same entity
// throughout, since a later document with another entity is ignored.
const char kConf[] = " entity=\"sip:focus@example.com;gruu;opaque=app:conf:focus:id:K7Q2\"";

TEST(LyncRosterReader, RootAttributesAndUserStatesAreRead) {
    using S = RosterState;
    struct Row {
        const char* name;
        std::string document;
        bool readable;
        std::optional<std::uint32_t> version;
        S state;
        std::vector<S> users;
    };
    const std::string fourUsers = UserXml("sip:a@example.com", "full") +
                                  UserXml("sip:b@example.com", "partial") +
                                  UserXml("sip:c@example.com", "deleted") +
                                  UserXml("sip:d@example.com", "");
    // A missing version is allowed and gives no value, while one that is present but malformed
    // makes the whole document unreadable. Only plain digits up to 4294967295 are taken;
    // 4294967296 no longer fits 32 bits, and a sign, a blank or a fraction is refused. The root is
    // matched by name and namespace together.
    const std::vector<Row> rows = {
        {"full", Roster(std::string(kConf) + " state=\"full\" version=\"7\"", fourUsers), true, 7u,
         S::Full, {S::Full, S::Partial, S::Deleted, S::Full}},
        {"partial, largest version",
         Roster(std::string(kConf) + " state=\"partial\" version=\"4294967295\"",
                UserXml("sip:b@example.com", "partial")),
         true, 4294967295u, S::Partial, {S::Partial}},
        {"deleted", Roster(std::string(kConf) + " state=\"deleted\" version=\"0\"", ""), true, 0u,
         S::Deleted, {}},
        {"no state is full", Roster(std::string(kConf) + " version=\"2\"", ""), true, 2u, S::Full, {}},
        {"missing version", Roster(std::string(kConf) + " state=\"partial\"", ""), true,
         std::nullopt, S::Partial, {}},
        {"bad version: letters", Roster(std::string(kConf) + " version=\"abc\"", ""), false, {}, {}, {}},
        {"bad version: negative", Roster(std::string(kConf) + " version=\"-1\"", ""), false, {}, {}, {}},
        {"bad version: sign", Roster(std::string(kConf) + " version=\"+1\"", ""), false, {}, {}, {}},
        {"bad version: past 32 bits", Roster(std::string(kConf) + " version=\"4294967296\"", ""),
         false, {}, {}, {}},
        {"bad version: fraction", Roster(std::string(kConf) + " version=\"1.5\"", ""), false, {}, {}, {}},
        {"bad version: blank", Roster(std::string(kConf) + " version=\" 1\"", ""), false, {}, {}, {}},
        {"bad root state", Roster(std::string(kConf) + " state=\"gone\" version=\"1\"", ""), false,
         {}, {}, {}},
        {"bad user state",
         Roster(std::string(kConf) + " version=\"1\"", UserXml("sip:a@example.com", "Full")), false,
         {}, {}, {}},
        {"wrong root",
         "<conference xmlns=\"urn:ietf:params:xml:ns:conference-info\" version=\"1\"><users>" +
             UserXml("sip:a@example.com", "full") + "</users></conference>",
         false, {}, {}, {}},
        {"right name, another namespace",
         "<conference-info xmlns=\"urn:example:other\" version=\"1\"><users>" +
             UserXml("sip:a@example.com", "full") + "</users></conference-info>",
         false, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zor::log::test::RootCapture capture("roster");
        const std::shared_ptr<RosterInfo> roster = Utils::ReadRoster(row.document);
        // ReadRoster and Deserialize must agree on which documents are readable, so both run on
        // each row. For an unreadable row the version, state and user columns are only
        // placeholders, as the loop moves on before comparing them.
        EXPECT_EQ(Utils::Deserialize(row.document) != nullptr, row.readable);
        if (!row.readable) {
            EXPECT_EQ(roster, nullptr);
            EXPECT_TRUE(Contains(capture.Messages(), "Deserialize: Failed to deserialize conference-info"));
            continue;
        }
        ASSERT_NE(roster, nullptr);
        EXPECT_EQ(roster->entity, "sip:focus@example.com;gruu;opaque=app:conf:focus:id:K7Q2");
        EXPECT_EQ(roster->version, row.version);
        EXPECT_EQ(roster->state, row.state);
        EXPECT_EQ(roster->userStates, row.users);
        // userStates runs parallel to users: entry i is the state attribute of user i. Merge
        // depends on this pairing, so code that adds to one list has to add to the other.
        EXPECT_EQ(roster->userStates.size(), roster->users.size());
    }
}

// ---- merging later documents into the record the first one started

// "uri state display [endpoint ids]" of each held user.
std::vector<std::string> Summary(const ConferenceInfo& record) {
    std::vector<std::string> out;
    for (const User& user : record.users) {
        std::string line = IdentityOf(user)->GetUri() + " " +
                           (user.state == KDPS_Connected ? "connected" : "disconnected") + " " +
                           user.displayName + " [";
        for (const std::string& id : IdentityOf(user)->GetEndpointIds()) {
            line += id + ";";
        }
        out.push_back(line + "]");
    }
    return out;
}

std::string Ep(const std::string& entity, const std::string& status = "sendrecv") {
    // The audio medium is unblocked, so the status alone decides the outcome: the default gives
    // KDMM_SENDRECV, while "recvonly" gives KDMM_RECVONLY and a muted session.
    return Endpoint(entity, Media(entity + "-a", "audio", status, "unblock"));
}

TEST(LyncRosterMerge, LaterDocumentsFollowVersionAndStateRules) {
    // Ends inside the open quote of the version attribute, so each use has to supply the number
    // and the closing quote.
    const std::string v = std::string(kConf) + " version=\"";
    auto full = [&](int version, const std::string& users) {
        return Roster(v + std::to_string(version) + "\" state=\"full\"", users);
    };
    auto partial = [&](int version, const std::string& users) {
        return Roster(v + std::to_string(version) + "\" state=\"partial\"", users);
    };
    const std::string alice = UserXml("sip:alice@example.com", "full", "Alice", Ep("{A1}"));
    const std::string bob = UserXml("sip:bob@example.com", "full", "Bob", Ep("{B1}"));
    struct Row {
        const char* name;
        std::vector<std::string> documents;  // the first starts the record
        std::vector<bool> applied;           // of each later one
        std::vector<std::string> users;
        std::optional<std::uint32_t> version;
        bool missed = false;  // a full document is awaited
    };
    const std::string carol = UserXml("sip:carol@example.com", "full", "Carol", Ep("{C1}"));
    // A partial document applies only when its version is exactly one above the record's; a full
    // one applies whenever its version is higher. In "a full document after a gap", partial 3 on
    // top of version 1 is dropped and sets missed, full 1 is refused as not newer, and full 4
    // replaces the users and clears missed. Dropped documents leave the version as it was, which
    // is why a run of partials after a gap stays dropped.
    const std::vector<Row> rows = {
        {"partial updates one user and adds another",
         {full(1, alice + bob),
          partial(2, UserXml("sip:bob@example.com", "partial", "Bobby", Ep("{B2}")) +
                         UserXml("sip:carol@example.com", "full", "Carol", Ep("{C1}")))},
         {true},
         {"sip:alice@example.com connected Alice [{A1};]",
          "sip:bob@example.com connected Bobby [{B1};{B2};]",
          "sip:carol@example.com connected Carol [{C1};]"},
         2u},
        {"partial without a display text keeps the stored one",
         {full(1, bob), partial(2, UserXml("sip:bob@example.com", "partial", "", Ep("{B1}", "recvonly")))},
         {true},
         {"sip:bob@example.com connected Bob [{B1};]"},
         2u},
        {"deleted removes the user",
         {full(1, alice + bob), partial(2, UserXml("sip:bob@example.com", "deleted"))},
         {true},
         {"sip:alice@example.com connected Alice [{A1};]"},
         2u},
        {"a full user replaces its match",
         {full(1, alice), partial(2, UserXml("sip:alice@example.com", "full", "A.", Ep("{A9}")))},
         {true},
         {"sip:alice@example.com connected A. [{A9};]"},
         2u},
        {"a full document replaces the users",
         {full(1, alice + bob), full(2, UserXml("sip:carol@example.com", "", "Carol"))},
         {true},
         {"sip:carol@example.com connected Carol []"},
         2u},
        {"old and equal versions are ignored",
         {full(1, alice), partial(2, bob), partial(2, UserXml("sip:alice@example.com", "deleted")),
          partial(1, UserXml("sip:carol@example.com", "full")), full(1, "")},
         {true, false, false, false},
         {"sip:alice@example.com connected Alice [{A1};]", "sip:bob@example.com connected Bob [{B1};]"},
         2u},
        {"a partial after a gap is dropped, and so are the partials after it",
         {full(1, alice + bob), partial(5, carol),
          partial(6, UserXml("sip:bob@example.com", "deleted"))},
         {false, false},
         {"sip:alice@example.com connected Alice [{A1};]", "sip:bob@example.com connected Bob [{B1};]"},
         1u,
         true},
        {"a full document after a gap replaces the roster",
         {full(1, alice + bob), partial(3, carol), full(1, carol), full(4, bob + carol)},
         {false, false, true},
         {"sip:bob@example.com connected Bob [{B1};]",
          "sip:carol@example.com connected Carol [{C1};]"},
         4u},
        {"partials apply again once a full document came",
         {full(1, alice), partial(3, bob), full(4, alice), partial(5, bob)},
         {false, true, true},
         {"sip:alice@example.com connected Alice [{A1};]", "sip:bob@example.com connected Bob [{B1};]"},
         5u},
        {"documents without a version are applied in order",
         {Roster(kConf, alice), Roster(std::string(kConf) + " state=\"partial\"",
                                       UserXml("sip:alice@example.com", "deleted"))},
         {true},
         {},
         std::nullopt},
        {"another conference's document is ignored",
         {full(1, alice),
          Roster(" entity=\"sip:focus@example.com;gruu;opaque=app:conf:focus:id:OTHER\" version=\"2\"",
                 bob)},
         {false},
         {"sip:alice@example.com connected Alice [{A1};]"},
         1u},
        {"a deleted document drops every user",
         {full(1, alice + bob), Roster(v + "2\" state=\"deleted\"", "")},
         {true},
         {},
         2u},
        {"a first full document keeps no deleted user",
         {full(4, alice + UserXml("sip:bob@example.com", "deleted"))},
         {},
         {"sip:alice@example.com connected Alice [{A1};]"},
         4u},
        {"a partial before any full document is dropped until a full one comes",
         {partial(1, alice), partial(2, bob), full(3, bob + carol), partial(4, alice)},
         {false, true, true},
         {"sip:bob@example.com connected Bob [{B1};]",
          "sip:carol@example.com connected Carol [{C1};]",
          "sip:alice@example.com connected Alice [{A1};]"},
         4u},
        {"a first partial document leaves the roster empty and awaits a full one",
         {partial(4, alice + UserXml("sip:bob@example.com", "deleted"))},
         {},
         {},
         std::nullopt,
         true},
        {"a partial user not held is added as read",
         {full(1, alice), partial(2, UserXml("sip:dave@example.com", "partial", "Dave"))},
         {true},
         {"sip:alice@example.com connected Alice [{A1};]",
          "sip:dave@example.com disconnected Dave []"},
         2u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The mark belongs to one record: StartRecord fills it from the first document, and each
        // Merge checks and advances it. Sharing it between rows would carry a version from one
        // record into the next.
        RosterMark mark;
        const auto first = Utils::ReadRoster(row.documents.at(0));
        ASSERT_NE(first, nullptr);
        const std::shared_ptr<ConferenceInfo> record = Utils::StartRecord(*first, mark);
        std::vector<bool> applied;
        for (std::size_t i = 1; i < row.documents.size(); ++i) {
            const auto later = Utils::ReadRoster(row.documents[i]);
            ASSERT_NE(later, nullptr) << row.documents[i];
            // The return value says whether the document was taken. It is collected for every
            // later document, so a row also fixes which ones are refused, not just the final
            // roster.
            applied.push_back(Utils::Merge(*record, mark, *later));
        }
        EXPECT_EQ(applied, row.applied);
        EXPECT_EQ(Summary(*record), row.users);
        EXPECT_EQ(mark.version, row.version);
        EXPECT_EQ(mark.missed, row.missed);
        // Only the users follow later documents.
        EXPECT_EQ(record->organizerURI, first->organizerURI);
    }
}

// A partial update changes the held user's session and identity by new
// objects: a copy handed out before the merge keeps what it had.
TEST(LyncRosterMerge, PartialUpdateLeavesEarlierCopiesAlone) {
    RosterMark mark;
    const std::string v = std::string(kConf) + " version=\"";
    const auto first = Utils::ReadRoster(
        Roster(v + "1\"", UserXml("sip:bob@example.com", "full", "Bob", Ep("{B1}"))));
    ASSERT_NE(first, nullptr);
    const std::shared_ptr<ConferenceInfo> record = Utils::StartRecord(*first, mark);
    // Copies the user, but the identity and sessions inside are shared pointers, so the copy
    // points to the same objects as the record. If Merge changed those objects in place, this copy
    // would change with them, and the checks on it below would fail.
    const User before = record->users.at(0);
    const auto update = Utils::ReadRoster(Roster(
        v + "2\" state=\"partial\"",
        UserXml("sip:bob@example.com", "partial", "", Ep("{B1}", "recvonly") + Ep("{B2}"))));
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(Utils::Merge(*record, mark, *update));
    // Taken only after the merge, because Merge may rebuild or regrow the users vector and leave
    // an older reference dangling.
    const User& after = record->users.at(0);
    EXPECT_EQ(IdentityOf(before)->GetEndpointIds(), std::vector<std::string>{"{B1}"});
    EXPECT_EQ(IdentityOf(after)->GetEndpointIds(), (std::vector<std::string>{"{B1}", "{B2}"}));
    ASSERT_EQ(after.mediaSessions.size(), 2u);
    // The session for {B1} is replaced at its old position and {B2} is added after it. The record
    // now shows the recvonly update, while the copy taken earlier still shows sendrecv.
    EXPECT_EQ(Session(after, 0)->audioMode, KDMM_RECVONLY);
    EXPECT_TRUE(Session(after, 0)->muted);
    EXPECT_EQ(Session(before, 0)->audioMode, KDMM_SENDRECV);
    // Read on its own, the "partial" user in the update is KDPS_Disconnected. The held state has
    // to win, or every partial update would make a connected participant look gone.
    EXPECT_EQ(after.state, KDPS_Connected);
}

// Endpoints without entity give no shared ID: two users with one each stay
// two users, and neither is another user's match.
TEST(LyncRosterMerge, EndpointsWithoutEntityMatchNobody) {
    RosterMark mark;
    const std::string v = std::string(kConf) + " version=\"";
    // With no entity attribute there is nothing to identify the endpoint. If the missing value
    // were stored as an ordinary ID, Bob, Carol and Dave would all share it and be taken for one
    // user.
    const std::string bare = "<endpoint><status>connected</status></endpoint>";
    const auto first = Utils::ReadRoster(Roster(
        v + "1\" state=\"full\"", UserXml("sip:bob@example.com", "full", "Bob", bare) +
                                      UserXml("sip:carol@example.com", "full", "Carol", bare)));
    ASSERT_NE(first, nullptr);
    const std::shared_ptr<ConferenceInfo> record = Utils::StartRecord(*first, mark);
    ASSERT_EQ(record->users.size(), 2u);
    EXPECT_EQ(record->users[0].displayName, "Bob");
    EXPECT_EQ(record->users[1].displayName, "Carol");
    EXPECT_FALSE(record->users[0].identity->IsEqual(record->users[1].identity));
    // A lookup count above kIndexedLookups asks for the index itself rather than a plain scan, so
    // this checks the index's keys. The IsEqual check just above covers the direct comparison.
    const UserIndex index(record->users, UserIndex::kIndexedLookups + 1);
    const auto dave = Utils::ReadRoster(
        Roster(v + "2\" state=\"partial\"", UserXml("sip:dave@example.com", "full", "Dave", bare)));
    ASSERT_NE(dave, nullptr);
    EXPECT_EQ(index.Find(record->users, dave->users.at(0)), std::nullopt);
}

// The index finds what a scan in the collection's order finds: a shared
// endpoint ID, or URIs equal once cut at ";" ("sip:" assumed) or equivalent
// by RFC 3261; never a mere prefix or a user of another case.
TEST(LyncUserIndex, FindsTheFirstUserTheScanFinds) {
    struct Stored {
        std::string uri;
        std::vector<std::string> endpointIds;
        bool local = false;  // built locally, with an alternate URI
    };
    struct Case {
        const char* name;
        std::vector<Stored> stored;
        std::string uri;
        std::vector<std::string> endpointIds;
        std::optional<std::size_t> expected;
    };
    // "earliest of two" is the case to watch when changing the index: the endpoint ID e3 leads to
    // position 2, but the URI matches position 1, so every key has to be tried and the lowest
    // position kept. In "escaped user", %41 is the letter A. The tel numbers differ only in their
    // separators and still do not match, because only sip URIs are compared by more than their
    // text.
    const std::vector<Case> cases = {
        {"endpoint ID, other URI",
         {{"sip:carol@example.com", {"e1"}}, {"sip:ann@example.com", {"e2"}}},
         "sip:zed@example.com",
         {"e9", "e2"},
         1},
        {"no scheme, host case, parameters",
         {{"sip:dan@example.com", {}}, {"Ann@Example.COM;gr=1", {}}},
         "sip:Ann@example.com;transport=tls",
         {},
         1},
        {"escaped user", {{"sip:%41nn@example.com", {}}}, "sip:Ann@example.com", {}, 0},
        {"user case differs",
         {{"sip:ann@example.com", {}}},
         "sip:Ann@example.com",
         {},
         std::nullopt},
        {"prefix of the user",
         {{"sip:ann@example.com", {}}},
         "sip:an@example.com",
         {},
         std::nullopt},
        {"prefix of the host",
         {{"sip:ann@example.com.evil", {}}},
         "sip:ann@example.com",
         {},
         std::nullopt},
        {"other port", {{"sip:ann@example.com:5061", {}}}, "sip:ann@example.com", {}, std::nullopt},
        {"tel as text only",
         {{"tel:+15550100", {}}, {"tel:+1-555-0100", {}}},
         "tel:+1-555-0100",
         {},
         1},
        {"earliest of two",
         {{"sip:x@example.com", {}}, {"sip:ann@example.com", {}}, {"sip:y@example.com", {"e3"}}},
         "sip:ann@example.com",
         {"e3"},
         1},
        {"alternate URI",
         {{"sip:ann@example.com;opaque=user", {}, true}},
         "ann@example.com",
         {},
         0},
        {"no URI, no shared ID", {{"", {"e1"}}}, "", {"e2"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserCollection users;
        for (const Stored& stored : c.stored) {
            // The short form of BuildUser makes the locally built kind of user with an alternate
            // URI; the long form takes the endpoint IDs a roster would supply.
            users.push_back(stored.local ? UserBuilder::BuildUser(stored.uri, "", KDPS_Connected)
                                         : UserBuilder::BuildUser(stored.uri, "", KDPS_Connected,
                                                                  nullptr, stored.endpointIds, {}));
        }
        const User user =
            UserBuilder::BuildUser(c.uri, "", KDPS_Connected, nullptr, c.endpointIds, {});
        // Works out the answer the slow way, by asking each stored identity in order and stopping
        // at the first match. The table's expectation is checked against this scan first, then the
        // index against the same value, so a failure shows which of the two went wrong.
        std::optional<std::size_t> scanned;
        for (std::size_t i = 0; i < users.size() && !scanned; ++i) {
            if (users[i].identity->IsEqual(user.identity)) {
                scanned = i;
            }
        }
        EXPECT_EQ(scanned, c.expected);
        EXPECT_EQ(UserIndex(users).Find(users, user), c.expected);
        // With a single expected lookup the class scans instead of building its index. Both ways
        // must give the same position, since Merge's choice between them depends only on how many
        // users a document has.
        EXPECT_EQ(UserIndex(users, 1).Find(users, user), c.expected) << "scanned";
    }
}

// A document deleting a user removes each of its matches and keeps the
// others' order, also past users it appends.
TEST(LyncRosterMerge, DeletedUserLeavesEveryMatchAndTheOrderOfTheRest) {
    ConferenceInfo record;
    record.users = {
        UserBuilder::BuildUser("sip:a@example.com", "A", KDPS_Connected, nullptr, {"ea"}, {}),
        UserBuilder::BuildUser("sip:b@example.com", "B", KDPS_Connected, nullptr, {"eb"}, {}),
        UserBuilder::BuildUser("sip:c@example.com", "C", KDPS_Connected, nullptr, {"ec"}, {}),
        UserBuilder::BuildUser("sip:d@example.com", "D", KDPS_Connected, nullptr, {"eb2"}, {}),
    };
    RosterInfo document;
    document.state = RosterState::Partial;
    document.users = {
        UserBuilder::BuildUser("sip:e@example.com", "E", KDPS_Connected, nullptr, {"ee"}, {}),
        // Equal to B by its URI and to D by an endpoint ID.
        UserBuilder::BuildUser("b@example.com", "", KDPS_Disconnected, nullptr, {"eb2"}, {}),
        UserBuilder::BuildUser("sip:c@example.com", "C2", KDPS_Connected, nullptr, {}, {}),
    };
    // The document is built by hand, so its states must be listed in step with its users. Traced
    // through: E is appended, giving A, B, C, D, E; the deletion leaves A, C, E; the partial entry
    // renames C to C2 where it stands.
    document.userStates = {RosterState::Full, RosterState::Deleted, RosterState::Partial};
    // Enough users for the merge to look them up by the index.
    std::vector<std::string> expected = {"A", "C2", "E"};
    // These users match nobody and are appended in order. They raise the number of lookups past
    // the limit, so the deletion is tested together with an index whose positions have to stay
    // right while users are removed and added.
    for (std::size_t i = 0; i < UserIndex::kIndexedLookups; ++i) {
        const std::string name = "P" + std::to_string(i);
        document.users.push_back(UserBuilder::BuildUser("sip:" + name + "@example.com", name,
                                                        KDPS_Connected, nullptr, {}, {}));
        document.userStates.push_back(RosterState::Full);
        expected.push_back(name);
    }
    // A partial document is dropped while the record has had no full one, so the mark has to say
    // that it has. Neither the mark nor the document is given a version here, which lets the
    // document apply without a version check.
    RosterMark mark;
    mark.full = true;  // the record stands for a full document
    ASSERT_TRUE(Utils::Merge(record, mark, document));
    std::vector<std::string> names;
    for (const User& user : record.users) {
        names.push_back(user.displayName);
    }
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace conference::lync::test
