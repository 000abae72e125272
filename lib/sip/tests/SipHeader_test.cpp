#include "zor/sip/SipHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeaderTestUtil.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipPrinter.h"

namespace {

using zor::sip::test::ParsedHeader;
using zor::sip::test::ParseHeaderLine;

template <typename T>
std::shared_ptr<T> Read(const std::string& line) {
    ParsedHeader parsed = ParseHeaderLine(line);
    EXPECT_TRUE(parsed.ok()) << line << ": " << parsed.Describe();
    auto typed = std::dynamic_pointer_cast<T>(parsed.header);
    EXPECT_NE(typed, nullptr) << line;
    return typed;
}

// --- registry and names ---

TEST(SipHeaderRegistry, LongAndCompactNamesInAnyCaseFindTheSameKind) {
    const struct {
        const char* name;
        SipHeader::Type type;
    } cases[] = {
        {"f", SipHeader::HDR_FROM},
        {"F", SipHeader::HDR_FROM},
        {"from", SipHeader::HDR_FROM},
        {"FROM", SipHeader::HDR_FROM},
        {"CALL-ID", SipHeader::HDR_CALL_ID},
        {"call-id", SipHeader::HDR_CALL_ID},
        {"I", SipHeader::HDR_CALL_ID},
        {"t", SipHeader::HDR_TO},
        {"m", SipHeader::HDR_CONTACT},
        {"v", SipHeader::HDR_VIA},
        {"k", SipHeader::HDR_SUPPORTED},
        {"o", SipHeader::HDR_EVENT},
        {"r", SipHeader::HDR_REFER_TO},
        {"s", SipHeader::HDR_SUBJECT},
        {"l", SipHeader::HDR_CONTENT_LENGTH},
        {"c", SipHeader::HDR_CONTENT_TYPE},
        {"MS-KEEP-ALIVE", SipHeader::HDR_MS_KEEP_ALIVE},
        {"zelvane.remotestate", SipHeader::HDR_ZELVANE_REMOTE_STATE},
    };
    for (const auto& c : cases) {
        const SipHeader* sample = SipHeaderSamples::FindSample(c.name);
        ASSERT_NE(sample, nullptr) << c.name;
        EXPECT_EQ(sample->GetType(), c.type) << c.name;
    }
}

TEST(SipHeaderRegistry, WrittenOnlyAndUnknownNamesAreNotRegistered) {
    for (const char* name : {"Priority", "Content-ID", "Geolocation", "Proxy-Require", "X-Foo", "",
                             "e", "Fro", "Froms"}) {
        EXPECT_EQ(SipHeaderSamples::FindSample(name), nullptr) << name;
    }
    EXPECT_EQ(SipHeaderSamples::FindSample(nullptr), nullptr);
}

TEST(SipHeaderRegistry, SamplesAreNeverHandedOutOnlyClones) {
    auto a = Read<SipHdrSubject>("Subject: one");
    auto b = Read<SipHdrSubject>("s: two");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(static_cast<const SipHeader*>(a.get()), SipHeaderSamples::FindSample("Subject"));
    EXPECT_EQ(a->m_sSubject, "one");
    EXPECT_EQ(b->m_sSubject, "two");
}

TEST(SipHeaderRegistry, FirstRegisteredPrototypeOfANameWins) {
    SipHeaderSamples samples;
    samples.DoAddSample(new SipExtensionHeader("X-A", "first"));
    samples.DoAddSample(new SipExtensionHeader("x-a", "second"));
    const auto* found = dynamic_cast<const SipExtensionHeader*>(samples.DoFindSample("X-a"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_sValue, "first");
}

// The hashed name table against a plain scan of what was registered: the
// first prototype with the long name in any case, else the first with the
// compact name. Names are every registered one in three cases, and every
// name one byte away from one (each byte value put in, replaced or left
// out), over enough names to make the table grow and collide.
TEST(SipHeaderRegistry, LookupAgreesWithAScanOfTheRegisteredNames) {
    auto lower = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    SipHeaderSamples samples;
    // Lowered long and compact names; the first registration of each.
    std::vector<std::pair<std::string, std::string>> names;
    std::map<std::string, const SipHeader*> byLong;
    std::map<std::string, const SipHeader*> byCompact;
    auto add = [&](SipHeader* p) {
        names.emplace_back(lower(p->GetName()),
                           p->GetCompactName() ? lower(p->GetCompactName()) : std::string());
        byLong.emplace(names.back().first, p);
        if (p->GetCompactName()) {
            byCompact.emplace(names.back().second, p);
        }
        samples.DoAddSample(p);
    };
    // Long names that are another kind's compact name, and repeats.
    add(new SipHdrFrom);
    add(new SipHdrCallID);
    add(new SipHdrVia);
    add(new SipHdrContentLength);
    add(new SipExtensionHeader("I", ""));
    add(new SipExtensionHeader("v", ""));
    add(new SipHdrTo);
    add(new SipHdrVia);
    add(new SipExtensionHeader("CALL-ID", ""));
    add(new SipExtensionHeader(std::string(100, 'x'), ""));
    for (int i = 0; i < 300; ++i) {
        add(new SipExtensionHeader("X-" + std::to_string(i * 7919), ""));
    }
    auto expected = [&](const std::string& name) -> const SipHeader* {
        const std::string key = lower(name);
        if (auto it = byLong.find(key); it != byLong.end()) {
            return it->second;
        }
        auto it = byCompact.find(key);
        return it != byCompact.end() ? it->second : nullptr;
    };
    std::vector<std::string> candidates;
    for (const auto& [longName, compact] : names) {
        for (const std::string& base : {longName, compact}) {
            if (base.empty() || base.size() > 20) {
                candidates.push_back(base);
                continue;
            }
            std::string upper = base;
            std::string mixed = base;
            for (std::size_t i = 0; i < base.size(); ++i) {
                upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
                if (i % 2 == 0) {
                    mixed[i] = upper[i];
                }
            }
            candidates.insert(candidates.end(), {base, upper, mixed});
            if (base.size() > 8 && base.rfind("x-", 0) == 0) {
                continue;  // the extension names: the case forms suffice
            }
            for (std::size_t at = 0; at <= base.size(); ++at) {
                if (at < base.size()) {
                    candidates.push_back(base.substr(0, at) + base.substr(at + 1));
                }
                for (int b = 0; b < 256; ++b) {
                    const char c = static_cast<char>(b);
                    candidates.push_back(base.substr(0, at) + c + base.substr(at));
                    if (at < base.size()) {
                        std::string replaced = base;
                        replaced[at] = c;
                        candidates.push_back(replaced);
                    }
                }
            }
        }
    }
    for (const std::string& name : candidates) {
        EXPECT_EQ(samples.DoFindSample(name), expected(name)) << name;
    }
}

TEST(SipHeaderNames, CompactPrintingUsesCompactNameWhereThereIsOne) {
    const struct {
        const char* line;
        const char* compact;
    } cases[] = {
        {"From: <sip:a@h.example>", "f: <sip:a@h.example>"},
        {"CSeq: 1 ACK", "CSeq: 1 ACK"},
        {"X-Mixed-Case: v", "X-Mixed-Case: v"},
        {"Content-Length: 0", "l: 0"},
    };
    for (const auto& c : cases) {
        ParsedHeader p = ParseHeaderLine(c.line);
        ASSERT_TRUE(p.ok()) << c.line;
        EXPECT_EQ(p.header->ToString(true), c.compact);
    }
    SipHdrProxyRequire proxyRequire;
    proxyRequire.AddExtension(new SipExtension("x"));
    EXPECT_EQ(proxyRequire.ToString(true), "Proxy-Require: x");
}

// --- reading failures ---

TEST(SipHeaderMatch, RefusesMalformedLinesWithTheirKind) {
    using E = SipParsingException;
    const struct {
        const char* line;
        int kind;
    } cases[] = {
        {"From sip:a@h.example", E::ExpectedSequenceNotFound},
        {"@From: x", E::TokenExpected},
        {": x", E::TokenExpected},
        {"", E::TokenExpected},
        {"Content-Length: x", E::IntegerExpected},
        {"Content-Length: 12 34", E::MalformedHeaderLine},
        {"Max-Forwards:", E::IntegerExpected},
        {"Contact: * ;x", E::MalformedHeaderLine},
        {"Contact: <sip:a@h.example> (open", E::UnterminatedComment},
        {"Zelvane.ErrorCode: 5 \"x\"", E::MalformedHeaderLine},
        {"Zelvane.ErrorCode: -x", E::IntegerExpected},
        {"Zelvane.RemoteState: \"x\"", E::IntegerExpected},
        {"Zelvane-User-Action-Required: maybe", E::MalformedHeaderLine},
        {"Refer-Sub: yes", E::MalformedHeaderLine},
        {"Proxy-Authenticate: Digest stale=\"true\"", E::TokenExpected},
        {"Authorization: Digest username=bob", E::QuotedStringExpected},
        {"Authorization: Digest username=\"bob\" realm=\"r\"", E::ExpectedSequenceNotFound},
        {"Authorization: Digest nonce", E::ExpectedSequenceNotFound},
        {"Authentication-Info: rspauth=\"x\"", E::TokenExpected},
        {"WWW-Authenticate: Digest x=,", E::GenericParamValueExpected},
        {"Subscription-State: active;reason=\"why\"", E::TokenExpected},
        {"Subscription-State: active;expires", E::ExpectedSequenceNotFound},
        {"Warning: 399 proxy.example.com:5060 \"t\"", E::QuotedStringExpected},
        {"Warning: 299 h.example \"t\"", E::IncorrectWarningCode},
        {"Warning: 399 \"t\"", E::HostExpected},
        {"Ms-client-diagnostics: 1;reason=unquoted", E::QuotedStringExpected},
        {"ms-diagnostics: x", E::IntegerExpected},
        {"ms-keep-alive: XYZ", E::ExpectedSequenceNotFound},
        {"ms-keep-alive: UAC;timeout", E::ExpectedSequenceNotFound},
        {"Timestamp: abc", E::TimestampExpected},
        {"CSeq: INVITE", E::IntegerExpected},
        {"Allow: INVITE, ", E::TokenExpected},
        {"Supported: a,,b", E::TokenExpected},
        {"User-Agent: a/", E::TokenExpected},
        {"User-Agent: a (b", E::UnterminatedComment},
        {"Server: a b @", E::MalformedHeaderLine},
        {"Via: SIP/3.0/UDP h.example", E::UnsupportedVersion},
        {"Route: sip", E::ExpectedSequenceNotFound},
        {"Accept: text", E::ExpectedSequenceNotFound},
    };
    for (const auto& c : cases) {
        ParsedHeader p = ParseHeaderLine(c.line);
        EXPECT_EQ(p.error, c.kind) << "'" << c.line << "': " << p.Describe();
    }
}

TEST(SipHeaderMatch, ReadsLongValuesWhole) {
    // Values far longer than one pattern explores: text runs, lists, tokens.
    std::string words;
    for (int i = 0; i < 3000; ++i) {
        words += (i ? " w" : "w") + std::to_string(i);
    }
    auto subject = Read<SipHdrSubject>("Subject: " + words);
    ASSERT_TRUE(subject);
    EXPECT_EQ(subject->m_sSubject, words);
    auto extension = Read<SipExtensionHeader>("X-Long: " + words);
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->m_sValue, words);

    std::string tags;
    for (int i = 0; i < 2000; ++i) {
        tags += (i ? ", t" : "t") + std::to_string(i);
    }
    auto supported = Read<SipHdrSupported>("Supported: " + tags);
    ASSERT_TRUE(supported);
    EXPECT_EQ(supported->GetItemCount(), 2000u);
    EXPECT_EQ(supported->ContentsToString(), tags);

    const std::string id(30000, 'a');
    auto callId = Read<SipHdrCallID>("Call-ID: " + id + "@h");
    ASSERT_TRUE(callId);
    EXPECT_EQ(callId->m_CallID.m_sText, id + "@h");
}

TEST(SipHeaderMatch, AcceptsSpacesAndTabsBeforeTheColon) {
    auto h = Read<SipHdrCallID>("Call-ID \t : abc@h");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->m_CallID.m_sText, "abc@h");
}

