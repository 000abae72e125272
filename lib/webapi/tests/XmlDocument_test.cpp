/*
 * Checks the XML tree model: interning of namespaces and names, searches, copying between
 * documents, parent and document links, and teardown. Elements are made by a document's factories
 * or by the free helper functions, and a tree is then compared by node identity, through the text
 * of DescribeXml, or by what dump prints. Most searches run over the Tree fixture, where the
 * result depends on document order and on whether a match's own subtree is entered. Raw element
 * pointers in these tests borrow from a tree that the document or a shared pointer keeps alive, so
 * the owner must outlive them.
 */
#include "zor/webapi/XmlDocument.h"

#include <gtest/gtest.h>

#include "XmlTreeText.h"
#include "zor/webapi/XmlWriter.h"

namespace zor::webapi {
namespace {

using zor::test::DescribeXml;

const XmlNamespace kA("a", "urn:a");
const XmlNamespace kB("b", "urn:b");

// Root r in urn:a with the tree
//   r( x1( x2, y1( x3 ) ), x4, t"text", y2( x5 ) )
// where x* are named x and y* named y, all in urn:a.
struct Tree {
    // The document owns the nodes and the raw pointers below only refer to them, so they are good
    // for as long as doc keeps the tree.
    std::shared_ptr<XmlDocument> doc = std::make_shared<XmlDocument>();
    XmlElement* r;
    XmlElement *x1, *x2, *x3, *x4, *x5, *y1, *y2;
    // Siblings stand in the order they are created, and x1 to x5 are numbered in document order,
    // so expected search results can be read off the numbers. The text node between x4 and y2
    // makes the searches step over something that is not an element.
    Tree() {
        r = createRootElement(doc, kA, "r");
        x1 = createChildNode(doc, kA, r, "x");
        x2 = createChildNode(doc, kA, x1, "x");
        y1 = createChildNode(doc, kA, x1, "y");
        x3 = createChildNode(doc, kA, y1, "x");
        x4 = createChildNode(doc, kA, r, "x");
        r->add(doc->createText("text"));
        y2 = createChildNode(doc, kA, r, "y");
        x5 = createChildNode(doc, kA, y2, "x");
    }
};

TEST(XmlDocumentTest, OneArgumentGetNamespaceNeverReturnsAPrefixedBinding) {
    XmlDocument doc;
    // The prefixed binding is registered first on purpose: a lookup by URI that ignored the prefix
    // would find it and return it.
    auto prefixed = doc.getNamespace("p", "urn:x");
    auto unprefixed = doc.getNamespace("urn:x");
    EXPECT_NE(prefixed, unprefixed);
    EXPECT_EQ(unprefixed->m_prefix, "");
    EXPECT_EQ(unprefixed->m_uri, "urn:x");
    // Two entries for one URI, since the prefix is part of what identifies a binding. The repeated
    // lookups below must not add a third.
    EXPECT_EQ(doc.m_namespaces.size(), 2u);
    // Interned: the same objects come back.
    EXPECT_EQ(doc.getNamespace("urn:x"), unprefixed);
    EXPECT_EQ(doc.getNamespace(XmlNamespace("p", "urn:x")), prefixed);
    EXPECT_EQ(doc.m_namespaces.size(), 2u);
}

// There are two ways to look up a name. With a binding and a local name the prefix counts, so p
// and q give separate entries; with an XmlQName the comparison is its operator==, which ignores
// prefixes, so the entry returned may have another prefix than the one asked for.
TEST(XmlDocumentTest, NamesInternByPrefixUriAndLocalName) {
    XmlDocument doc;
    auto p = doc.getNamespace("p", "urn:x");
    auto q = doc.getNamespace("q", "urn:x");
    auto pName = doc.getQName(p, "n");
    EXPECT_EQ(doc.getQName(p, "n"), pName);
    // A binding from outside the table with the same strings finds the entry.
    EXPECT_EQ(doc.getQName(std::make_shared<XmlNamespace>("p", "urn:x"), "n"), pName);
    EXPECT_NE(doc.getQName(q, "n"), pName);
    EXPECT_NE(doc.getQName("n"), pName);
    EXPECT_EQ(doc.getQName("n"), doc.getQName("n"));
    // By operator== (URI and local name) the q name finds the p entry first.
    EXPECT_EQ(doc.getQName(XmlQName(q, "n")), pName);
}

TEST(XmlDocumentTest, QNameEqualityComparesUriAndLocalNameOnly) {
    auto none = std::shared_ptr<XmlNamespace>();
    auto empty = std::make_shared<XmlNamespace>("e", "");
    auto x = std::make_shared<XmlNamespace>("p", "urn:x");
    auto xOther = std::make_shared<XmlNamespace>("q", "urn:x");
    auto y = std::make_shared<XmlNamespace>("p", "urn:y");
    EXPECT_TRUE(XmlQName(x, "n") == XmlQName(xOther, "n"));
    EXPECT_FALSE(XmlQName(x, "n") == XmlQName(y, "n"));
    EXPECT_FALSE(XmlQName(x, "n") == XmlQName(x, "m"));
    // The order of the operands counts: a name without a binding on the left accepts an empty URI
    // on the right, but not the other way round.
    EXPECT_TRUE(XmlQName(none, "n") == XmlQName(empty, "n"));
    EXPECT_TRUE(XmlQName(none, "n") == XmlQName(none, "n"));
    // A name with a binding is never equal to one without, even an empty one.
    EXPECT_FALSE(XmlQName(empty, "n") == XmlQName(none, "n"));
    EXPECT_FALSE(XmlQName(none, "n") == XmlQName(x, "n"));
}

TEST(XmlDocumentTest, NoNamespaceAndEmptyUriBothMatchTheNullNamespace) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(doc, kA, "r");
    auto bare = doc->createElement("c");
    // The name is interned first so that the binding e with its empty URI survives; createElement
    // with an XmlNamespace would drop it and produce the same kind of name as bare.
    auto emptyUri = doc->createElement(doc->getQName(doc->getNamespace("e", ""), "c"));
    auto other = doc->createElement(kB, "c");
    // The element from urn:b comes first, so a search that compared local names alone would return
    // it instead of bare.
    root->add(other);
    root->add(bare);
    root->add(emptyUri);
    // Three attributes share the local name at, and the lookups return the first that fits. For
    // the null namespace that is the value 2 with the empty URI, added before the one without a
    // binding.
    root->add(doc->createAttribute(kB, "at", "1"));
    root->add(doc->createAttribute(doc->getQName(doc->getNamespace("e", ""), "at"), "2"));
    root->add(doc->createAttribute("at", "3"));

