/*
 * Parses XML text into element trees, edits them and compares the written result byte for byte.
 * Objects and documents act as handles on shared nodes, so several tests write through one handle
 * and read through another, or compare node pointers. Walker sets and gets children by qualified
 * name and index. Serialized turns a handle back into text, and XmllintVerdict has some of those
 * texts judged independently of the parser under test.
 */
#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"

#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "XmlTreeText.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/xmlbeansxx/Walker.h"
#include "zor/webapi/xmlbeansxx/XmlString.h"

namespace xmlbeansxx {
namespace {

using zor::net::test::LogCapture;
using zor::test::XmllintVerdict;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const char kNs[] = "urn:test:document";

// The target string starts empty, so the result is exactly what one serialize call produced and
// can be compared whole.
std::string Serialized(const XmlObject& object) {
    std::string out;
    object.serialize(out);
    return out;
}

TEST(XmlBeansDocumentTest, ParseFailuresGiveADocumentWithoutRoot) {
    // The capture has to exist before the first parse, because the expected messages are counted
    // in what it recorded.
    LogCapture log("webapi.xml");
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"", "XmlObjectDocument::Factory::parse: failed to parse XML, line 1: no element found"},
        {"<a><b>",
         "XmlObjectDocument::Factory::parse: failed to parse XML, line 1: no element found"},
        {"<a>\n</b>",
         "XmlObjectDocument::Factory::parse: failed to parse XML, line 2: mismatched tag"},
        {"<a/><b/>",
         "XmlObjectDocument::Factory::parse: failed to parse XML, line 1: junk after document "
         "element"},
    };
    for (const auto& c : cases) {
        // The first two cases expect the same message, so without clearing, the second count would
        // be 2 instead of 1. The count is also taken before the text is parsed again through
        // XmlObject::Factory, which keeps that second parse out of it.
        log.Clear();
        const XmlObjectDocument document = XmlObjectDocument::Factory::parse(c.text);
        EXPECT_FALSE(document.hasContents()) << c.text;
        EXPECT_EQ(document.getDocument(), nullptr);
        EXPECT_EQ(log.Count(c.logged), 1u) << c.text;
        EXPECT_FALSE(XmlObject::Factory::parse(c.text).hasContents());
        // Written, a document without element is the declaration alone.
        EXPECT_EQ(Serialized(document), kDeclaration + "\r\n");
    }
    // Counter-check: a minimal well-formed text does give contents, so the failures above come
    // from the texts and not from the parser refusing everything.
    EXPECT_TRUE(XmlObjectDocument::Factory::parse("<a/>").hasContents());
}

TEST(XmlBeansDocumentTest, FreshObjectsAndDocuments) {
    const XmlObject object;
    EXPECT_TRUE(object.hasContents());
    EXPECT_TRUE(static_cast<bool>(object));
    EXPECT_EQ(object.getSimpleContent(), "");
    EXPECT_FALSE(object.isDocument());
    EXPECT_EQ(object.documentElementNamespaceID(), -1);
    const XmlObjectDocument document = XmlObjectDocument::Factory::newInstance();
    EXPECT_TRUE(document.isDocument());
    // The placeholder element is written without prefix or declaration.
    EXPECT_EQ(Serialized(document), kDeclaration + "<anyType/>\r\n");
    EXPECT_EQ(Serialized(object), kDeclaration + "<anyType/>\r\n");
    // The same input gives two results: the NoExchangeEntities variant hands the text back
    // unchanged, while a plain XmlObject returns an empty string.
    EXPECT_EQ(NoExchangeEntitiesXmlObject().exchangeEntities("<&>"), "<&>");
    EXPECT_EQ(object.exchangeEntities("<&>"), "");
}

TEST(XmlBeansDocumentTest, CopiesShareTheElement) {
    XmlObject a;
    XmlObject b = a;
    // The write goes through b only. It must appear in a as well, since copying an object copies
    // the reference to the element and not the tree.
    Walker::setElem(b, QName::store(kNs, "x"), XmlString(std::string("1")), 0);
    EXPECT_EQ(Serialized(a), Serialized(b));
    // Two untouched placeholders would also serialize alike, so this makes sure that the child was
    // really added.
    EXPECT_NE(Serialized(a).find("<x xmlns=\"urn:test:document\">1</x>"), std::string::npos);
}