// --- extension header ---

TEST(SipExtensionHeader, KeepsNameCaseAndWholeValue) {
    auto h = Read<SipExtensionHeader>("x-MyHeader: one, two;three=\"4\"");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->GetType(), SipHeader::HDR_EXTENSION);
    EXPECT_STREQ(h->GetName(), "x-MyHeader");
    EXPECT_STREQ(h->GetCompactName(), "x-MyHeader");
    EXPECT_TRUE(h->IsMultiple());
    EXPECT_EQ(h->m_sValue, "one, two;three=\"4\"");
    EXPECT_EQ(h->ToString(), "x-MyHeader: one, two;three=\"4\"");
    h->ResetContents();
    EXPECT_EQ(h->m_sValue, "");
    EXPECT_STREQ(h->GetName(), "x-MyHeader");
}

TEST(SipExtensionHeader, WrittenOnlyNamesAreNotFoundByTheirKind) {
    SipHeader::HeaderVector headers;
    for (const char* line :
         {"Priority: urgent", "Content-ID: <a@b>", "Geolocation: <cid:x>", "Proxy-Require: x"}) {
        ParsedHeader p = ParseHeaderLine(line);
        ASSERT_TRUE(p.ok()) << line;
        headers.push_back(p.header);
    }
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_PRIORITY, headers), nullptr);
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_PROXY_REQUIRE, headers), nullptr);
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_EXTENSION, headers), 4u);
}