    EXPECT_EQ(findChild(root, XmlNamespace::m_nullNamespace, "c"), bare.get());
    EXPECT_EQ(findNext(root, bare->asElement(), XmlNamespace::m_nullNamespace, "c", false),
              emptyUri.get());
    std::vector<std::shared_ptr<XmlNode>> found;
    doc->getElements(found, true, XmlNamespace::m_nullNamespace, "c");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], bare);
    EXPECT_EQ(found[1], emptyUri);

    EXPECT_EQ(root->getAttribute(true, XmlNamespace::m_nullNamespace, "at")->m_value, "2");
    EXPECT_EQ(root->getAttribute(true, kB, "at")->m_value, "1");
    EXPECT_EQ(root->getAttribute(false, kB, "at")->m_value, "1");
    // Prefixes never count.
    EXPECT_EQ(root->getAttribute(true, XmlNamespace("zz", "urn:b"), "at")->m_value, "1");
    // The attribute exists in other namespaces, yet asking in urn:a gives null; there is no
    // fallback to the local name.
    EXPECT_EQ(root->getAttribute(true, kA, "at"), nullptr);
    EXPECT_EQ(root->getAttribute(false, kA, "none"), nullptr);
}

TEST(XmlDocumentTest, FactoriesDropThePrefixOfAnEmptyUri) {
    XmlDocument doc;
    auto element = doc.createElement(XmlNamespace("p", ""), "e");
    auto attribute = doc.createAttribute(XmlNamespace("p", ""), "a", "v");
    // An empty URI means no namespace, so the name is stored without a binding and the prefix p is
    // lost.
    EXPECT_EQ(element->asElement()->m_name->m_namespace, nullptr);
    EXPECT_EQ(attribute->m_name->m_namespace, nullptr);
    EXPECT_EQ(element->m_document, &doc);
    EXPECT_EQ(attribute->m_document, &doc);
    // An attribute refers to its document from creation, but to an element only after it has been
    // added to one.
    EXPECT_EQ(attribute->m_element, nullptr);
    // A name with a colon and no namespace stays one local name.
    auto body = doc.createElement("soap:Body");
    EXPECT_EQ(body->asElement()->m_name->m_namespace, nullptr);
    EXPECT_EQ(body->asElement()->m_name->m_localName, "soap:Body");
}

