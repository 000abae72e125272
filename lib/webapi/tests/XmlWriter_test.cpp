/*
 * Serialises XML trees and compares the output byte for byte, then checks it with xmllint and by
 * parsing it again. The helpers build small documents, and Write passes a document through an
 * XmlStringWriter after an optional function has set the formatting. The table cases pin the exact
 * output of each option and of escaping. The later tests start from parsed or built documents,
 * where the encoding the parser kept in the tree has to match the writer's m_utf8 setting.
 */
#include "zor/webapi/XmlWriter.h"

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "XmlTreeText.h"

namespace zor::webapi {
namespace {

using zor::test::DescribeXml;
using zor::test::ParseXml;
using zor::test::XmllintVerdict;

const XmlNamespace kA("a", "urn:a");

// Uses a new writer for each call, so no settings or output carry over. An empty function leaves
// the defaults; it is tested first because calling an empty std::function throws.
std::string Write(const std::shared_ptr<XmlDocument>& doc,
                  const std::function<void(XmlWriter&)>& configure = {}) {
    XmlStringWriter writer;
    if (configure) {
        configure(writer);
    }
    writer.write(doc);
    return writer.m_string;
}

// r( a("1"), b )
std::shared_ptr<XmlDocument> SmallTree() {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* r = createRootElement(doc, XmlNamespace::m_nullNamespace, "r");
    // createRootElement also declares the given namespace on the element, as the case with kA
    // shows. Clearing the list makes r come out as a plain <r>.
    r->m_namespaces.clear();
    appendNameValue(r, XmlNamespace::m_nullNamespace, "a", "1");
    createChildNode(doc, XmlNamespace::m_nullNamespace, r, "b");
    return doc;
}

// One element r holding one text node.
std::shared_ptr<XmlDocument> TextDocument(const std::string& text) {
    auto doc = std::make_shared<XmlDocument>();
    doc->setRootElement(doc->createElement("r"));
    // The text node is added even for an empty string, and its presence alone makes the writer use
    // a start and an end tag.
    doc->m_rootElement->asElement()->add(doc->createText(text));
    return doc;
}

// One element r with the attribute v.
std::shared_ptr<XmlDocument> AttributeDocument(const std::string& value) {
    auto doc = std::make_shared<XmlDocument>();
    doc->setRootElement(doc->createElement("r"));
    doc->m_rootElement->asElement()->add(doc->createAttribute("v", value));
    return doc;
}

struct WriteCase {
    const char* name;
    // A function and not a finished document, so the tree is built when the test runs and not
    // while the table is being initialised.
    std::function<std::shared_ptr<XmlDocument>()> build;
    std::function<void(XmlWriter&)> configure;
    std::string expected;
};

class XmlWriterOutputTest : public testing::TestWithParam<WriteCase> {};

TEST_P(XmlWriterOutputTest, WritesExactBytes) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(Write(c.build(), c.configure), c.expected);
}

// Must stay above kWriteCases, which joins it into the expected strings during initialisation;
// within one source file that runs from top to bottom.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The defaults give a declaration, \r\n line ends, four spaces per level and <b/> for an empty
// element. Canonicalizer formatting drops the declaration, line breaks and indentation and writes
// <b></b>. A document without a root still gets its declaration and line breaks, whereas a null
// document gives no output. In text, the control bytes other than tab, line feed and carriage
// return become decimal references, and a zero byte ends the text.
const WriteCase kWriteCases[] = {
    {"Defaults", SmallTree, {}, kDecl + "\r\n<r>\r\n    <a>1</a>\r\n    <b/>\r\n</r>\r\n"},
    {"Canonicalizer", SmallTree, [](XmlWriter& w) { w.setCanonicalizerFormatting(); },
     "<r><a>1</a><b></b></r>"},
    {"BackToDefaults", SmallTree,
     [](XmlWriter& w) {
         w.setCanonicalizerFormatting();
         w.m_utf8 = true;
         // Undoes the canonicalizer settings but must leave m_utf8 alone, as that describes the
         // bytes in the tree and not the layout.
         w.setDefaultFormatting();
         EXPECT_TRUE(w.m_utf8);
     },
     kDecl + "\r\n<r>\r\n    <a>1</a>\r\n    <b/>\r\n</r>\r\n"},
    {"LineFeedNoEncoding", SmallTree,
     [](XmlWriter& w) {
         w.m_newLine = XmlWriter::LF;
         // Removes only the encoding part of the declaration; the version stays.
         w.m_omitEncoding = true;
         // Affects just the break behind the declaration, so <r> follows directly while the later
         // line feeds remain.
         w.m_newLineAfterDeclaration = false;
     },
     "<?xml version=\"1.0\"?><r>\n    <a>1</a>\n    <b/>\n</r>\n"},
    {"IndentOffKeepsIndentStrings", SmallTree, [](XmlWriter& w) { w.m_indent = false; },
     kDecl + "\r\n<r>    <a>1</a>    <b/></r>"},
    {"NoRoot", [] { return std::make_shared<XmlDocument>(); }, {}, kDecl + "\r\n\r\n"},
    {"NoRootNoDeclaration", [] { return std::make_shared<XmlDocument>(); },
     [](XmlWriter& w) { w.m_omitDeclaration = true; }, "\r\n"},
    {"NullDocument", [] { return std::shared_ptr<XmlDocument>(); }, {}, ""},
    {"EmptyTextGivesStartAndEndTag", [] { return TextDocument(""); },
     [](XmlWriter& w) { w.m_omitDeclaration = true; }, "<r></r>\r\n"},
    {"MixedContent",
     [] {
         // Breaks and indentation are added only where no text is adjacent, because there they
         // would change the content: <a/> follows "x" directly and </r> follows "y", but <b/>
         // comes after an element and gets its own line.
         auto doc = std::make_shared<XmlDocument>();
         XmlElement* r = createRootElement(doc, XmlNamespace::m_nullNamespace, "r");
         r->m_namespaces.clear();
         r->add(doc->createText("x"));
         createChildNode(doc, XmlNamespace::m_nullNamespace, r, "a");
         createChildNode(doc, XmlNamespace::m_nullNamespace, r, "b");
         r->add(doc->createText("y"));
         return doc;
     },
     [](XmlWriter& w) { w.m_omitDeclaration = true; }, "<r>x<a/>\r\n    <b/>y</r>\r\n"},
    {"AttributesOnNewLines",
     [] {
         auto doc = std::make_shared<XmlDocument>();
         XmlElement* r = createRootElement(doc, kA, "r");
         // Added after the declaration that createRootElement made, yet written before it:
         // attributes come first, declarations second.
         r->add(doc->createAttribute("x", "1"));
         createChildNode(doc, kA, r, "c")->add(doc->createAttribute("y", "2"));
         return doc;
     },
     [](XmlWriter& w) {
         w.m_omitDeclaration = true;
         // Each attribute is indented one space more than its element: one space for r at level 0,
         // five for c at level 1.
         w.m_attributesOnNewLine = true;
     },
     "<a:r\r\n x=\"1\"\r\n xmlns:a=\"urn:a\">\r\n    <a:c\r\n     y=\"2\"/>\r\n</a:r>\r\n"},
    {"WhitespaceTextSkipped",
     [] {
         auto doc = TextDocument(" \t\r\n\f");
         appendNameValue(doc->m_rootElement->asElement(), XmlNamespace::m_nullNamespace, "a",
                         " x ");
         return doc;
     },
     [](XmlWriter& w) {
         w.m_omitDeclaration = true;
         // The whitespace node is not written but still counts as text for the layout, so <a>
         // follows <r> without a break. The text " x " is kept whole, spaces included.
         w.m_skipWhitespaceText = true;
     },
     "<r><a> x </a>\r\n</r>\r\n"},
    {"QuotesInAttribute", [] { return AttributeDocument("\"'"); },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); }, "<r v=\"&quot;'\"></r>"},
    {"ApostropheQuote", [] { return AttributeDocument("\"'"); },
     [](XmlWriter& w) {
         w.setCanonicalizerFormatting();
         // Only the quote character in use is escaped: here ' becomes &apos; and " stays, the
         // reverse of the case before.
         w.m_quote = '\'';
     },
     "<r v='\"&apos;'></r>"},
    {"QuotesInTextStay", [] { return TextDocument("\"'<&>"); },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); }, "<r>\"'&lt;&amp;&gt;</r>"},
    {"ControlBytes", [] { return TextDocument("\t\n\r\x01\x1F "); },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); }, "<r>\t\n\r&#1;&#31; </r>"},
    {"ControlBytesInAttribute", [] { return AttributeDocument("\t\n\r\x01<>&"); },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); }, "<r v=\"\t\n\r&#1;&lt;&gt;&amp;\"></r>"},
    {"HighBytesAsReferences", [] { return TextDocument("Zo\xEB \xC3\xA9\xFF\x80"); },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); },
     "<r>Zo&#235; &#195;&#169;&#255;&#128;</r>"},
    {"HighBytesRawWithUtf8", [] { return AttributeDocument("\xE9\xC3\xA9"); },
     [](XmlWriter& w) {
         w.setCanonicalizerFormatting();
         // High bytes now go out unchanged, the single \xE9 as well as the pair \xC3\xA9. With
         // m_utf8 off, each byte from 0x80 up becomes a reference of its own, as in the case
         // before.
         w.m_utf8 = true;
     },
     "<r v=\"\xE9\xC3\xA9\"></r>"},
    {"TextEndsAtNul", [] { return TextDocument(std::string("ab\0cd", 5)); },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); }, "<r>ab</r>"},
    {"UriWithAmpersand",
     [] {
         auto doc = std::make_shared<XmlDocument>();
         createRootElement(doc, XmlNamespace("p", "urn:a&b"), "r");
         return doc;
     },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); }, "<p:r xmlns:p=\"urn:a&amp;b\"></p:r>"},
    // What the tree holds is written as it is, valid or not.
    {"UndeclaredPrefixAndDuplicateAttributes",
     [] {
         auto doc = std::make_shared<XmlDocument>();
         // Unlike createRootElement, this adds no declaration, so p is used in the output without
         // being declared.
         doc->setRootElement(doc->createElement(XmlNamespace("p", "urn:p"), "r"));
         XmlElement* r = doc->m_rootElement->asElement();
         r->add(doc->createAttribute("x", "1"));
         r->add(doc->createAttribute("x", "2"));
         r->add(doc->getNamespace("q", "urn:q"));
         r->add(doc->getNamespace("q", "urn:q"));
         return doc;
     },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); },
     "<p:r x=\"1\" x=\"2\" xmlns:q=\"urn:q\" xmlns:q=\"urn:q\"></p:r>"},
    {"EmptyPrefixWrittenBare",
     [] {
         auto doc = std::make_shared<XmlDocument>();
         XmlElement* r = createRootElement(doc, XmlNamespace("", "urn:d"), "r");
         // The binding has an empty prefix, so only "c" is written, and no xmlns is added although
         // its URI differs from that of the parent.
         r->add(doc->createElement(doc->getQName(doc->getNamespace("urn:other"), "c")));
         // The colon is simply part of the local name here, which is written as it stands.
         XmlElement* body = createChildNode(doc, XmlNamespace::m_nullNamespace, r, "soap:Body");
         body->add(doc->createAttribute(XmlNamespace::m_xmlNamespace, "lang", "en"));
         return doc;
     },
     [](XmlWriter& w) { w.setCanonicalizerFormatting(); },
     "<r xmlns=\"urn:d\"><c></c><soap:Body xml:lang=\"en\"></soap:Body></r>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlWriterOutputTest, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Output reaches writeBytes in pieces: unescaped stretches go in one call each, with a separate
// call for each replaced character, and not byte by byte.
TEST(XmlWriterTest, PiecesOfEscapedTextGoOutAsRuns) {
    struct Recorder : XmlWriter {
        std::vector<std::string> pieces;
        void writeBytes(const char* data, unsigned long length) override {
            // Copies the bytes, since the pointer need only be valid during the call.
            pieces.emplace_back(data, length);
        }
    } recorder;
    recorder.writeEscapedString("plain run<more text&", false);
    EXPECT_EQ(recorder.pieces,
              (std::vector<std::string>{"plain run", "&lt;", "more text", "&amp;"}));
}

TEST(XmlWriterTest, StringWriterAppendsAndFileWriterWritesTheSameBytes) {
    auto doc = SmallTree();
    XmlStringWriter twice;
    twice.write(doc);
    const std::string once = twice.m_string;
    twice.write(TextDocument("second"));
    // A second write adds a complete document, declaration included, behind the first; m_string is
    // not cleared.
    EXPECT_EQ(twice.m_string, once + Write(TextDocument("second")));

    zor::test::TempDir dir;
    const std::string path = dir.Path("out.xml");
    // Binary mode keeps the C library from translating the line ends, which would make the file
    // differ from the string on some platforms.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    XmlFileWriter writer(file);
    writer.write(doc);
    // Closing flushes the buffered bytes, so it has to come before the file is read back.
    std::fclose(file);
    EXPECT_EQ(zor::test::ReadWholeFile(path), once);
}

// Documents of the shapes the engine writes: prefixes, default namespaces,
// undeclaring the default, the xml prefix, mixed content, markup characters.
const char* const kSources[] = {
    "<r/>",
    "<p:e xmlns:p='urn:p' p:x='1' y='&quot;&apos;&lt;&gt;&amp;'><p:c>t</p:c>tail</p:e>",
    "<r xmlns='urn:d' xmlns:x='http://www.w3.org/1999/xlink'><c x:href='u'/>"
    "<d xmlns=''><e xml:lang='en'>&lt;![CDATA[x]]&gt;</e></d></r>",
    "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body>"
    "<m xmlns='urn:m'>a\tb\nc<n a='x y'/>  </m></s:Body></s:Envelope>",
    "<a:r xmlns:a='urn:a'><b:c xmlns:b='urn:a&amp;b'><a:d/></b:c></a:r>",
};

// Each of the 5 sources is parsed in both encodings and written in 3 configurations, which makes
// 30 round trips.
TEST(XmlWriterTest, ParsedDocumentsWriteAsWellFormedNamespacedXml) {
    using Configure = std::function<void(XmlWriter&)>;
    // The first entry is an empty function and stands for the defaults, hence the test before the
    // call below.
    const Configure configurations[] = {
        {},
        [](XmlWriter& w) { w.setCanonicalizerFormatting(); },
        [](XmlWriter& w) {
            w.m_attributesOnNewLine = true;
            w.m_quote = '\'';
            w.m_emptyElementTags = false;
            w.m_newLine = XmlWriter::LF;
        },
    };
    for (const char* source : kSources) {
        for (bool keepUtf8 : {false, true}) {
            auto parsed = ParseXml(source, keepUtf8);
            ASSERT_FALSE(parsed.error) << source << ": " << parsed.message;
            for (const auto& configure : configurations) {
                const std::string text = Write(parsed.document, [&](XmlWriter& w) {
                    if (configure) {
                        configure(w);
                    }
                    // Ties the writer to the way the tree was parsed: UTF-8 bytes go out raw,
                    // ISO-8859-1 bytes as references. Crossing the two would turn one character
                    // into two or put invalid bytes into UTF-8 output.
                    w.m_utf8 = keepUtf8;
                });
                EXPECT_EQ(XmllintVerdict(text), "status 0: ") << text;
                // Writing reproduces the tree, up to the indentation text the
                // writer adds between elements.
                auto again = ParseXml(text, keepUtf8, true);
                ASSERT_FALSE(again.error) << text;
                // The source is parsed a second time with whitespace skipped, because the first
                // tree still holds whitespace-only text. The two spaces before </m> in one source,
                // for example, would otherwise be on one side only.
                EXPECT_EQ(DescribeXml(*again.document),
                          DescribeXml(*ParseXml(source, keepUtf8, true).document))
                    << text;
            }
        }
    }
}

TEST(XmlWriterTest, BuiltDocumentsWriteAsWellFormedNamespacedXml) {
    auto soap = std::make_shared<XmlDocument>();
    XmlElement* envelope = createRootElement(soap, SOAP_NS, "Envelope");
    // Takes its prefix from the name and has no binding, so it depends on the declaration that
    // createRootElement put on the envelope.
    XmlElement* body = createChildNode(soap, XmlNamespace::m_nullNamespace, envelope, "soap:Body");
    XmlElement* request = createChildNode(soap, ZELVANE_NS, body, "request");
    // createChildNode does not declare the namespace it uses, so the declaration is added by hand;
    // without it the prefix would be unknown to xmllint. The same goes for XLINK_NS below.
    request->add(soap->getNamespace(ZELVANE_NS));
    appendNameValue(request, ZELVANE_NS, "value", "a < b & \"c\"");
    appendNameValue(request, ZELVANE_NS, "empty", "");
    request->add(soap->createAttribute(XLINK_NS, "href", "http://h/?a=1&b=2"));
    request->add(soap->getNamespace(XLINK_NS));

    auto report = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(report, MEDIAENGINE_NS, "report");
    // The source element belongs to another document, whose declarations are out of reach here.
    // The copy must therefore bring along those that sit on request itself, since the new root
    // declares only MEDIAENGINE_NS.
    appendCopy(root, request);

    for (const auto& doc : {soap, report}) {
        for (bool canonical : {false, true}) {
            const std::string text = Write(doc, [&](XmlWriter& w) {
                if (canonical) {
                    w.setCanonicalizerFormatting();
                }
            });
            EXPECT_EQ(XmllintVerdict(text), "status 0: ") << text;
        }
    }
}

// The input is well-formed as plain XML and wrong only in its namespaces, so a check of syntax
// alone would accept it.
TEST(XmlWriterTest, UndeclaredPrefixIsCaughtByXmllint) {
    // Guards the check above: xmllint must see namespace errors.
    EXPECT_NE(XmllintVerdict("<p:r/>"), "status 0: ");
}

// Text with two-, three- and four-byte characters must survive parsing, writing and parsing again,
// both as content and as an attribute value.
TEST(XmlWriterTest, NonAsciiTextRoundTripsAsUtf8) {
    const std::string text = "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::string source = "<r a='" + text + "'>" + text + "</r>";
    auto parsed = ParseXml(source, true);
    ASSERT_FALSE(parsed.error) << parsed.message;
    const std::string written = Write(parsed.document, [](XmlWriter& w) {
        w.setCanonicalizerFormatting();
        // Matches the true passed to ParseXml above; otherwise each UTF-8 byte would be written as
        // a reference of its own.
        w.m_utf8 = true;
    });
    EXPECT_EQ(written, "<r a=\"" + text + "\">" + text + "</r>");
    auto again = ParseXml(written, true);
    ASSERT_FALSE(again.error) << again.message;
    EXPECT_EQ(getText(again.document->m_rootElement->asElement(), false), text);
    EXPECT_EQ(again.document->m_rootElement->asElement()->m_attributes[0]->m_value, text);

    // The defaults agree with each other: Latin-1 in, references out.
    const std::string latin = Write(ParseXml("<r>Zo\xC3\xAB</r>").document,
                                    [](XmlWriter& w) { w.setCanonicalizerFormatting(); });
    // The parser stores U+00EB as the byte \xEB, and the writer turns that into its decimal value,
    // 235.
    EXPECT_EQ(latin, "<r>Zo&#235;</r>");
    // The reference names the character and not a byte, so parsing with UTF-8 kept gives the
    // original two bytes again.
    EXPECT_EQ(DescribeXml(*ParseXml(latin, true).document), "<r>\"Zo\xC3\xAB\"</>");
}

}  // namespace
}  // namespace zor::webapi