TEST(XmlBeansDocumentTest, SetAnyElementWritesMarkupAsText) {
    XmlObject object;
    // The value is taken as character data: its angle brackets and ampersand come out as entity
    // references and no child named empty arises. The expected text also fixes the layout, with CR
    // LF and four spaces before a child element and none around plain text.
    EXPECT_TRUE(object.setAnyElement(QName::store(kNs, "initiator"), "<empty/> & more"));
    const std::string out = Serialized(object);
    EXPECT_EQ(out, kDeclaration +
                       "<anyType>\r\n    <initiator xmlns=\"urn:test:document\">&lt;empty/&gt; "
                       "&amp; more</initiator>\r\n</anyType>\r\n");
    EXPECT_EQ(XmllintVerdict(out), "status 0: ");
}

TEST(XmlBeansDocumentTest, RemoveChildElementCountsElementsOnly) {
    // The root holds four nodes, t, p, u and q, of which p and q are elements 0 and 1.
    XmlObject object = XmlObject::Factory::parse("<r>t<p/>u<q/></r>");
    // Indexes outside 0 to 1 are ignored, so all four nodes are still there after both calls.
    object.removeChildElement(-1);
    object.removeChildElement(2);
    EXPECT_EQ(object.getElement()->m_children.size(), 4u);
    // Element 1 is q, which sits at position 3 among all nodes. Counting texts too would remove p
    // instead, which the checks on positions 1 and 2 would show.
    object.removeChildElement(1);
    ASSERT_EQ(object.getElement()->m_children.size(), 3u);
    EXPECT_EQ(object.getElement()->m_children[1]->asElement()->m_name->m_localName, "p");
    EXPECT_EQ(object.getElement()->m_children[2]->asText()->m_text, "u");
}

TEST(XmlBeansDocumentTest, XpathToken) {
    // The split is at the first slash only: "a/b/c" gives "a" and the rest "b/c". Without a slash
    // the rest is empty, and a leading slash gives an empty first token.
    const XmlObject object;
    EXPECT_EQ(object.getXpathToken("a/b/c"), std::make_pair(std::string("a"), std::string("b/c")));
    EXPECT_EQ(object.getXpathToken("a"), std::make_pair(std::string("a"), std::string()));
    EXPECT_EQ(object.getXpathToken("/a"), std::make_pair(std::string(), std::string("a")));
}

TEST(XmlBeansDocumentTest, DocumentGetterFindsOnlyTheExpectedRoot) {
    // Namespace and local name must both match, while the prefix does not matter. Only the root
    // counts, so a Reply nested in Other is not found.
    const QName expected = QName::store(kNs, "Reply");
    const struct {
        const char* text;
        bool found;
    } cases[] = {
        {"<Reply xmlns='urn:test:document'/>", true},
        {"<d:Reply xmlns:d='urn:test:document'/>", true},
        {"<Reply/>", false},
        {"<Reply xmlns='urn:test:other'/>", false},
        {"<Other xmlns='urn:test:document'><Reply/></Other>", false},
        {"<Other xmlns='urn:test:other'/>", false},
    };
    for (const auto& c : cases) {
        XmlObjectDocument document = XmlObjectDocument::Factory::parse(c.text);
        // Binding as a generated document class does: nothing is renamed.
        XmlObjectDocument bound;
        const XmlObject inner = bound._setXmlObjectOrGetInnerElement(document, false, "test");
        ASSERT_TRUE(inner.hasContents());
        // Taken after binding and before setElem, so that the comparison below shows the effect of
        // setElem alone.
        const std::string before = Serialized(bound);
        // Puts the inner element back under the expected name. Even when the root is called Other,
        // the text must stay as it was and the document must still be the parsed one.
        Walker::setElem(bound, expected, inner, 0);
        EXPECT_EQ(Serialized(bound), before) << c.text;
        EXPECT_EQ(bound.getDocument(), document.getDocument());
        const XmlObject root = Walker::getElem(bound, expected, 0);
        EXPECT_EQ(root.hasContents(), c.found) << c.text;
        if (c.found) {
            // The getter returns the parsed node itself and not a copy, so changes through root
            // would reach the document.
            EXPECT_EQ(root.getNode(), document.getNode());
        }
    }
}