TEST(XmlDocumentTest, GetElementsListsMatchesInDocumentOrderAfterWhatOutHolds) {
    Tree t;
    // The null entry put in beforehand must still be first afterwards, which shows that
    // getElements appends and does not clear.
    std::vector<std::shared_ptr<XmlNode>> out{nullptr};
    t.doc->getElements(out, true, kA, "x");
    std::vector<XmlNode*> got;
    for (const auto& node : out) {
        got.push_back(node.get());
    }
    // Matches inside other matches are listed too, x2 and x3 below x1 among them.
    EXPECT_EQ(got, (std::vector<XmlNode*>{nullptr, t.x1, t.x2, t.x3, t.x4, t.x5}));
    out.clear();
    t.doc->getElements(out, true, kB, "x");
    EXPECT_TRUE(out.empty());
    // With false the namespace is not compared: the root is in urn:a and is found although urn:b
    // is asked for. It also shows that the root itself can be a result here, unlike with
    // findChildRecursive.
    t.doc->getElements(out, false, kB, "r");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].get(), t.r);
    // A document without a root element gives no matches and needs no check by the caller.
    XmlDocument empty;
    out.clear();
    empty.getElements(out, false, kA, "x");
    EXPECT_TRUE(out.empty());
}

TEST(XmlDocumentTest, FindNextContinuesASearchInDocumentOrder) {
    Tree t;
    std::vector<XmlElement*> walked;
    // The usual loop: findChildRecursive gives the first match and findNext goes on from the last
    // one. It visits x1, x4 and x5 but not x2 and x3, which lie inside x1; use getElements where
    // nested matches are needed.
    for (XmlElement* e = findChildRecursive(t.r, kA, "x"); e != nullptr;
         e = findNext(t.r, e, kA, "x", true)) {
        walked.push_back(e);
    }
    // Each match's own subtree is passed over when the walk goes on after it.
    EXPECT_EQ(walked, (std::vector<XmlElement*>{t.x1, t.x4, t.x5}));

    walked.clear();
    for (XmlElement* e = findChildRecursive(t.r, kA, "y"); e != nullptr;
         e = findNext(t.r, e, kA, "y", true)) {
        walked.push_back(e);
    }
    EXPECT_EQ(walked, (std::vector<XmlElement*>{t.y1, t.y2}));

    walked.clear();
    // The same loop over direct children stops after x4, because x5 is a child of y2.
    for (XmlElement* e = findChild(t.r, kA, "x"); e != nullptr;
         e = findNext(t.r, e, kA, "x", false)) {
        walked.push_back(e);
    }
    EXPECT_EQ(walked, (std::vector<XmlElement*>{t.x1, t.x4}));
    EXPECT_TRUE(hasChild(t.r, kA, "y"));
    EXPECT_FALSE(hasChild(t.r, kB, "y"));
    // The root itself is never a result.
    EXPECT_EQ(findChildRecursive(t.r, kA, "r"), nullptr);
}

// The search walks down from the parent until it meets the given element, and results count only
// after that point. If the element is not met, the answer is null, even when matches exist.
TEST(XmlDocumentTest, FindNextSkipsTheSubtreeOfAfterAndNeedsAfterUnderParent) {
    Tree t;
    // After y1 (which holds x3) the next recursive x is x4, never x3.
    EXPECT_EQ(findNext(t.r, t.y1, kA, "x", true), t.x4);
    // After y1 there is no later y inside x1.
    EXPECT_EQ(findNext(t.x1, t.y1, kA, "y", true), nullptr);
    // x5 is not under x1: nothing.
    EXPECT_EQ(findNext(t.x1, t.x5, kA, "x", true), nullptr);
    // Non-recursive search does not descend into y1 to meet `after`.
    EXPECT_EQ(findNext(t.r, t.x3, kA, "x", false), nullptr);
    // With no starting element the search begins at the first child. The answer is y2 and not y1,
    // because y1 is a child of x1 and a search without recursion does not look there.
    EXPECT_EQ(findNext(t.r, nullptr, kA, "y", false), t.y2);
}

// One row: the text nodes to add in turn, the trim flag, and the joined result.
struct TextCase {
    std::vector<std::string> texts;
    bool trim;
    std::string expected;
};