// --- searching and ordering ---

TEST(SipHeaderFind, FindsByKindInVectorOrder) {
    SipHeader::HeaderVector headers;
    for (const char* line :
         {"Via: SIP/2.0/UDP a.example", "To: <sip:b@h.example>", "Via: SIP/2.0/UDP b.example",
          "Call-ID: x", "Via: SIP/2.0/UDP c.example"}) {
        headers.push_back(ParseHeaderLine(line).header);
    }
    auto vias = SipHeader::FindAll(SipHeader::HDR_VIA, headers);
    ASSERT_EQ(vias.size(), 3u);
    EXPECT_EQ(vias[0], headers[0]);
    EXPECT_EQ(vias[1], headers[2]);
    EXPECT_EQ(vias[2], headers[4]);
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_VIA, headers), 3u);
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_VIA, headers), headers[0].get());
    const SipHeader::HeaderVector& constHeaders = headers;
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_CALL_ID, constHeaders), headers[3].get());
    EXPECT_EQ(SipHeader::Find(SipHeader::HDR_FROM, headers), nullptr);
    EXPECT_EQ(SipHeader::CountAll(SipHeader::HDR_FROM, headers), 0u);
    EXPECT_TRUE(SipHeader::FindAll(SipHeader::HDR_FROM, headers).empty());
}

TEST(SipHeaderOrder, TypeValuesGiveThePrintedOrder) {
    // Normalisation sorts stably by type: the header kinds must come out in
    // the wire order, private remote state just before extension headers.
    SipHeader::HeaderVector headers;
    for (const char* line :
         {"X-B: 2", "Zelvane.RemoteState: 1 \"a\"", "Via: SIP/2.0/UDP v.example", "CSeq: 1 INVITE",
          "Call-ID: c", "Contact: <sip:c@h.example>", "From: <sip:f@h.example>", "X-A: 1",
          "To: <sip:t@h.example>", "Zelvane-STT-Language: de"}) {
        ParsedHeader p = ParseHeaderLine(line);
        ASSERT_TRUE(p.ok()) << line;
        headers.push_back(p.header);
    }
    std::stable_sort(headers.begin(), headers.end(),
                     [](const auto& a, const auto& b) { return a->GetType() < b->GetType(); });
    std::vector<std::string> names;
    for (const auto& h : headers) {
        names.push_back(h->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"To", "From", "Contact", "Call-ID", "CSeq", "Via",
                                               "Zelvane.RemoteState", "X-B", "X-A",
                                               "Zelvane-STT-Language"}));
}

// --- list headers ---

TEST(SipMultipleHeader, SplittableKindsCloneSharedItems) {
    auto route =
        Read<SipHdrRoute>("Route: <sip:a.example;lr>, <sip:b.example;lr>, <sip:c.example>");
    ASSERT_TRUE(route);
    ASSERT_EQ(route->GetItemCount(), 3u);
    EXPECT_TRUE(route->IsSplittable());
    for (unsigned i = 0; i < 3; ++i) {
        std::unique_ptr<SipMultipleHeader> item(route->CloneItem(i));
        auto* typed = dynamic_cast<SipHdrRoute*>(item.get());
        ASSERT_NE(typed, nullptr);
        ASSERT_EQ(typed->m_Addresses.size(), 1u);
        EXPECT_EQ(typed->m_Addresses[0], route->m_Addresses[i]);  // the same object
    }
    std::unique_ptr<SipHeader> clone(route->Clone());
    EXPECT_EQ(static_cast<SipHdrRoute&>(*clone).m_Addresses[1], route->m_Addresses[1]);
}

