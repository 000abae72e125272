/*
 * Builds small XmlObject trees through Walker's set, append and attribute calls, or parses them
 * from text, and checks what the getters return and what serialize writes. Expected trees are
 * compared as flat one-line text, so a test pins element order, prefixes and namespace
 * declarations in one string. Where a result must also stand as a document by itself, the raw
 * output goes to xmllint as well. The tests share no state beyond the namespace constant and the
 * small helpers, but inside a test the calls build on each other and their order decides the
 * expected text.
 */
#include "zor/webapi/xmlbeansxx/Walker.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "XmlTreeText.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"
#include "zor/webapi/xmlbeansxx/XmlString.h"

namespace xmlbeansxx {
namespace {

using zor::webapi::XmlElement;

const char kNs[] = "urn:test:walker";

// Checks and cuts off the declaration, then drops each CR LF together with the spaces that indent
// the next line, so "<a>", CR LF, two spaces, "<b/>" becomes "<a><b/>". A text value that itself
// holds CR LF would be flattened too, so keep such values out of trees compared this way. The
// object must have an element: without one serialize writes nothing, and substr throws
// std::out_of_range on a string shorter than the declaration.
std::string Written(const XmlObject& object) {
    std::string out;
    object.serialize(out);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    EXPECT_EQ(out.compare(0, declaration.size(), declaration), 0) << out;
    // The element alone, on one line for the small trees here.
    std::string body = out.substr(declaration.size());
    std::string flat;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // At the CR, i moves on to the LF and then over the spaces, stopping on the last one; the
        // loop's own increment steps past it.
        if (body.compare(i, 2, "\r\n") == 0) {
            i += 1;
            while (i + 1 < body.size() && body[i + 1] == ' ') {
                ++i;
            }
            continue;
        }
        flat += body[i];
    }
    return flat;
}

XmlObject Parsed(const std::string& text) {
    XmlObject object = XmlObject::Factory::parse(text);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so work only
    // in void functions.
    EXPECT_TRUE(object.hasContents()) << text;
    return object;
}

XmlString Simple(const std::string& text) {
    return XmlString(text);
}

TEST(XmlBeansWalkerTest, GetElemTellsTextOnlyChildrenFromElements) {
    // The parsed elements are in no namespace while the lookups below ask in kNs; they succeed
    // because elements are matched by local name.
    const XmlObject root = Parsed("<r><n>42</n><e/><m>x<i/></m></r>");
    const XmlObject text = Walker::getElem(root, QName::store(kNs, "n"), 0);
    // A child holding nothing but text comes back as its text, without an element, so hasContents
    // is false although the child was found. The empty child e keeps its element, which is how a
    // caller tells the two apart.
    EXPECT_FALSE(text.hasContents());
    EXPECT_EQ(text.getSimpleContent(), "42");
    const XmlObject empty = Walker::getElem(root, QName::store(kNs, "e"), 0);
    ASSERT_TRUE(empty.hasContents());
    EXPECT_EQ(empty.getElement()->m_name->m_localName, "e");
    EXPECT_EQ(empty.getSimpleContent(), "");
    const XmlObject mixed = Walker::getElem(root, QName::store(kNs, "m"), 0);
    ASSERT_TRUE(mixed.hasContents());
    // The two children are the text node "x" and the element i; having an element beside the text
    // is enough for m to be returned as an element.
    EXPECT_EQ(mixed.getElement()->m_children.size(), 2u);
    EXPECT_FALSE(Walker::getElem(root, QName::store(kNs, "missing"), 0).hasContents());
    // A detached element with the name asked for is its own answer.
    EXPECT_EQ(Walker::getElem(root, QName::store(kNs, "r"), 0).getNode(), root.getNode());

    // Unlike getElem, getElemArray hands back the element even for a text-only child: the same n
    // that gave no contents above has contents here.
    const std::vector<XmlObject> items = Walker::getElemArray(root, QName::store(kNs, "n"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].hasContents());
    EXPECT_EQ(items[0].getSimpleContent(), "42");
}

TEST(XmlBeansWalkerTest, MatchesByLocalNameOnly) {
    const XmlObject root =
        Parsed("<r xmlns:a='urn:a' xmlns:b='urn:b'><a:x>1</a:x><b:x>2</b:x></r>");
    // The request names urn:b, yet the answer is the text of a:x, the first child in document
    // order with local name x.
    EXPECT_EQ(Walker::getElem(root, QName::store("urn:b", "x"), 0).getSimpleContent(), "1");
    const auto items = Walker::getElemArray(root, QName::store("urn:other", "x"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].getSimpleContent(), "2");
}

TEST(XmlBeansWalkerTest, SimpleValuesKeepTheirPlace) {
    XmlObject obj;
    Walker::setElem(obj, QName::store(kNs, "a"), Simple("1"), 0);
    Walker::setElem(obj, QName::store(kNs, "b"), Simple("2"), 0);
    // The second value for a goes into the element already there, so a stays ahead of b and the
    // result is 3, 2 rather than 2, 3. The root is written as anyType, the name of an XmlObject
    // that has not been placed under another one.
    Walker::setElem(obj, QName::store(kNs, "a"), Simple("3"), 0);
    EXPECT_EQ(Written(obj),
              "<anyType><a xmlns=\"urn:test:walker\">3</a><b xmlns=\"urn:test:walker\">2</b>"
              "</anyType>");
}

TEST(XmlBeansWalkerTest, EmptySimpleValuePlacesItsOwnElement) {
    XmlObject obj;
    // An empty text still creates the element, so setting "" differs from not setting the value at
    // all.
    Walker::setElem(obj, QName::store(kNs, "a"), Simple(""), 0);
    EXPECT_EQ(Written(obj), "<anyType><a xmlns=\"urn:test:walker\"/></anyType>");
    // Set again with a text: the text goes into the placed element.
    Walker::setElem(obj, QName::store(kNs, "a"), Simple("t"), 0);
    EXPECT_EQ(Written(obj), "<anyType><a xmlns=\"urn:test:walker\">t</a></anyType>");
}

TEST(XmlBeansWalkerTest, ComplexValuesArePlacedByReference) {
    XmlObject obj;
    XmlObject child;
    // Placing the child gives its element the name c and a default declaration for kNs, which the
    // text set below then relies on.
    Walker::setElem(obj, QName::store(kNs, "c"), child, 0);
    // Changing the child afterwards changes the tree; the new text element
    // is in the scope of the child's declaration and needs none.
    Walker::setElem(child, QName::store(kNs, "v"), Simple("x"), 0);
    EXPECT_EQ(Written(obj), "<anyType><c xmlns=\"urn:test:walker\"><v>x</v></c></anyType>");
    // A second complex value of the name takes the first one's place.
    Walker::setElem(obj, QName::store(kNs, "d"), Simple("y"), 0);
    XmlObject replacement;
    Walker::setElem(obj, QName::store(kNs, "c"), replacement, 0);
    EXPECT_EQ(Written(obj),
              "<anyType><c xmlns=\"urn:test:walker\"/><d xmlns=\"urn:test:walker\">y</d>"
              "</anyType>");
    // The replaced element is still held by child, and its parent link must be cleared so that it
    // no longer points into a tree it has left.
    EXPECT_EQ(child.getElement()->m_parent, nullptr);
}

TEST(XmlBeansWalkerTest, SetElemOnAnElementOfThatNameRebindsTheObject) {
    XmlObject parent;
    XmlObject obj;
    // Placing obj names its element x, which sets up the case below: a setElem for x on an object
    // that is itself called x.
    Walker::setElem(parent, QName::store(kNs, "x"), obj, 0);
    // The copy shares obj's node. It is kept because obj is about to refer to another node, and
    // the check at the end needs the old one.
    const XmlObject placed = obj;
    XmlObject value;
    Walker::setElem(obj, QName::store(kNs, "x"), value, 0);
    // No child is added here: obj itself now stands for value's node. This mirrors getElem, where
    // an element with the requested name answers for itself.
    EXPECT_EQ(obj.getNode(), value.getNode());
    // The tree around the old element is unchanged.
    EXPECT_EQ(parent.getElement()->m_children.front(), placed.getNode());
}

TEST(XmlBeansWalkerTest, AppendGivesEachValueItsNameAndDeclaration) {
    XmlObject obj;
    XmlObject first;
    XmlObject second;
    Walker::appendElem(obj, QName::store(kNs, "item"), first);
    Walker::appendElem(obj, QName::store(kNs, "item"), second);
    // A simple value has no element of its own, so one named item is made around the text. Three
    // appends give three items, where setElem at index 0 would have kept replacing the first.
    Walker::appendElem(obj, QName::store(kNs, "item"), Simple("3"));
    EXPECT_EQ(Written(obj),
              "<anyType><item xmlns=\"urn:test:walker\"/><item xmlns=\"urn:test:walker\"/>"
              "<item xmlns=\"urn:test:walker\">3</item></anyType>");
    // A value that already holds a default declaration gets no second one.
    XmlObject declared = Parsed("<q xmlns='urn:other'/>");
    Walker::appendElem(obj, QName::store(kNs, "item"), declared);
    // The element was parsed as q and now bears the name item, but its single declaration is the
    // one it came with.
    EXPECT_EQ(declared.getElement()->m_namespaces.size(), 1u);
    EXPECT_EQ(declared.getElement()->m_name->m_localName, "item");
}

TEST(XmlBeansWalkerTest, Attributes) {
    XmlObject obj;
    Walker::setAttr(obj, QName::store("", "id"), "1");
    // Setting the same name again overwrites the value, so the written tag holds one id with the
    // value 2.
    Walker::setAttr(obj, QName::store("", "id"), "2");
    const XmlObject missing = Walker::getAttr(obj, QName::store("", "nothing"));
    // A missing attribute gives an object that has contents and an empty text, so by these two
    // calls it looks the same as an attribute whose value is empty.
    EXPECT_TRUE(missing.hasContents());
    EXPECT_EQ(missing.getSimpleContent(), "");
    // Attributes, unlike elements, are matched with their namespace: id exists, but in no
    // namespace, so asking for it in urn:any finds nothing.
    EXPECT_EQ(Walker::getAttr(obj, QName::store("urn:any", "id")).getSimpleContent(), "");

    const std::string ed5 = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
    // The order of these calls fixes the prefixes. The first namespace gets ed5, its last path
    // segment, and b reuses it; the urn one gets ns1, which d reuses. The other namespace ending
    // in ed5 finds that prefix in use and becomes ns2, and the one ending in a slash has no last
    // segment and becomes ns3. The xml prefix is predefined, so lang is written without a
    // declaration.
    Walker::setAttr(obj, QName::store(ed5, "a"), "x");
    Walker::setAttr(obj, QName::store(ed5, "b"), "y");
    Walker::setAttr(obj, QName::store("urn:ietf:params:xml:ns:test", "c"), "z");
    Walker::setAttr(obj, QName::store("urn:ietf:params:xml:ns:test", "d"), "w");
    Walker::setAttr(obj, QName::store("http://www.w3.org/XML/1998/namespace", "lang"), "en");
    // "ed5" taken for another namespace: the next one falls back.
    Walker::setAttr(obj, QName::store("http://example.com/other/ed5", "e"), "v");
    Walker::setAttr(obj, QName::store("http://example.com/ends/", "f"), "u");
    EXPECT_EQ(Written(obj),
              "<anyType id=\"2\" ed5:a=\"x\" ed5:b=\"y\" ns1:c=\"z\" ns1:d=\"w\" xml:lang=\"en\" "
              "ns2:e=\"v\" ns3:f=\"u\" xmlns:ed5=\"" +
                  ed5 +
                  "\" xmlns:ns1=\"urn:ietf:params:xml:ns:test\" "
                  "xmlns:ns2=\"http://example.com/other/ed5\" "
                  "xmlns:ns3=\"http://example.com/ends/\"/>");
}

// Per Namespaces in XML, an unprefixed attribute is in no namespace, a
// prefixed one in its prefix's namespace, whatever prefix names it.
TEST(XmlBeansWalkerTest, AttributesMatchByNamespaceAndLocalName) {
    // An unfinished start tag with both prefixes declared; each row adds its attributes and closes
    // it.
    const std::string two = "<r xmlns:d='urn:d' xmlns:e='urn:e' ";
    struct Row {
        std::string text;
        const char* ns;
        const char* value;
    };
    // The value "" stands for no match. In the rows with a default declaration of urn:d, and in
    // the last one where the element itself is x:r, code is still in no namespace, because neither
    // a default declaration nor the element's own namespace passes to an unprefixed attribute.
    const Row rows[] = {
        {two + "code='a' d:code='b'/>", "", "a"},
        {two + "code='a' d:code='b'/>", "urn:d", "b"},
        {two + "d:code='b' code='a'/>", "", "a"},
        {two + "d:code='b'/>", "", ""},
        {two + "code='a'/>", "urn:d", ""},
        {two + "d:code='b' e:code='c'/>", "urn:e", "c"},
        {two + "d:code='b' e:code='c'/>", "urn:d", "b"},
        {two + "d:code='b'/>", "urn:e", ""},
        {"<r xmlns='urn:d' code='a'/>", "", "a"},
        {"<r xmlns='urn:d' code='a'/>", "urn:d", ""},
        {"<r xmlns:x='urn:d' x:code='b'/>", "urn:d", "b"},
        {"<x:r xmlns:x='urn:d' code='a'/>", "urn:d", ""},
    };
    for (const Row& row : rows) {
        const XmlObject root = Parsed(row.text);
        EXPECT_EQ(Walker::getAttr(root, QName::store(row.ns, "code")).getSimpleContent(), row.value)
            << row.text << " {" << row.ns << "}code";
    }
}

TEST(XmlBeansWalkerTest, SettingAnAttributeLeavesOnesOfOtherNamespacesAlone) {
    using Attribute = std::pair<std::string, std::string>;  // namespace, value
    // The sets are applied in order to the parsed text; after is the complete list expected once
    // the output has been written and read back.
    struct Row {
        std::string text;
        std::vector<Attribute> sets;
        std::vector<Attribute> after;  // every attribute named code, in order
    };
    // An attribute that exists is changed where it stands and a new one goes to the end. In the
    // last row urn:d is set to b, the plain code to a, then urn:d to c, which leaves c first and a
    // second.
    const Row rows[] = {
        {"<r code='a'/>", {{"urn:d", "b"}}, {{"", "a"}, {"urn:d", "b"}}},
        {"<r xmlns:d='urn:d' d:code='b'/>", {{"", "a"}}, {{"urn:d", "b"}, {"", "a"}}},
        {"<r xmlns:d='urn:d' d:code='b'/>", {{"urn:e", "c"}}, {{"urn:d", "b"}, {"urn:e", "c"}}},
        {"<r xmlns:d='urn:d' code='a' d:code='b'/>",
         {{"urn:d", "z"}, {"", "y"}},
         {{"", "y"}, {"urn:d", "z"}}},
        {"<r xmlns='urn:d' code='a'/>", {{"urn:d", "b"}}, {{"", "a"}, {"urn:d", "b"}}},
        {"<r/>", {{"urn:d", "b"}, {"", "a"}, {"urn:d", "c"}}, {{"urn:d", "c"}, {"", "a"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        XmlObject root = Parsed(row.text);
        for (const auto& [ns, value] : row.sets) {
            Walker::setAttr(root, QName::store(ns, "code"), value);
        }
        for (const auto& [ns, value] : row.after) {
            EXPECT_EQ(Walker::getAttr(root, QName::store(ns, "code")).getSimpleContent(), value)
                << "{" << ns << "}code";
        }
        // The written text, read again by the document model.
        std::string out;
        root.serialize(out);
        EXPECT_EQ(zor::test::XmllintVerdict(out), "status 0: ") << out;
        const XmlObject again = Parsed(out);
        // Collecting every code attribute catches what the lookups above cannot show: a duplicate,
        // a changed order or a namespace lost in writing.
        std::vector<Attribute> found;
        for (const auto& attribute : again.getElement()->m_attributes) {
            if (attribute->m_name->m_localName == "code") {
                found.emplace_back(attribute->m_name->uri(), attribute->m_value);
            }
        }
        EXPECT_EQ(found, row.after) << out;
    }
}

TEST(XmlBeansWalkerTest, ElementsPlacedBelowADeclaredPrefixUseIt) {
    const std::string a = "urn:a";
    const std::string b = "urn:b";
    XmlObjectDocument document;
    XmlObject root;
    // The document takes root as its top element, so the text written later starts with root and
    // not with anyType.
    Walker::setElem(document, QName::store(kNs, "root"), root, 0);
    Walker::declarePrefix(root, "a", a);
    Walker::declarePrefix(root, "a", a);  // once only
    Walker::declarePrefix(root, "b", b);
    // With both prefixes in scope, x and t in urn:a are written as a:x and a:t with no declaration
    // of their own. The two attributes k can stand side by side since one is in urn:b and the
    // other in no namespace, and plain falls back on root's default declaration of kNs.
    XmlObject inA;
    Walker::setElem(root, QName::store(a, "x"), inA, 0);
    Walker::setElem(inA, QName::store(a, "t"), Simple("1"), 0);
    Walker::setAttr(inA, QName::store(b, "k"), "2");
    Walker::setAttr(inA, QName::store("", "k"), "3");
    Walker::appendElem(inA, QName::store(b, "item"), Simple("4"));
    Walker::appendElem(inA, QName::store(kNs, "plain"), Simple("5"));
    // A closer declaration of "a" for another namespace hides the root's.
    XmlObject hiding;
    // The element h needs no default declaration, as root's covers it. Its child y cannot use
    // prefix a, which means urn:other in here, and so declares urn:a as its default.
    Walker::setElem(root, QName::store(kNs, "h"), hiding, 0);
    Walker::declarePrefix(hiding, "a", "urn:other");
    Walker::appendElem(hiding, QName::store(a, "y"), Simple("6"));
    // A value built apart, with a child of its own, keeps its declaration.
    XmlObject apart;
    // While apart is detached no prefix is in scope, so z declares urn:a itself. Once placed as w,
    // both w and z are written with that default declaration although root offers the prefix a.
    Walker::setElem(apart, QName::store(a, "z"), Simple("7"), 0);
    Walker::setElem(root, QName::store(a, "w"), apart, 0);
    // Another namespace than the declared ones.
    Walker::setElem(root, QName::store("urn:c", "u"), Simple("8"), 0);

    std::string out;
    document.serialize(out);
    EXPECT_EQ(zor::test::XmllintVerdict(out), "status 0: ") << out;
    EXPECT_EQ(Written(document),
              "<root xmlns=\"urn:test:walker\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">"
              "<a:x b:k=\"2\" k=\"3\"><a:t>1</a:t><b:item>4</b:item><plain>5</plain></a:x>"
              "<h xmlns:a=\"urn:other\"><y xmlns=\"urn:a\">6</y></h>"
              "<w xmlns=\"urn:a\"><z xmlns=\"urn:a\">7</z></w>"
              "<u xmlns=\"urn:c\">8</u></root>");

    // Refused are an empty prefix, the reserved xmlns, two strings that are not plain XML names,
    // an empty URI, a prefix this element has already bound to another URI, and the xml namespace
    // under a prefix other than xml. Declaring a for urn:a twice, as above, is accepted because
    // the binding is the same.
    for (const auto& [prefix, uri] : std::vector<std::pair<std::string, std::string>>{
             {"", a}, {"xmlns", a}, {"1a", a}, {"a:b", a}, {"c", ""}, {"a", b},
             {"x", "http://www.w3.org/XML/1998/namespace"}}) {
        EXPECT_THROW(Walker::declarePrefix(root, prefix, uri), IllegalArgumentsException)
            << prefix << " " << uri;
    }
}

TEST(XmlBeansWalkerTest, ObjectsWithoutElement) {
    // A failed lookup is the way to get an object without an element; a default-constructed
    // XmlObject has one.
    XmlObject none = Walker::getElem(XmlObject(), QName::store(kNs, "x"), 0);
    ASSERT_FALSE(none.hasContents());
    EXPECT_FALSE(Walker::getElem(none, QName::store(kNs, "x"), 0).hasContents());
    // On such an object getElem and setElem quietly do nothing, while the attribute calls,
    // appendElem and getElemArray throw.
    Walker::setElem(none, QName::store(kNs, "x"), Simple("1"), 0);
    EXPECT_FALSE(none.hasContents());
    EXPECT_THROW(Walker::getAttr(none, QName::store("", "a")), BeansException);
    EXPECT_THROW(Walker::setAttr(none, QName::store("", "a"), "v"), BeansException);
    EXPECT_THROW(Walker::appendElem(none, QName::store(kNs, "x"), Simple("1")), BeansException);
    EXPECT_THROW(Walker::getElemArray(none, QName::store(kNs, "x")), BeansException);
    // A preset string shows that serialize neither clears nor extends its output when there is no
    // element.
    std::string out = "unchanged";
    none.serialize(out);
    EXPECT_EQ(out, "unchanged");
}

TEST(XmlBeansWalkerTest, PlacedParsedElementsDeclareTheirOwnPrefixes) {
    // The prefixes a and b are declared on r, above x. Once x is written under another root those
    // declarations are out of reach, so the placed element has to carry them.
    const XmlObject source =
        Parsed("<a:r xmlns:a='urn:a' xmlns:b='urn:b'><a:x b:k='1'><a:y/></a:x></a:r>");
    const XmlObject x = Walker::getElem(source, QName::store("urn:a", "x"), 0);
    ASSERT_TRUE(x.hasContents());
    XmlObject target;
    Walker::setElem(target, QName::store(kNs, "moved"), x, 0);
    const XmlObject other = Walker::getElem(source, QName::store("urn:a", "x"), 0);
    XmlObject list;
    Walker::appendElem(list, QName::store("urn:a", "item"), other);
    for (const XmlObject* object : {&target, &list}) {
        std::string out;
        object->serialize(out);
        EXPECT_EQ(zor::test::XmllintVerdict(out), "status 0: ") << out;
    }
    // The element is renamed to moved but keeps the prefix a it was parsed with. It carries the
    // default declaration for the requested namespace as well as the two taken over from r, and y
    // below it can go on using a.
    EXPECT_EQ(Written(target),
              "<anyType><a:moved b:k=\"1\" xmlns=\"urn:test:walker\" xmlns:a=\"urn:a\" "
              "xmlns:b=\"urn:b\"><a:y/></a:moved></anyType>");
}

TEST(XmlBeansWalkerTest, AddTextElement) {
    // The pointer starts out null, and addTextElement fills it with a new element.
    std::shared_ptr<zor::webapi::XmlNode> node;
    Walker::addTextElement(node, QName::store("", "t"), "");
    ASSERT_NE(node, nullptr);
    const XmlElement* element = node->asElement();
    ASSERT_NE(element, nullptr);
    // With an empty namespace the declaration is stored as an ordinary attribute called xmlns with
    // an empty value, not in m_namespaces.
    EXPECT_EQ(element->m_namespaces.size(), 0u);
    ASSERT_EQ(element->m_attributes.size(), 1u);
    EXPECT_EQ(element->m_attributes[0]->m_name->m_localName, "xmlns");
    EXPECT_EQ(element->m_attributes[0]->m_value, "");
    // Even an empty text gets its text node, so code that reads the first child finds one.
    ASSERT_EQ(element->m_children.size(), 1u);
    EXPECT_TRUE(element->m_children[0]->isText());
}

}  // namespace
}  // namespace xmlbeansxx