TEST(XmlDocumentTest, GetTextJoinsDirectTextChildrenAndTrimsAfterEach) {
    // Trimming works on the text joined so far, after each node. "a " becomes "a" before "b"
    // arrives, giving "ab"; " a " becomes "a", then "a b " becomes "a b", so a space that leads
    // the next node survives. Tab, CR, LF, form feed and space all count as blank.
    const TextCase cases[] = {
        {{"a", " b"}, false, "a b"},   {{"a ", "b"}, true, "ab"},  // trimmed before b comes
        {{" a ", " b "}, true, "a b"}, {{" a ", " b "}, false, " a  b "},
        {{"\t\r\n\f "}, true, ""},     {{}, true, ""},
    };
    for (const auto& c : cases) {
        auto doc = std::make_shared<XmlDocument>();
        XmlElement* root = createRootElement(doc, kA, "r");
        // Each text is followed by an element e that holds f with the text "zz". The texts are
        // thus separate nodes with an element between them, and a "zz" in the result would mean
        // that getText had gone below the direct children.
        for (const auto& text : c.texts) {
            root->add(doc->createText(text));
            // Element children are passed over.
            createChildNode(doc, kA, createChildNode(doc, kA, root, "e"), "f")
                ->add(doc->createText("zz"));
        }
        EXPECT_EQ(getText(root, c.trim), c.expected) << c.texts.size() << " trim " << c.trim;
    }
}

TEST(XmlDocumentTest, DeepCopyKeepsNamespacesAndDropsPrefixesOfEmptyUris) {
    auto source = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(source, kA, "n");
    // A declaration without an element that needs it at this level; the copy must keep it, and in
    // the same position after the one for urn:a.
    root->add(source->getNamespace(kB));
    auto inB = source->createElement(kB, "n");
    // The name n is used in both urn:a and urn:b, so a copy that looked names up by local name
    // alone would mix the two.
    root->add(inB);
    inB->asElement()->add(source->createAttribute(kB, "x", "1"));
    inB->asElement()->add(
        source->createAttribute(source->getQName(source->getNamespace("e", ""), "y"), "2"));
    inB->asElement()->add(source->createText("t"));
    createChildNode(source, kA, root, "n");

    auto target = std::make_shared<XmlDocument>();
    auto copy = target->createCopy(root);
    EXPECT_EQ(copy->m_parent, nullptr);
    // In this notation braces hold prefix and URI, ns marks a declaration, @ an attribute, and
    // quotes a text node. The attribute y was built with prefix e and an empty URI and comes out
    // with neither.
    EXPECT_EQ(DescribeXml(copy.get()),
              "<{a|urn:a}n ns{a|urn:a} ns{b|urn:b}>"
              "<{b|urn:b}n @{b|urn:b}x=\"1\" @y=\"2\">\"t\"</>"
              "<{a|urn:a}n></></>");
    // Everything lives in the target: its tables, its document pointers.
    const XmlElement* copiedB = copy->asElement()->m_children[0]->asElement();
    // The links must lead into the target throughout, including those of attributes and text
    // nodes, because the source document may be released before the copy.
    EXPECT_EQ(copiedB->m_document, target.get());
    EXPECT_EQ(copiedB->m_parent, copy.get());
    EXPECT_EQ(copiedB->m_attributes[0]->m_document, target.get());
    EXPECT_EQ(copiedB->m_attributes[0]->m_element, copiedB);
    EXPECT_EQ(copiedB->m_children[0]->m_document, target.get());
    // Names and bindings are compared as pointers here: the copy has to use the entries interned
    // in the target's own tables, not those of the source.
    EXPECT_EQ(copiedB->m_name, target->getQName(target->getNamespace(kB), "n"));
    EXPECT_EQ(copy->asElement()->m_namespaces[1], target->getNamespace(kB));
    // Same local name in two namespaces: two interned names.
    EXPECT_NE(copy->asElement()->m_name, copiedB->m_name);

    XmlElement* host = createRootElement(target, kA, "host");
    // The document to build in is taken from host, while the element to copy belongs to another
    // one.
    appendCopy(host, inB->asElement());
    ASSERT_EQ(host->m_children.size(), 1u);
    EXPECT_EQ(host->m_children[0]->m_parent, host);
}