TEST(SipMultipleHeader, SplitFlagsFollowTheKind) {
    const struct {
        const char* line;
        bool splittable;
        unsigned items;
    } cases[] = {
        {"Contact: <sip:a@h.example>, <sip:b@h.example>", true, 2},
        {"Contact: *", true, 1},
        {"Accept: text/plain, application/sdp", true, 2},
        {"Via: SIP/2.0/UDP a.example, SIP/2.0/TCP b.example", true, 2},
        {"Record-Route: <sip:a.example>", true, 1},
        {"P-Asserted-Identity: <sip:a@h.example>, <tel:1>", true, 2},
        {"P-Preferred-Identity: <sip:a@h.example>", true, 1},
        {"Supported: timer, 100rel", false, 2},
        {"Require: a, b, c", false, 3},
        {"Unsupported: a", false, 1},
        {"Allow: INVITE, BYE", false, 2},
    };
    for (const auto& c : cases) {
        ParsedHeader p = ParseHeaderLine(c.line);
        ASSERT_TRUE(p.ok()) << c.line;
        auto* list = dynamic_cast<SipMultipleHeader*>(p.header.get());
        ASSERT_NE(list, nullptr) << c.line;
        EXPECT_TRUE(list->IsMultiple());
        EXPECT_EQ(list->IsSplittable(), c.splittable) << c.line;
        EXPECT_EQ(list->GetItemCount(), c.items) << c.line;
        // Each item clone holds one item and prints as that item.
        std::string joined;
        for (unsigned i = 0; i < list->GetItemCount(); ++i) {
            std::unique_ptr<SipMultipleHeader> item(list->CloneItem(i));
            EXPECT_EQ(item->GetType(), list->GetType());
            EXPECT_EQ(item->GetItemCount(), 1u);
            joined += (i ? ", " : "") + item->ContentsToString();
        }
        EXPECT_EQ(joined, list->ContentsToString()) << c.line;
    }
    // Single-value kinds are not multiple.
    for (const char* line : {"To: <sip:a@h.example>", "CSeq: 1 BYE", "User-Agent: a/1",
                             "Authentication-Info: Digest rspauth=\"x\"", "ms-diagnostics: 1"}) {
        ParsedHeader p = ParseHeaderLine(line);
        ASSERT_TRUE(p.ok()) << line;
        EXPECT_FALSE(p.header->IsMultiple()) << line;
    }
    for (const char* line : {"Authorization: Digest username=\"a\"", "WWW-Authenticate: NTLM"}) {
        ParsedHeader p = ParseHeaderLine(line);
        ASSERT_TRUE(p.ok()) << line;
        EXPECT_TRUE(p.header->IsMultiple()) << line;
    }
}

// RFC 3261 §25.1: Allow, Accept and Supported may list nothing (baresip
// sends "Supported:" in every request); Require and Unsupported may not.
TEST(SipMultipleHeader, OptionalListsMayBeEmpty) {
    for (const char* line : {"Supported:", "Supported: ", "k:", "Allow:", "Accept: "}) {
        ParsedHeader p = ParseHeaderLine(line);
        ASSERT_TRUE(p.ok()) << "'" << line << "': " << p.Describe();
        auto* list = dynamic_cast<SipMultipleHeader*>(p.header.get());
        ASSERT_NE(list, nullptr) << line;
        EXPECT_EQ(list->GetItemCount(), 0u) << line;
        EXPECT_EQ(list->ContentsToString(), "") << line;
    }
    for (const char* line : {"Require:", "Unsupported: ", "Supported: ,", "Allow: ,INVITE"}) {
        EXPECT_FALSE(ParseHeaderLine(line).ok()) << line;
    }
}

TEST(SipHdrAllow, SupportedMethodsInTableOrderAndRemoval) {
    std::unique_ptr<SipHdrAllow> allow(SipHdrAllow::GetSupportedMethodsHdr());
    EXPECT_EQ(allow->ContentsToString(),
              "INVITE, CANCEL, BYE, ACK, INFO, MESSAGE, PUBLISH, SUBSCRIBE, NOTIFY, REFER, "
              "SERVICE, OPTIONS");
    allow->RemoveMethod(SipMethod::REFER);
    allow->RemoveMethod(SipMethod::REGISTER);  // not listed: no change
    EXPECT_EQ(allow->ContentsToString(),
              "INVITE, CANCEL, BYE, ACK, INFO, MESSAGE, PUBLISH, SUBSCRIBE, NOTIFY, SERVICE, "
              "OPTIONS");
    EXPECT_EQ(SipHdrAllow::SupportedMethods.size(), 12u);
}

TEST(SipHdrAllow, KeepsExtensionMethods) {
    auto allow = Read<SipHdrAllow>("Allow: INVITE, ACK, FROB");
    ASSERT_TRUE(allow);
    ASSERT_EQ(allow->m_Methods.size(), 3u);
    EXPECT_EQ(allow->m_Methods[2].GetMethod(), SipMethod::EXTENSION);
    EXPECT_EQ(allow->m_Methods[2].GetToken(), "FROB");
}

TEST(SipHdrExtensionList, PresenceIsCaseSensitive) {
    auto supported = Read<SipHdrSupported>("Supported: Timer, norefersub");
    ASSERT_TRUE(supported);
    EXPECT_FALSE(supported->IsExtensionPresent("timer"));
    EXPECT_TRUE(supported->IsExtensionPresent("Timer"));
    EXPECT_TRUE(supported->IsExtensionPresent(SipExtension::EXTENSION_NOREFERSUB));
    EXPECT_FALSE(supported->IsExtensionPresent("norefersu"));
}