TEST(XmlBeansDocumentTest, NonAsciiTextRoundTripsByteForByte) {
    // One character each of two, three and four UTF-8 bytes, which covers the multi-byte lengths
    // of the encoding.
    const std::string text = "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x8E\xA5";
    XmlObject element;
    Walker::setElem(element, QName::store(kNs, "name"), XmlString(text), 0);
    Walker::setAttr(element, QName::store("", "label"), text);
    XmlObjectDocument document = XmlObjectDocument::Factory::newInstance();
    Walker::setElem(document, QName::store(kNs, "Root"), element, 0);
    const std::string written = Serialized(document);
    // Written as UTF-8, never as one character reference per byte.
    EXPECT_NE(written.find(">" + text + "<"), std::string::npos) << written;
    EXPECT_NE(written.find("label=\"" + text + "\""), std::string::npos) << written;
    EXPECT_EQ(written.find("&#"), std::string::npos) << written;
    EXPECT_EQ(XmllintVerdict(written), "status 0: ");

    // Expat turns the writer's CR LF between elements into LF, so the first
    // rewrite differs there only; from then on the text is a fixed point.
    const XmlObjectDocument reparsed = XmlObjectDocument::Factory::parse(written);
    std::string expected = written;
    for (std::size_t at = expected.find("\r\n    "); at != std::string::npos;
         at = expected.find("\r\n    ")) {
        // Dropping the CR breaks the match at this spot, so each pass finds the next one and the
        // loop ends. Matching on the four spaces leaves the line end after the declaration alone,
        // which the writer produces itself.
        expected.erase(at, 1);
    }
    // The closing root tag is not indented, so the loop missed the CR before it. The last CR LF of
    // the text stays, since the writer adds it after the root.
    expected.replace(expected.rfind("\r\n</"), 2, "\n");
    EXPECT_EQ(Serialized(reparsed), expected);
    EXPECT_EQ(Serialized(XmlObjectDocument::Factory::parse(expected)), expected);
    const XmlObject root = Walker::getElem(reparsed, QName::store(kNs, "Root"), 0);
    ASSERT_TRUE(root.hasContents());
    EXPECT_EQ(Walker::getElem(root, QName::store(kNs, "name"), 0).getSimpleContent(), text);
    EXPECT_EQ(Walker::getAttr(root, QName::store("", "label")).getSimpleContent(), text);
}

TEST(XmlBeansDocumentTest, ParsedDocumentsAreWrittenAsRead) {
    // The texts begin with the declaration and end in CR LF because the writer puts both into its
    // output. In between, line feeds, indentation, prefixes and the two attributes k and a:k must
    // survive, and quotes in text stay unescaped.
    const std::string texts[] = {
        kDeclaration +
            "<a:r xmlns:a=\"urn:a\">\n    <a:x a:k=\"1\" k=\"2\">t&amp;u</a:x>\n"
            "    <y xmlns=\"urn:y\"/>\n</a:r>\r\n",
        kDeclaration + "<r>\xE2\x82\xAC<e a=\"\xC3\xA9\"/>\xF0\x9F\x8E\xA5</r>\r\n",
        kDeclaration + "<r>caf\xC3\xA9 &lt;&gt; \"q\"</r>\r\n",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(Serialized(XmlObjectDocument::Factory::parse(text)), text);
        EXPECT_EQ(Serialized(XmlObject::Factory::parse(text)), text);
        EXPECT_EQ(XmllintVerdict(text), "status 0: ");
    }
}

TEST(XmlBeansDocumentTest, ParsedRootOutlivesTheDocumentObject) {
    XmlObject root;
    {
        const XmlObjectDocument document = XmlObjectDocument::Factory::parse("<r><c>1</c></r>");
        // The document object is destroyed at the end of this block, so root alone has to keep the
        // tree alive for the lookups that follow.
        root = Walker::getElem(document, QName::store("", "r"), 0);
    }
    ASSERT_TRUE(root.hasContents());
    EXPECT_EQ(Walker::getElem(root, QName::store("", "c"), 0).getSimpleContent(), "1");
}

}  // namespace
}  // namespace xmlbeansxx