// A copy is not an exact twin in this respect: a name made without a binding gets one in the copy,
// the target's interned binding for the null namespace. Code that tests m_namespace for null sees
// a difference between the two.
TEST(XmlDocumentTest, CopyOfANameWithoutNamespaceGetsTheInternedEmptyBinding) {
    XmlDocument source;
    auto element = source.createElement("plain");
    XmlDocument target;
    auto copy = target.createCopy(element->asElement());
    const auto& binding = copy->asElement()->m_name->m_namespace;
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding, target.getNamespace(XmlNamespace::m_nullNamespace));
}

TEST(XmlDocumentTest, RemoveDropsEveryOccurrenceAndAlwaysClearsTheParent) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(doc, kA, "r");
    auto a = doc->createElement("a");
    auto b = doc->createElement("b");
    // The list becomes a, b, a, with the same node in it twice. One remove takes out both
    // occurrences and leaves b.
    root->add(a);
    root->add(b);
    root->add(a);
    // Removing through a reference into m_children itself.
    root->remove(root->m_children[0]);
    ASSERT_EQ(root->m_children.size(), 1u);
    EXPECT_EQ(root->m_children[0], b);
    EXPECT_EQ(a->m_parent, nullptr);

    auto stranger = doc->createElement("s");
    XmlElement* other = createChildNode(doc, kA, root, "o");
    // The node called stranger sits under other, not under root. Removing it from root leaves both
    // child lists as they are, yet its parent link is cleared; the two children of root counted
    // below are b and o.
    other->add(stranger);
    root->remove(stranger);
    EXPECT_EQ(root->m_children.size(), 2u);
    EXPECT_EQ(other->m_children.size(), 1u);
    EXPECT_EQ(stranger->m_parent, nullptr);
}

TEST(XmlDocumentTest, ClearChildrenLeavesTheirParentLinks) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(doc, kA, "r");
    auto child = doc->createElement("c");
    root->add(child);
    // The child is still held here, so its link can be looked at afterwards. It goes on naming
    // root, whereas remove would have set it to null.
    root->clearChildren();
    EXPECT_TRUE(root->m_children.empty());
    EXPECT_EQ(child->m_parent, root);
}

TEST(XmlDocumentTest, CreateRootElementDeclaresEvenTheNullNamespaceAndReplacesTheRoot) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* first = createRootElement(doc, XmlNamespace::m_nullNamespace, "r");
    // The declaration is recorded even for the null namespace, shown as ns with both parts empty,
    // while the element's name has no namespace part.
    EXPECT_EQ(DescribeXml(*doc), "<r ns{|}></>");
    // The document has one root, and the new one takes its place. From here on first serves merely
    // as an address to compare with.
    XmlElement* second = createRootElement(doc, SOAP_NS, "Envelope");
    EXPECT_NE(first, second);
    EXPECT_EQ(doc->m_rootElement.get(), second);
    EXPECT_EQ(DescribeXml(*doc),
              "<{soap|http://schemas.xmlsoap.org/soap/envelope/}Envelope "
              "ns{soap|http://schemas.xmlsoap.org/soap/envelope/}></>");
}

TEST(XmlDocumentTest, AppendHelpersBuildInTheParentsDocument) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(doc, ZELVANE_NS, "r");
    // Without a namespace argument the child takes that of its parent, so c ends up in the same
    // namespace as r but declares nothing.
    createChildNode(doc, root, "c");
    // An empty value still adds a text node, shown as "" in the expected text. With the null
    // namespace, v is written without any namespace although its parent has one.
    appendNameValue(root, kB, "n", "");
    appendNameValue(root, XmlNamespace::m_nullNamespace, "v", "1");
    EXPECT_EQ(DescribeXml(*doc), "<{|" + ZELVANE_NS.m_uri + "}r ns{|" + ZELVANE_NS.m_uri + "}><{|" +
                                     ZELVANE_NS.m_uri + "}c></><{b|urn:b}n>\"\"</><v>\"1\"</></>");

    // Without a document nothing is made.
    XmlElement orphan(std::make_shared<XmlQName>(nullptr, "o"));
    // The helpers take the document from the parent's m_document. This element was constructed by
    // hand and belongs to none, so both calls return without adding anything.
    appendNameValue(&orphan, kB, "n", "x");
    appendCopy(&orphan, root);
    EXPECT_TRUE(orphan.m_children.empty());
}