TEST(SipHdrProducts, DropsCommentsAndStopsAtOtherText) {
    auto server = Read<SipHdrServer>("Server: (build 7) Srv/1.0");
    ASSERT_TRUE(server);
    ASSERT_EQ(server->m_Products.size(), 1u);
    EXPECT_EQ(server->m_Products[0]->m_sProduct, "Srv");
    EXPECT_EQ(server->m_Products[0]->m_sVersion, "1.0");

    std::unique_ptr<SipHdrUserAgent> me(SipHdrUserAgent::Me());
    EXPECT_EQ(me->ToString(), "User-Agent: ");
}

TEST(SipHdrProducts, MeListsTheProductsOfTheInstalledSource) {
    SipHdrUserAgent::SetProductSource([] {
        return std::vector<std::shared_ptr<SipProduct>>{
            std::make_shared<SipProduct>("plugin", "3"),
            std::make_shared<SipProduct>("Zelvane", "")};
    });
    std::unique_ptr<SipHdrUserAgent> me(SipHdrUserAgent::Me());
    SipHdrUserAgent::SetProductSource(nullptr);
    EXPECT_EQ(me->ToString(), "User-Agent: plugin/3 Zelvane");
    std::unique_ptr<SipHdrUserAgent> after(SipHdrUserAgent::Me());
    EXPECT_TRUE(after->m_Products.empty());
}

// --- address headers ---

TEST(SipHdrContact, StarIsOneItemAndItsOwnClone) {
    auto star = Read<SipHdrContact>("Contact: *");
    ASSERT_TRUE(star);
    EXPECT_TRUE(star->m_bStar);
    EXPECT_EQ(star->GetItemCount(), 1u);
    std::unique_ptr<SipHeader> clone(star->Clone());
    EXPECT_EQ(clone->ToString(), "Contact: *");
}

TEST(SipHdrContact, ReadsContactParameters) {
    auto contact = Read<SipHdrContact>(
        "Contact: <sip:a@h.example>;q=0.5;expires=60;+com.zelvane.confapi.v2, <sip:b@h.example>");
    ASSERT_TRUE(contact);
    ASSERT_EQ(contact->m_Contacts.size(), 2u);
    EXPECT_EQ(contact->m_Contacts[0]->m_Q.m_nValue, 500);
    EXPECT_EQ(contact->m_Contacts[0]->m_Expires.m_nSeconds, 60u);
    EXPECT_EQ(contact->m_Contacts[0]->m_nConferenceApiVersion, 2u);
    EXPECT_FALSE(contact->m_Contacts[1]->m_Q.IsSet());
}

TEST(SipHdrTaggedAddress, KeepsTheTagApart) {
    auto to = Read<SipHdrTo>("To: Bob <sip:bob@h.example>;tag=1;x=y");
    ASSERT_TRUE(to);
    EXPECT_EQ(to->m_Address.GetTag(), "1");
    EXPECT_EQ(to->m_Address.m_sDisplayName, "Bob");
    ASSERT_EQ(to->m_Address.m_Params.size(), 1u);
    std::unique_ptr<SipHeader> clone(to->Clone());
    to->m_Address.SetTag("changed");
    EXPECT_EQ(static_cast<SipHdrTo&>(*clone).m_Address.GetTag(), "1");  // own copy
}

TEST(SipHdrIdentity, FindsTheFirstUriOfTheScheme) {
    SipHeader::HeaderVector headers;
    for (const char* line : {"P-Asserted-Identity: <tel:+15551000>, <sip:alice@h.example>",
                             "P-Preferred-Identity: <sip:pref@h.example>",
                             "P-Asserted-Identity: <sip:second@h.example>"}) {
        headers.push_back(ParseHeaderLine(line).header);
    }
    EXPECT_EQ(SipHdrPAssertedIdentity::FindIdentityString(headers, "sip"), "sip:alice@h.example");
    EXPECT_EQ(SipHdrPAssertedIdentity::FindIdentityString(headers, "tel"), "tel:+15551000");
    EXPECT_EQ(SipHdrPAssertedIdentity::FindIdentityString(headers, "SIP"), "");
    EXPECT_EQ(SipHdrPPreferredIdentity::FindIdentityString(headers, "sip"), "sip:pref@h.example");
    EXPECT_EQ(SipHdrPPreferredIdentity::FindIdentityString(headers, "tel"), "");
    EXPECT_EQ(SipHdrPAssertedIdentity::FindIdentityString({}, "sip"), "");
}

// --- authentication ---

TEST(SipAuthHeaders, ChallengeFieldsAndOrder) {
    auto c = Read<SipHdrWWWAuthenticate>(
        "WWW-Authenticate: Digest QOP=\"auth,auth-int\", ALGORITHM=MD5-sess, nonce=\"abc\", "
        "realm=\"atlanta.example.com\", x=y, stale=false, version=3x");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->m_sScheme, "Digest");
    EXPECT_EQ(c->m_sQop, "auth,auth-int");
    EXPECT_EQ(c->m_sAlgorithm, "MD5-sess");
    EXPECT_FALSE(c->m_bStale);
    EXPECT_EQ(c->m_nVersion, 3);
    ASSERT_EQ(c->m_OtherParams.size(), 1u);
    EXPECT_EQ(c->m_OtherParams[0].m_sName, "x");
    EXPECT_EQ(c->ContentsToString(),
              "Digest realm=\"atlanta.example.com\", nonce=\"abc\", algorithm=MD5-sess, "
              "qop=\"auth,auth-int\", version=3, x=y");
}

