/*
 * Feeds XML text to the parser and checks the tree, the error state and the memory behaviour that
 * come out. One-shot cases go through ParseXml, which hands back the document with the error flag,
 * message and line. The other tests drive an XmlParser themselves in its required order:
 * startParsing, then continueParsing for each piece, then stopParsing. Trees are compared as text
 * through DescribeXml, while sharing of names and namespace bindings is checked by comparing
 * pointers. Documents are held by shared pointers, so several tests keep using a tree after its
 * parser has moved on or gone.
 */
#include "zor/webapi/XmlParser.h"

#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "XmlTreeText.h"

namespace zor::webapi {
namespace {

using zor::test::DescribeXml;
using zor::test::ParseXml;

struct TreeCase {
    const char* name;
    std::string input;
    // False converts names, values and text to ISO-8859-1, one byte per character; a character
    // above U+00FF becomes "?".
    bool keepUtf8;
    // True drops a text run made up of whitespace only. A run that has other characters keeps its
    // spaces: " x " stays as it is.
    bool skipWhitespace;
    std::string expected;  // DescribeXml of the root
};

class XmlParserTreeTest : public testing::TestWithParam<TreeCase> {};

// A successful parse leaves line -1 and an empty message, so both are checked along with the tree.
TEST_P(XmlParserTreeTest, BuildsTheExpectedTree) {
    const TreeCase& c = GetParam();
    auto parsed = ParseXml(c.input, c.keepUtf8, c.skipWhitespace);
    ASSERT_FALSE(parsed.error) << parsed.message << " line " << parsed.line;
    EXPECT_EQ(parsed.line, -1);
    EXPECT_EQ(parsed.message, "");
    EXPECT_EQ(DescribeXml(*parsed.document), c.expected);
}

// In the expected text, {prefix|uri} precedes a bound name, @ marks an attribute, ns{...} a
// declaration, quotes enclose a text node and </> closes an element. With keepUtf8 off, \xC3\xAB
// (U+00EB) turns into the single byte \xEB and the three bytes of the euro sign into one "?".
// Utf16Input passes its length of 10, since its zero bytes would otherwise end the string early.
// Comments, processing instructions and CDATA borders do not split text, but an element that comes
// out of an entity does.
const TreeCase kTreeCases[] = {
    {"EmptyElementTag", "<r/>", false, false, "<r></>"},
    {"OnlySpace", "<r> </r>", false, false, "<r>\" \"</>"},
    {"OnlySpaceSkipped", "<r> \t\r\n</r>", false, true, "<r></>"},
    {"SkipKeepsMixedRuns", "<r> x <a/> </r>", false, true, "<r>\" x \"<a></></>"},
    {"TextAroundComment", "<r>ab<!-- c -->cd<?pi x?>ef</r>", false, false, "<r>\"abcdef\"</>"},
    {"CdataJoinsItsNeighbours", "<r>x<![CDATA[<y>&amp;]]>z</r>", false, false,
     "<r>\"x<y>&amp;z\"</>"},
    {"References", "<r a='&lt;&#x41;&quot;'>&lt;&#233;&gt;</r>", true, false,
     "<r @a=\"<A\"\">\"<\xC3\xA9>\"</>"},
    {"LineEndsNormalised", "<r>a\r\nb\rc</r>", false, false, "<r>\"a\nb\nc\"</>"},
    {"PrefixedWithAttributes", "<p:e xmlns:p='urn:p' p:x='1' y='2'/>", false, false,
     "<{p|urn:p}e @{p|urn:p}x=\"1\" @y=\"2\" ns{p|urn:p}></>"},
    {"DefaultNamespaceFromParent", "<r xmlns='urn:d'><c/></r>", false, false,
     "<{|urn:d}r ns{|urn:d}><{|urn:d}c></></>"},
    {"DefaultNamespaceRemoved", "<r xmlns='urn:d'><c xmlns=''/></r>", false, false,
     "<{|urn:d}r ns{|urn:d}><c ns{|}></></>"},
    {"XmlPrefixNeedsNoDeclaration", "<r xml:lang='en'/>", false, false,
     "<r @{xml|http://www.w3.org/XML/1998/namespace}lang=\"en\"></>"},
    {"DeclarationsInSourceOrder", "<r xmlns:b='urn:b' xmlns='urn:d' xmlns:a='urn:a'/>", false,
     false, "<{|urn:d}r ns{b|urn:b} ns{|urn:d} ns{a|urn:a}></>"},
    {"PrologAndDoctypeLeaveNoTrace",
     "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE r [<!ELEMENT r ANY>]>\n<!--c--><r/>\n",
     false, false, "<r></>"},
    {"Latin1ByDefault", "<r a='\xC3\xA9'>Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80.</r>", false,
     false, "<r @a=\"\xE9\">\"Zo\xEB ? ?.\"</>"},
    {"Utf8Kept", "<r a='\xC3\xA9'>Zo\xC3\xAB \xE2\x82\xAC</r>", true, false,
     "<r @a=\"\xC3\xA9\">\"Zo\xC3\xAB \xE2\x82\xAC\"</>"},
    {"NamesConverted", "<\xC3\xA9 xmlns='urn:\xC3\xA9'/>", false, false,
     "<{|urn:\xE9}\xE9 ns{|urn:\xE9}></>"},
    {"Latin1Input", "<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>", true, false,
     "<r>\"\xC3\xA9\"</>"},
    {"Utf16Input", std::string("\xFF\xFE<\0r\0/\0>\0", 10), false, false, "<r></>"},
    {"InternalEntity", "<!DOCTYPE r [<!ENTITY e 'a<b/>c'>]><r>x&e;y</r>", false, false,
     "<r>\"xa\"<b></>\"cy\"</>"},
};

// The lambda turns each case's name into the test name, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, XmlParserTreeTest, testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Interning means that equal names in one document are one object, so the comparisons below are of
// pointers and not of text.
TEST(XmlParserTest, NamesAndBindingsAreInternedOncePerDocument) {
    auto parsed =
        ParseXml("<p:e xmlns:p='urn:p' p:x='1'><p:e p:x='2'/><q:e xmlns:q='urn:p'/></p:e>");
    ASSERT_FALSE(parsed.error) << parsed.message;
    const XmlElement* root = parsed.document->m_rootElement->asElement();
    const XmlElement* inner = root->m_children[0]->asElement();
    const XmlElement* other = root->m_children[1]->asElement();
    EXPECT_EQ(root->m_name, inner->m_name);
    // The declaration listed on the element and the binding used by its name are the same object.
    EXPECT_EQ(root->m_namespaces[0], root->m_name->m_namespace);
    EXPECT_EQ(root->m_attributes[0]->m_name, inner->m_attributes[0]->m_name);
    EXPECT_EQ(root->m_attributes[0]->m_name->m_namespace, root->m_name->m_namespace);
    // Another prefix for the same URI is another binding and another name.
    EXPECT_NE(other->m_name, root->m_name);
    EXPECT_EQ(other->m_name->m_namespace->m_prefix, "q");
    // One entry for p and one for q, although both stand for urn:p; the nested p:e adds none.
    EXPECT_EQ(parsed.document->m_namespaces.size(), 2u);
    // Links of the built tree.
    EXPECT_EQ(inner->m_parent, root);
    EXPECT_EQ(inner->m_document, parsed.document.get());
    EXPECT_EQ(inner->m_attributes[0]->m_element, inner);
    // The root has no parent element, so its link is null and not a pointer to the document.
    EXPECT_EQ(root->m_parent, nullptr);
}

struct ErrorCase {
    std::string input;
    std::string message;
    int line;
    // What had been built when the error struck; "null" stands for a document that never got a
    // root.
    std::string partialTree;
};

TEST(XmlParserTest, KeepsTheFirstErrorWithExpatsMessageAndLine) {
    const ErrorCase cases[] = {
        {"", "no element found", 1, "null"},
        {"  \n\n", "no element found", 3, "null"},
        {"<r>\n<a>t</b></r>", "mismatched tag", 2, "<r>\"\n\"<a></></>"},
        {"<r>\n<p:a/></r>", "unbound prefix", 2, "<r></>"},
        {"<r/>\n<s/>", "junk after document element", 2, "<r></>"},
        {"<r>\n<a>\n<b>text", "no element found", 3, "<r>\"\n\"<a>\"\n\"<b></></></>"},
        {"<r>\x01</r>", "not well-formed (invalid token)", 1, "<r></>"},
        {"<r a='1' a='2'/>", "duplicate attribute", 1, "null"},
        {"<?xml version='1.0' encoding='KOI8-R'?><r/>", "unknown encoding", 1, "null"},
    };
    for (const auto& c : cases) {
        auto parsed = ParseXml(c.input);
        EXPECT_TRUE(parsed.error) << c.input;
        EXPECT_EQ(parsed.message, c.message) << c.input;
        EXPECT_EQ(parsed.line, c.line) << c.input;
        EXPECT_EQ(DescribeXml(*parsed.document), c.partialTree) << c.input;
    }
}

// An error is final for the current document: later pieces are ignored until startParsing resets
// the flag, line and message and makes a new document.
TEST(XmlParserTest, NothingChangesAfterTheFirstErrorUntilTheNextStart) {
    XmlParser parser;
    parser.startParsing();
    const std::string bad = "<r>\n</x>";
    parser.continueParsing(bad.data(), bad.size());
    ASSERT_TRUE(parser.m_error);
    EXPECT_EQ(parser.m_errorLine, 2);
    // Holding a second reference keeps the failed tree alive when startParsing replaces
    // m_document.
    auto failedDocument = parser.m_document;
    // The three line feeds would move the reported line from 2 to 5 if this piece were still read.
    const std::string more = "\n\n\n<y>";
    parser.continueParsing(more.data(), more.size());
    parser.stopParsing();
    EXPECT_EQ(parser.m_errorMessage, "mismatched tag");
    EXPECT_EQ(parser.m_errorLine, 2);

    parser.startParsing();
    EXPECT_FALSE(parser.m_error);
    EXPECT_EQ(parser.m_errorLine, -1);
    EXPECT_EQ(parser.m_errorMessage, "");
    EXPECT_NE(parser.m_document, failedDocument);
    EXPECT_EQ(parser.m_document->m_rootElement, nullptr);
    const std::string good = "<ok/>";
    parser.continueParsing(good.data(), good.size());
    parser.stopParsing();
    EXPECT_FALSE(parser.m_error);
    EXPECT_EQ(DescribeXml(*parser.m_document), "<ok></>");
    // The first document stays with its holder, without the text read
    // after the last tag before the error.
    EXPECT_EQ(DescribeXml(*failedDocument), "<r></>");
}

// The text is chosen so that cuts fall in awkward places: inside two-, three- and four-byte
// characters, a character reference, an entity, the CDATA markers and between \r and \n, which
// must still give a single line feed.
TEST(XmlParserTest, AnySplitOfTheInputGivesTheSameTree) {
    const std::string text =
        "<?xml version='1.0'?><a:r xmlns:a='urn:a' x='&#233;\xC3\xA9'>Zo\xC3\xAB "
        "\xE2\x82\xAC&amp;<![CDATA[]]>\r\n<a:c/>\xF0\x9F\x98\x80</a:r>";
    for (bool keepUtf8 : {false, true}) {
        const std::string expected = DescribeXml(*ParseXml(text, keepUtf8).document);
        // Both ends are included, so the first and the last round pass one empty piece, which must
        // change nothing.
        for (std::size_t split = 0; split <= text.size(); ++split) {
            XmlParser parser;
            // Set before startParsing, as in the other tests that choose the encoding.
            parser.m_keepUtf8 = keepUtf8;
            parser.startParsing();
            parser.continueParsing(text.data(), split);
            parser.continueParsing(text.data() + split, text.size() - split);
            parser.stopParsing();
            ASSERT_FALSE(parser.m_error) << split << ": " << parser.m_errorMessage;
            EXPECT_EQ(DescribeXml(*parser.m_document), expected) << "split at " << split;
        }
    }
}

// Documents read one after another by one parser, with a few names or more
// than the parser keeps between documents.
struct ReuseCase {
    const char* name;
    bool keepUtf8;
    // Number of generated local names; each is used with p, with q and without a prefix, giving
    // three interned names.
    int distinctNames;
};

class XmlParserReuseTest : public testing::TestWithParam<ReuseCase> {};

// State that the parser carries over from one document to the next must not leak: each document
// has to own the names and bindings its nodes point to, and its tree has to match that of a fresh
// parse.
TEST_P(XmlParserReuseTest, EachDocumentHasItsOwnInternedNames) {
    const ReuseCase& c = GetParam();
    // U+0100 and U+0101 read the same ("?") in ISO-8859-1.
    std::string text = "<p:r xmlns:p='urn:p' xmlns:q='urn:p'><e\xC4\x80/><e\xC4\x81/>";
    for (int i = 0; i < c.distinctNames; ++i) {
        const std::string local = "name" + std::to_string(i) + std::string(40, 'x');
        // Adds three children per round. The attribute q:name0... shares its name entry with the
        // element q:name0... that follows, so it does not add a fourth name.
        text += "<p:" + local + " q:" + local + "='1'/><q:" + local + "/><" + local + "/>";
    }
    // Repeats the first generated p: element as the last child, to be compared with children[2]
    // below.
    text += "<p:name0" + std::string(40, 'x') + "/></p:r>";
    XmlParser parser;
    parser.m_keepUtf8 = c.keepUtf8;
    std::vector<std::shared_ptr<XmlDocument>> documents;
    // The same text is read three times by one parser. The vector keeps all three documents alive,
    // so different pointers at the end mean different objects and not reused memory.
    for (int round = 0; round < 3; ++round) {
        parser.startParsing();
        parser.continueParsing(text.data(), text.size());
        parser.stopParsing();
        ASSERT_FALSE(parser.m_error) << parser.m_errorMessage;
        documents.push_back(parser.m_document);
    }
    const std::string expected = DescribeXml(*ParseXml(text, c.keepUtf8).document);
    for (const auto& document : documents) {
        EXPECT_EQ(DescribeXml(*document), expected);
        const XmlElement* root = document->m_rootElement->asElement();
        const auto& children = root->m_children;
        // Three children per generated name, plus the two e elements at the front and the repeated
        // p:name0... at the end: 12 for 3 names.
        ASSERT_EQ(children.size(), 3u * c.distinctNames + 3u);
        // Every name and binding is an entry of this document's tables.
        const auto owns = [&](const std::shared_ptr<XmlQName>& name) {
            const bool known = std::find(document->m_qnames.begin(), document->m_qnames.end(),
                                         name) != document->m_qnames.end();
            const bool bound =
                name->m_namespace == nullptr ||
                std::find(document->m_namespaces.begin(), document->m_namespaces.end(),
                          name->m_namespace) != document->m_namespaces.end();
            return known && bound;
        };
        EXPECT_TRUE(owns(root->m_name));
        for (const auto& child : children) {
            const XmlElement* element = child->asElement();
            ASSERT_NE(element, nullptr);
            EXPECT_TRUE(owns(element->m_name)) << DescribeXml(element);
            for (const auto& attribute : element->m_attributes) {
                EXPECT_TRUE(owns(attribute->m_name)) << DescribeXml(element);
            }
        }
        // The same name text twice is one entry; texts that read the same
        // in ISO-8859-1 share one there.
        EXPECT_EQ(children[2]->asElement()->m_name, children.back()->asElement()->m_name);
        // In UTF-8 the first two children have different names; in ISO-8859-1 both read "e?" and
        // must be one entry.
        EXPECT_EQ(children[0]->asElement()->m_name == children[1]->asElement()->m_name,
                  !c.keepUtf8);
        EXPECT_EQ(document->m_namespaces.size(), 2u);
        // One for the root, two or one for the e elements, three per generated name: with 3 names,
        // 12 in UTF-8 and 11 in ISO-8859-1.
        EXPECT_EQ(document->m_qnames.size(), 1u + (c.keepUtf8 ? 2u : 1u) + 3u * c.distinctNames);
    }
    EXPECT_NE(documents[0]->m_rootElement->asElement()->m_name,
              documents[1]->m_rootElement->asElement()->m_name);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlParserReuseTest,
                         testing::Values(ReuseCase{"Latin1FewNames", false, 3},
                                         ReuseCase{"Utf8FewNames", true, 3},
                                         ReuseCase{"Latin1ManyNames", false, 1500},
                                         ReuseCase{"Utf8ManyNames", true, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller may read the tree between pieces, before stopParsing and while r and d are still open.
TEST(XmlParserTest, TheTreeIsCompleteAfterEachPiece) {
    XmlParser parser;
    parser.startParsing();
    const std::string first = "<r>a<b>x</b>c<d><e/>";
    parser.continueParsing(first.data(), first.size());
    ASSERT_FALSE(parser.m_error);
    // Text after the last tag waits for the next piece; everything else is
    // in place with its links.
    EXPECT_EQ(DescribeXml(*parser.m_document), "<r>\"a\"<b>\"x\"</>\"c\"<d><e></></></>");
    // The children of r so far are "a", b, "c" and d, which puts d at index 3.
    const XmlElement* d = parser.m_document->m_rootElement->asElement()->m_children[3]->asElement();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_children[0]->m_parent, d);
    // The open element d must go on growing in place: "f" lands behind e inside d, and "g" behind
    // d inside r.
    const std::string rest = "f</d>g</r>";
    parser.continueParsing(rest.data(), rest.size());
    parser.stopParsing();
    ASSERT_FALSE(parser.m_error) << parser.m_errorMessage;
    EXPECT_EQ(DescribeXml(*parser.m_document), "<r>\"a\"<b>\"x\"</>\"c\"<d><e></>\"f\"</>\"g\"</>");
}

TEST(XmlParserTest, NodesOutliveTheirParserAndDocument) {
    // Enough nodes for several blocks of the parser's node memory; a few
    // are kept, the rest go with the document, and the kept ones go last on
    // another thread.
    std::string text = "<r>";
    for (int i = 0; i < 3000; ++i) {
        text += "<e a='" + std::to_string(i) + "'>text " + std::to_string(i) + "</e>";
    }
    text += "</r>";
    std::vector<std::shared_ptr<XmlNode>> kept;
    std::shared_ptr<XmlAttribute> attribute;
    {
        // The only reference to the document is in this scope, so leaving it releases the tree
        // except for the nodes copied into kept and attribute.
        auto parsed = ParseXml(text);
        ASSERT_FALSE(parsed.error) << parsed.message;
        const auto& children = parsed.document->m_rootElement->asElement()->m_children;
        ASSERT_EQ(children.size(), 3000u);
        for (std::size_t i : {0u, 1u, 1500u, 2999u}) {
            kept.push_back(children[i]);
        }
        kept.push_back(children[2000]->asElement()->m_children[0]);
        attribute = children[2500]->asElement()->m_attributes[0];
    }
    // Its parent was destroyed with the document, so the link has to be cleared and must not
    // dangle.
    EXPECT_EQ(kept[0]->m_parent, nullptr);
    // Kept elements still own their children and attributes, so text and values can be read from
    // them without the document.
    EXPECT_EQ(getText(kept[2]->asElement(), false), "text 1500");
    EXPECT_EQ(kept[3]->asElement()->m_attributes[0]->m_value, "2999");
    EXPECT_EQ(kept[4]->asText()->m_text, "text 2000");
    EXPECT_EQ(attribute->m_value, "2500");
    // Moving the pointers into the closure leaves none here, so the last references are dropped on
    // the new thread. Joining makes sure that this has happened before the test ends.
    std::thread([kept = std::move(kept), attribute = std::move(attribute)]() mutable {
        kept.clear();
        attribute.reset();
    }).join();
}

// Without startParsing there is no document; both calls must return without creating one and
// without raising an error.
TEST(XmlParserTest, CallsBeforeStartAreIgnored) {
    XmlParser parser;
    parser.continueParsing("<r/>", 4);
    parser.stopParsing();
    EXPECT_FALSE(parser.m_error);
    EXPECT_EQ(parser.m_document, nullptr);
}

// Peak resident memory of the whole process, which Linux reports in KiB. It never falls, so a
// difference of two readings shows how far the peak rose in between.
long MaxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(XmlParserTest, BillionLaughsEndsInAnErrorWithBoundedMemory) {
    // Ten levels of ten references: 10^9 copies of "lol" when expanded.
    std::string doctype = "<!DOCTYPE lolz [<!ENTITY lol0 'lol'>";
    // Each entity names the one below it ten times: lol1 gives 10 copies, lol2 gives 100, and so
    // on up to lol9.
    for (int level = 1; level <= 9; ++level) {
        doctype += "<!ENTITY lol" + std::to_string(level) + " '";
        for (int i = 0; i < 10; ++i) {
            doctype += "&lol" + std::to_string(level - 1) + ";";
        }
        doctype += "'>";
    }
    doctype += "]>";
    // The entity is expanded once as element text and once inside an attribute value; the limit
    // has to hold for both.
    const std::string inText = doctype + "<lolz>&lol9;</lolz>";
    const std::string inAttribute = doctype + "<lolz a='&lol9;'/>";
    for (const std::string& text : {inText, inAttribute}) {
        const long before = MaxRssKiB();
        auto parsed = ParseXml(text);
        EXPECT_TRUE(parsed.error);
        EXPECT_EQ(parsed.message,
                  "limit on input amplification factor (from DTD and entities) breached");
        // Full expansion would need about 3 GB for the characters alone, so staying under 64 MiB
        // shows that parsing stopped early.
        EXPECT_LT(MaxRssKiB() - before, 64 * 1024);
    }
}

TEST(XmlParserTest, ModestEntityUseStillParses) {
    std::string text = "<!DOCTYPE r [<!ENTITY e 'entity text'>]><r>";
    for (int i = 0; i < 100; ++i) {
        text += "&e;";
    }
    text += "</r>";
    auto parsed = ParseXml(text);
    ASSERT_FALSE(parsed.error) << parsed.message;
    // 100 references to an entity of 11 characters, all present in the text: the amplification
    // limit must not hit ordinary use.
    EXPECT_EQ(getText(parsed.document->m_rootElement->asElement(), false).size(), 1100u);
}

// Covers three ways to name an outside file: the DOCTYPE's system identifier, a general entity and
// a parameter entity. The files exist, so reading one could show up in the result.
TEST(XmlParserTest, ExternalEntitiesAreNeverRead) {
    zor::test::TempDir dir;
    const std::string secret = dir.Write("secret.txt", "SECRET");
    const std::string dtd = dir.Write("ext.dtd", "<!ENTITY x 'FROM-DTD'>");
    const std::string text = "<!DOCTYPE r SYSTEM 'file://" + dtd + "' [<!ENTITY s SYSTEM 'file://" +
                             secret + "'><!ENTITY % p SYSTEM 'file://" + dtd +
                             "'>%p;]><r>[&s;]</r>";
    auto parsed = ParseXml(text);
    ASSERT_FALSE(parsed.error) << parsed.message;
    // The reference &s; yields nothing between the brackets, and skipping it is not an error.
    EXPECT_EQ(DescribeXml(*parsed.document), "<r>\"[]\"</>");
}

TEST(XmlParserTest, NestingIsLimited) {
    // Builds elements nested in one another: a depth of 2 gives <e><e></e></e>.
    auto nested = [](std::uint32_t depth) {
        std::string text;
        for (std::uint32_t i = 0; i < depth; ++i) {
            text += "<e>";
        }
        for (std::uint32_t i = 0; i < depth; ++i) {
            text += "</e>";
        }
        return text;
    };
    // The limit itself is still allowed; one level more fails.
    auto deepest = ParseXml(nested(XmlParser::MAX_DEPTH));
    EXPECT_FALSE(deepest.error) << deepest.message;
    auto tooDeep = ParseXml(nested(XmlParser::MAX_DEPTH + 1));
    EXPECT_TRUE(tooDeep.error);
    // Expat's message for a parse that is stopped from within a handler, and not for a syntax
    // error.
    EXPECT_EQ(tooDeep.message, "parsing aborted");
    EXPECT_EQ(tooDeep.line, 1);
    // The tree stops at the limit.
    std::uint32_t depth = 0;
    // Follows the first child down from the root and counts the elements, the root included.
    for (const XmlNode* node = tooDeep.document->m_rootElement.get(); node != nullptr;
         node = node->asElement()->m_children.empty() ? nullptr
                                                      : node->asElement()->m_children[0].get()) {
        ++depth;
    }
    EXPECT_EQ(depth, XmlParser::MAX_DEPTH);
}

}  // namespace
}  // namespace zor::webapi