TEST(XmlDocumentTest, MatchOnlyChildWantsExactlyOneElementChild) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(doc, kA, "r");
    // No child and no parent both give null, so results can be passed straight into a further
    // call.
    EXPECT_EQ(MatchOnlyChild(root, "c"), nullptr);
    EXPECT_EQ(MatchOnlyChild(nullptr, "c"), nullptr);
    XmlElement* c = createChildNode(doc, kB, root, "c");
    EXPECT_EQ(MatchOnlyChild(root, "c"), c);  // namespace not compared
    EXPECT_EQ(MatchOnlyChild(root, "d"), nullptr);
    // Both children would match now, but with two of them neither is the only child.
    createChildNode(doc, kB, root, "c");
    EXPECT_EQ(MatchOnlyChild(root, "c"), nullptr);

    // The single child of t is a text node that reads "c"; it is not an element and has no name to
    // match.
    XmlElement* t = createChildNode(doc, kB, c, "t");
    t->add(doc->createText("c"));
    EXPECT_EQ(MatchOnlyChild(t, "c"), nullptr);
}

TEST(XmlDocumentTest, MovingToAnotherDocumentReachesDescendantsButNotAttributes) {
    auto first = std::make_shared<XmlDocument>();
    auto second = std::make_shared<XmlDocument>();
    auto moved = first->createElement("m");
    XmlElement* m = moved->asElement();
    m->add(first->createAttribute("a", "1"));
    auto child = first->createElement("c");
    m->add(child);
    auto grandchild = first->createText("g");
    child->asElement()->add(grandchild);

    XmlElement* host = createRootElement(second, kA, "h");
    // Adding the element to a parent in another document moves the whole subtree: the element, its
    // child and the text two levels down.
    host->add(moved);
    EXPECT_EQ(m->m_document, second.get());
    EXPECT_EQ(child->m_document, second.get());
    EXPECT_EQ(grandchild->m_document, second.get());
    // Attributes are not children, so the move passes them by and they go on naming the document
    // that created them.
    EXPECT_EQ(m->m_attributes[0]->m_document, first.get());

    // A null parent only clears the link.
    m->setParent(nullptr);
    EXPECT_EQ(m->m_parent, nullptr);
    // Taking an element out of its tree does not take it out of its document.
    EXPECT_EQ(m->m_document, second.get());
}

TEST(XmlDocumentTest, AVeryDeepTreeIsReleasedWithoutRecursion) {
    // Deep enough that a recursive teardown would overflow the stack under
    // the sanitizers.
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* parent = createRootElement(doc, kA, "r");
    std::shared_ptr<XmlNode> kept;
    // Each child is kept alive by its parent once added, so the raw parent pointer stays good when
    // the shared pointer of this round goes away.
    for (int i = 0; i < 200000; ++i) {
        auto child = doc->createElement("d");
        parent->add(child);
        // The node kept is the 101st below the root, with 199,899 more under it, so both the part
        // above and the part below are too deep or too long to be trivial cases.
        if (i == 100) {
            kept = child;
        }
        parent = child->asElement();
    }
    // Dropping the root releases the chain down to the node held by kept; from there on the extra
    // reference stops it.
    doc->setRootElement(nullptr);
    // The part held elsewhere lives on, detached from its released parent.
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_parent, nullptr);
    // The teardown leaves the kept node's own child in place.
    EXPECT_EQ(kept->asElement()->m_children.size(), 1u);
    // Released the same way once the last holder goes.
    kept.reset();
}

TEST(XmlDocumentTest, DumpPrintsTheTreeForDiagnosis) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = createRootElement(doc, kA, "r");
    root->add(doc->createAttribute(kB, "x", "1"));
    root->add(doc->createAttribute("y", "2"));
    createChildNode(doc, XmlNamespace::m_nullNamespace, root, "e");
    appendNameValue(root, kA, "v", "t");
    // The dump goes to standard output, so it is captured around both calls and compared as one
    // text.
    testing::internal::CaptureStdout();
    doc->dump(">");
    XmlDocument().dump("  ");
    // The argument is put in front of each line, and each level adds four spaces. Attributes and
    // then declarations take a line each, with the closing bracket after the last; text stands in
    // square brackets, and an element without children is closed at once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "><a:r\n"
              ">    b:x=\"1\"\n"
              ">    y=\"2\"\n"
              ">    xmlns:a=\"urn:a\">\n"
              ">    <e/>\n"
              ">    <a:v>\n"
              ">        [t]\n"
              ">    </a:v>\n"
              "></a:r>\n"
              "  <empty document>\n");
}

}  // namespace
}  // namespace zor::webapi