TEST(SipAuthHeaders, CredentialsPrintPerScheme) {
    SipHdrAuthorization ntlm;
    ntlm.m_sScheme = "NTLM";
    ntlm.m_sRealm = "SIP Communications Service";
    ntlm.m_sTargetname = "srv";
    EXPECT_EQ(ntlm.ContentsToString(),
              "NTLM qop=\"\", realm=\"SIP Communications Service\", targetname=\"srv\", "
              "gssapi-data=\"\"");
    ntlm.m_sResponse = "0102";
    EXPECT_EQ(ntlm.ContentsToString(),
              "NTLM qop=\"\", realm=\"SIP Communications Service\", targetname=\"srv\", "
              "response=\"0102\"");

    SipHdrProxyAuthorization dsk;
    dsk.m_sScheme = "TLS-DSK";
    dsk.m_sQop = "auth";
    EXPECT_EQ(dsk.ToString(),
              "Proxy-Authorization: TLS-DSK qop=\"auth\", realm=\"\", targetname=\"\"");

    SipHdrAuthorization digest;
    digest.m_sScheme = "Digest";
    digest.m_sUsername = "bob";
    digest.m_sCnonce = "c";
    digest.m_nNc = 1;
    EXPECT_EQ(digest.ContentsToString(), "Digest username=\"bob\"");  // no qop: no cnonce, nc
    digest.m_sQop = "auth";
    EXPECT_EQ(digest.ContentsToString(),
              "Digest username=\"bob\", qop=auth, cnonce=\"c\", nc=00000001");
    digest.m_nNc = 0x1abc;
    digest.m_OtherParams.push_back(SipGenericParam("p", "v"));
    EXPECT_EQ(digest.ContentsToString(),
              "Digest username=\"bob\", qop=auth, cnonce=\"c\", nc=00001abc, p=v");

    SipHdrAuthorization other;
    other.m_sScheme = "Basic";
    other.m_sUsername = "ignored";
    EXPECT_EQ(other.ContentsToString(), "Basic ");
    other.m_OtherParams.push_back(SipGenericParam("a", "1"));
    other.m_OtherParams.push_back(SipGenericParam::Quoted("b", "2 3"));
    EXPECT_EQ(other.ContentsToString(), "Basic a=1, b=\"2 3\"");
}

TEST(SipAuthHeaders, NumbersReadBackUnchanged) {
    auto a = Read<SipHdrAuthorization>(
        "Authorization: NTLM qop=\"auth\", cnum=\"4294967295\", crand=\"ff\", nc=0000000A, "
        "version=4");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->m_nCnum, 4294967295u);
    EXPECT_EQ(a->m_nNc, 10u);
    EXPECT_EQ(a->m_nVersion, 4);
    auto i =
        Read<SipHdrAuthenticationInfo>("Authentication-Info: TLS-DSK rspauth=\"r\", snum=\"77\"");
    ASSERT_TRUE(i);
    EXPECT_EQ(i->m_nSnum, 77u);
}

TEST(SipAuthHeaders, LongGssapiDataInAChallenge) {
    // Security tokens of several kilobytes exceed what a pattern explores.
    const std::string blob(20000, 'A');
    auto c = Read<SipHdrProxyAuthenticate>("Proxy-Authenticate: NTLM realm=\"r\", gssapi-data=\"" +
                                           blob + "\", targetname=\"t\"");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->m_sGssapiData, blob);
    EXPECT_EQ(c->m_sTargetname, "t");
}

// --- private and Microsoft ---

TEST(SipPrivateHeaders, KeepAliveCapabilityRun) {
    auto k = Read<SipHdrMsKeepAlive>("ms-keep-alive: UAS;tcp=no;hop-hop=yes;timeout=300");
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->m_bUAS);
    EXPECT_TRUE(k->IsCapatibilitySet(SipHdrMsKeepAlive::CAPABILITY_TCP));
    EXPECT_FALSE(k->IsCapatibilitySupported(SipHdrMsKeepAlive::CAPABILITY_TCP));
    EXPECT_TRUE(k->IsCapatibilitySupported(SipHdrMsKeepAlive::CAPABILITY_HOP_HOP));
    EXPECT_FALSE(k->IsCapatibilitySupported(SipHdrMsKeepAlive::CAPABILITY_END_END));
    EXPECT_EQ(k->m_nTimeout, 300u);

    auto ended = Read<SipHdrMsKeepAlive>("ms-keep-alive: UAC;flag;hop-hop=yes;timeout=5");
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->IsCapatibilitySet("hop-hop"));
    EXPECT_EQ(ended->m_nTimeout, 0u);
    EXPECT_EQ(ended->m_OtherParams.size(), 3u);
    EXPECT_EQ(ended->ContentsToString(), "UAC;flag;hop-hop=yes;timeout=5");

    SipHdrMsKeepAlive mine;
    mine.SetCapatibilitySupported(SipHdrMsKeepAlive::CAPABILITY_HOP_HOP, true);
    EXPECT_EQ(mine.ToString(), "ms-keep-alive: UAC;hop-hop=yes");
}

TEST(SipPrivateHeaders, DiagnosticsParameters) {
    auto d =
        Read<SipHdrMsDiagnostics>("ms-diagnostics: 4000;SOURCE=\"s1\";reason=\"r\";source=\"s2\"");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_nCode, 4000);
    EXPECT_EQ(d->GetParam(SipHdrMsDiagnostics::SOURCE_PARAM), "s1");
    EXPECT_EQ(d->GetParam(SipHdrMsDiagnostics::REASON_PARAM), "r");
    EXPECT_EQ(d->GetParam("Reason"), "");
    d->SetParam("reason", "new");
    EXPECT_EQ(d->ContentsToString(), "4000;reason=\"new\";source=\"s1\"");
}

TEST(SipPrivateHeaders, ErrorCodeAndReasons) {
    SipHdrZelvaneErrorCode code;
    code.m_nCode = -2147483647 - 1;
    code.m_sText = "x";
    EXPECT_EQ(code.ToString(), "Zelvane.ErrorCode: -2147483648 \"x\"");
    auto back = Read<SipHdrZelvaneErrorCode>(code.ToString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->m_nCode, code.m_nCode);

    auto reason = Read<SipHdrZelvaneDisconnectionReason>(
        "Zelvane-Disconnection-Reason: Conference host left conference now");
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->m_sReason, SipHdrZelvaneDisconnectionReason::CONFERENCE_HOST_LEFT_CONFERENCE);
    EXPECT_EQ(SipHdrZelvaneDisconnectionReason::CONFERENCE_HOST_MESSAGE_TIMEOUT,
              "Conference host has not arrived or left conference");
}

// --- single values ---

TEST(SipValueHeaders, FieldsOfReadValues) {
    auto cseq = Read<SipHdrCSeq>("CSeq: 4711 FROB");
    ASSERT_TRUE(cseq);
    EXPECT_EQ(cseq->m_CSeq.m_nNumber, 4711u);
    EXPECT_EQ(cseq->m_Method.GetMethod(), SipMethod::EXTENSION);

    auto state = Read<SipHdrSubscriptionState>("Subscription-State: active;expires=3600;x=tok");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->m_sState, "active");
    EXPECT_EQ(state->m_nExpires, 3600);
    EXPECT_EQ(state->m_sReason, "");

    auto warning = Read<SipHdrWarning>("Warning: 370 10.0.0.1 \"bw\"");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->m_WarnCode.GetCode(), 370);
    EXPECT_EQ(warning->m_WarnCode.GetText(), "bw");
    EXPECT_EQ(warning->m_Agent.GetType(), SipHost::IPV4);

    auto referSub = Read<SipHdrReferSub>("Refer-Sub: FALSE;flag");
    ASSERT_TRUE(referSub);
    SipHdrReferSub expected;
    expected.m_Params.push_back(SipGenericParam("flag"));
    EXPECT_TRUE(*referSub == expected);
    expected.m_bFlag = true;
    EXPECT_FALSE(*referSub == expected);

    auto length = Read<SipHdrContentLength>("Content-Length: 4294967295");
    ASSERT_TRUE(length);
    EXPECT_EQ(length->m_nLength, 4294967295u);
    EXPECT_EQ(ParseHeaderLine("Content-Length: 4294967296").error,
              SipParsingException::IntegerExpected);
}

TEST(SipValueHeaders, PriorityReadDirectly) {
    const struct {
        const char* text;
        SipHdrPriority::Priority value;
    } cases[] = {
        {"non-urgent", SipHdrPriority::NON_URGENT},
        {"Normal", SipHdrPriority::NORMAL},
        {"URGENT", SipHdrPriority::URGENT},
        {"emergency", SipHdrPriority::EMERGENCY},
    };
    for (const auto& c : cases) {
        SipHdrPriority p(SipHdrPriority::NORMAL);
        zor::sip::LineScanner scanner(c.text);
        p.ScanContents(scanner);
        EXPECT_EQ(p.m_nPriority, c.value) << c.text;
        EXPECT_TRUE(scanner.AtEnd());
    }
    SipHdrPriority p(SipHdrPriority::URGENT);
    zor::sip::LineScanner scanner("high");
    p.ScanContents(scanner);
    EXPECT_EQ(p.m_nPriority, SipHdrPriority::URGENT);
    EXPECT_EQ(scanner.GetPosition(), 0u);
}

// --- trace masking ---

TEST(SipHeaderMask, HidesCredentialsAndSecurityTokens) {
    const struct {
        const char* line;
        const char* masked;
    } cases[] = {
        {"Authorization: Digest username=\"bob\", response=\"abc\"", "Authorization: *****"},
        {"proxy-authorization : NTLM gssapi-data=\"x\"", "proxy-authorization : *****"},
        {"WWW-Authenticate: NTLM realm=\"r\", gssapi-data=\"TlRM\", version=3",
         "WWW-Authenticate: NTLM realm=\"r\", gssapi-data=\"*****\", version=3"},
        {"Proxy-Authenticate: Kerberos GSSAPI-Data = tok, x=1",
         "Proxy-Authenticate: Kerberos GSSAPI-Data = \"*****\", x=1"},
        {"X-Odd: gssapi-data=\"unterminated", "X-Odd: gssapi-data=\"*****\""},
        {"X-Other: my-gssapi-data=\"kept\"", "X-Other: my-gssapi-data=\"kept\""},
        {"Via: SIP/2.0/UDP h.example", "Via: SIP/2.0/UDP h.example"},
        {"no colon here", "no colon here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SipHeader::MaskForTrace(c.line), c.masked) << c.line;
    }
    EXPECT_TRUE(SipHeader::IsMaskedInTrace("AUTHORIZATION"));
    EXPECT_FALSE(SipHeader::IsMaskedInTrace("Authentication-Info"));
}

// One masking for every logged message, body or body part.
TEST(SipHeaderTrace, MessagesBodiesAndPartsLoseTheirSecrets) {
    const struct {
        const char* name;
        std::string text;
        std::string masked;
    } cases[] = {
        {"message",
         "INVITE sip:b@h SIP/2.0\r\nProxy-Authorization: Digest response=\"0a1b\"\r\n"
         "Call-ID: c1\r\n\r\nv=0\r\na=rtpmap:0 PCMU/8000\r\n"
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S2V5S2V5S2V5S2V5|2^20|1:4\r\n"
         "a=ice-pwd:asd88fgpdd777uzjYhagZg\r\n",
         "INVITE sip:b@h SIP/2.0\r\nProxy-Authorization: *****\r\n"
         "Call-ID: c1\r\n\r\nv=0\r\na=rtpmap:0 PCMU/8000\r\n"
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 *****\r\na=ice-pwd:*****\r\n"},
        {"body alone, LF ends, any letter case",
         "v=0\nA=CRYPTO:2 AES_256_CM_HMAC_SHA1_32 inline:S2V5|2^31 FEC_ORDER=FEC_SRTP\n"
         "A=ICE-PWD:asd88fgpdd777uzjYhagZg\na=ice-ufrag:8hhY\n",
         "v=0\nA=CRYPTO:2 AES_256_CM_HMAC_SHA1_32 *****\na=ice-pwd:*****\na=ice-ufrag:8hhY\n"},
        {"multipart part",
         "--b1\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n"
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S2V5S2V5\r\n--b1--",
         "--b1\r\nContent-Type: application/sdp\r\n\r\nv=0\r\n"
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 *****\r\n--b1--"},
        {"no key parameters", "a=crypto:1 AES_CM_128_HMAC_SHA1_80\r\n",
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80\r\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SipHeader::MaskMessageForTrace(c.text), c.masked) << c.name;
    }
}

// A CSTA document of a message is logged by its length alone; other bodies
// and a CSTA document given alone keep their text.
TEST(SipHeaderTrace, CstaBodiesOfMessagesAreLoggedByLength) {
    const struct {
        const char* name;
        std::string text;
        std::string masked;
    } cases[] = {
        {"INFO", "INFO sip:a@h SIP/2.0\r\nContent-Type: application/csta+xml\r\n\r\n<Event/>",
         "INFO sip:a@h SIP/2.0\r\nContent-Type: application/csta+xml\r\n\r\n[8 bytes]"},
        {"compact form, any letter case, LF ends",
         "SIP/2.0 200 OK\nc: Application/CSTA+XML;charset=utf-8\n\n<A>\n1</A>\n",
         "SIP/2.0 200 OK\nc: Application/CSTA+XML;charset=utf-8\n\n[10 bytes]"},
        {"no body", "INFO sip:a@h SIP/2.0\r\nContent-Type: application/csta+xml\r\n\r\n",
         "INFO sip:a@h SIP/2.0\r\nContent-Type: application/csta+xml\r\n\r\n[0 bytes]"},
        {"another type", "INFO sip:a@h SIP/2.0\r\nContent-Type: text/plain\r\n\r\n<Event/>",
         "INFO sip:a@h SIP/2.0\r\nContent-Type: text/plain\r\n\r\n<Event/>"},
        {"document alone", "<Event>application/csta+xml</Event>\r\n",
         "<Event>application/csta+xml</Event>\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SipHeader::MaskMessageForTrace(c.text), c.masked) << c.name;
    }
}

// RFC 3261 §19.1.1 "sip:user:password@host" and RFC 3986 §3.2.1 userinfo of
// any scheme: the password never reaches a log.
TEST(SipHeaderTrace, UriUserinfoPasswordsAreMaskedOnEveryLine) {
    const struct {
        const char* name;
        std::string text;
        std::string masked;
    } cases[] = {
        {"body line of a conference INFO", "<deviceID>sip:conf:4321@host</deviceID>\r\n",
         "<deviceID>sip:conf:*****@host</deviceID>\r\n"},
        {"headers and request line",
         "INVITE sips:u:pw@h.example SIP/2.0\r\nContact: <sip:u:p%40ss@192.0.2.1:5070>\r\n"
         "To: \"Conf\" <SIP:conf:12&=+$,@h>;tag=1\r\nCall-ID: c1\r\n\r\n",
         "INVITE sips:u:*****@h.example SIP/2.0\r\nContact: <sip:u:*****@192.0.2.1:5070>\r\n"
         "To: \"Conf\" <SIP:conf:*****@h>;tag=1\r\nCall-ID: c1\r\n\r\n"},
        {"two on one line, LF ends", "a sip:x:1@h, b sip:y:22@h\n",
         "a sip:x:*****@h, b sip:y:*****@h\n"},
        {"host and port", "Contact: <sip:192.0.2.1:5060>;expires=60, <sip:h:5061>\r\n",
         "Contact: <sip:192.0.2.1:5060>;expires=60, <sip:h:5061>\r\n"},
        {"no userinfo or no password", "To: <sip:bob@h:5060>\r\n\r\nsip:a@b:c sip::@h sip:u:@h\n",
         "To: <sip:bob@h:5060>\r\n\r\nsip:a@b:c sip::@h sip:u:@h\n"},
        {"only looks like one", "1sip:a:b@c +sip:a:b@c sip:a:b c@d sip:a:b c\r\n",
         "1sip:a:b@c +sip:a:b@c sip:a:b c@d sip:a:b c\r\n"},
        {"masked once", "sip:conf:*****@host", "sip:conf:*****@host"},
        {"tel", "Referred-By: <tel:+15551234:pin99@gw.example>\r\n",
         "Referred-By: <tel:+15551234:*****@gw.example>\r\n"},
        {"https in a header", "Call-Info: <https://alice:s3cr%40t@h.example/c>;purpose=icon\r\n",
         "Call-Info: <https://alice:*****@h.example/c>;purpose=icon\r\n"},
        {"http in a body, colon and sub-delims in the password",
         "<url>http://u:a:b;c!$@h.example:8080/x</url>\n",
         "<url>http://u:*****@h.example:8080/x</url>\n"},
        {"any letter case and other schemes", "HTTPS://u:p@h mailto:u:p@h gossip:a:b@c\r\n",
         "HTTPS://u:*****@h mailto:u:*****@h gossip:a:*****@c\r\n"},
        {"no password", "Call-Info: <https://h.example:443/p?q=a:b@c>, <http://u@h:80>\r\n",
         "Call-Info: <https://h.example:443/p?q=a:b@c>, <http://u@h:80>\r\n"},
        {"a path is no userinfo", "<x>https://h/a:b@c http://u/v:w@h</x>\n",
         "<x>https://h/a:b@c http://u/v:w@h</x>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SipHeader::MaskMessageForTrace(c.text), c.masked) << c.name;
    }
    EXPECT_EQ(SipHeader::MaskForTrace("From: <sip:u:secret@h>;tag=7"),
              "From: <sip:u:*****@h>;tag=7");
}

}  // namespace
