// A small binding written by hand in the shape of the generated classes: a
// document, its element class, a named complex type with an attribute, and
// an enumeration, over the runtime's Walker and built-in types.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "XmlTreeText.h"
#include "zor/webapi/XmlNode.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"
#include "zor/webapi/xmlbeansxx/BuiltinTypes.h"
#include "zor/webapi/xmlbeansxx/Walker.h"
#include "zor/webapi/xmlbeansxx/XmlObjectDocument.h"

namespace com::example::conference::test::x2099::NS {

using xmlbeansxx::QName;
using xmlbeansxx::Walker;
using xmlbeansxx::XmlObject;

// Shared by the element names, the type names and the error texts. The tests spell the same
// address out in their expected strings, so a change here has to be made there too.
const char kTargetNamespace[] = "http://example.com/conference/test/2099/namespace";

// A string type whose valid texts are those in Enum's table. The content is kept as text; callers
// work with integers, which are translated on each read and write.
class LayoutMode : public xmlbeansxx::XmlString {
public:
    // Pairs a schema text with an integer. The integer of each constant equals its index in table,
    // and forInt depends on that.
    class Enum {
    public:
        Enum(std::string text, int value) : m_value(value), m_text(std::move(text)) {}
        // An Enum without a value cannot exist: default construction ends in an exception.
        // typeText is static, so it can be called before the object is complete.
        Enum() : m_value(0) { throw xmlbeansxx::XmlIllegalValueException(typeText(), "NONE"); }
        const std::string& toString() const { return m_text; }
        // The implicit conversion lets getEnumValue return the result of forString as an int, and
        // lets setMode take EV_ACTIVE_SPEAKER directly.
        operator int() const { return m_value; }  // NOLINT(google-explicit-constructor)

        // Accepts 0, 1 and 2 for the three table entries; -1 and 3 throw with the number in the
        // message. The reference points at a static constant, so it stays valid after the call.
        static const Enum& forInt(int v) {
            if (v < 0 || v >= static_cast<int>(std::size(table))) {
                throw xmlbeansxx::XmlIllegalValueException(typeText(), std::to_string(v));
            }
            return *table[v];
        }
        // Compares whole texts with case: "None" yields the constant 2, while "none" matches
        // nothing and throws.
        static const Enum& forString(const std::string& s) {
            for (const Enum* e : table) {
                if (e->m_text == s) {
                    return *e;
                }
            }
            throw xmlbeansxx::XmlIllegalValueException(typeText(), s);
        }
        static std::string typeText() {
            return std::string("{") + kTargetNamespace + "}LayoutMode";
        }

        // Only declared here, because Enum is still an incomplete type inside its own body; the
        // objects are defined after the class.
        static const Enum EV_GRID;
        static const Enum EV_ACTIVE_SPEAKER;
        static const Enum EV_NONE;
        static const Enum* const table[3];

    private:
        int m_value;
        std::string m_text;
    };

    LayoutMode() { DefaultInit(QName::store(kTargetNamespace, "LayoutMode")); }
    explicit LayoutMode(const XmlObject& o) { XmlAnySimpleType::_setXmlObject(o, false, kName); }
    void setXmlObject(const XmlObject& o) override { _setXmlObject(o, false, kName); }
    // Translation happens at read time, so text outside the table surfaces here as the exception
    // from forString.
    int getEnumValue() const { return Enum::forString(getStringValue()); }
    // forInt runs before setStringValue, so an out-of-range number throws and leaves the present
    // content as it was.
    void setEnumValue(int v) { setStringValue(Enum::forInt(v).toString()); }

private:
    static constexpr const char* kName = "com::example::conference::test::x2099::NS::LayoutMode";
};

// Each number must match the constant's position in table below. A new value needs its constant, a
// table entry at that index and a larger array bound.
const LayoutMode::Enum LayoutMode::Enum::EV_GRID("Grid", 0);
const LayoutMode::Enum LayoutMode::Enum::EV_ACTIVE_SPEAKER("ActiveSpeaker", 1);
const LayoutMode::Enum LayoutMode::Enum::EV_NONE("None", 2);
// The table holds addresses, not copies, so forInt and forString return these very constants.
const LayoutMode::Enum* const LayoutMode::Enum::table[3] = {&EV_GRID, &EV_ACTIVE_SPEAKER, &EV_NONE};

// A named complex type: its own element in the target namespace.
class RectType : public XmlObject {
public:
    struct Names {
        static const QName X;
        static const QName Y;
        static const QName Label;  // an attribute in no namespace
    };

    RectType() { DefaultInit(QName::store(kTargetNamespace, "RectType")); }
    explicit RectType(const XmlObject& o) { _setXmlObject(o, false, kName); }
    void setXmlObject(const XmlObject& o) override { _setXmlObject(o, false, kName); }

    // Reads the first x child and converts its text on every call. It takes the same path as
    // getCount, which throws XmlIllegalValueException when the element is absent.
    std::uint64_t getX() const {
        return xmlbeansxx::XmlInteger(Walker::getElem(*this, Names::X, 0)).getMpzValue();
    }
    // Index 0 addresses the single occurrence: a first call adds the element, a later one replaces
    // it where it stands. Returning the object itself allows chained calls.
    RectType& setX(const std::uint64_t& v) {
        xmlbeansxx::XmlInteger value;
        value.setMpzValue(v);
        Walker::setElem(*this, Names::X, value, 0);
        return *this;
    }
    std::uint64_t getY() const {
        return xmlbeansxx::XmlInteger(Walker::getElem(*this, Names::Y, 0)).getMpzValue();
    }
    // Children are written in the order in which they were first set, so calling setY before setX
    // would put y ahead of x.
    RectType& setY(const std::uint64_t& v) {
        xmlbeansxx::XmlInteger value;
        value.setMpzValue(v);
        Walker::setElem(*this, Names::Y, value, 0);
        return *this;
    }
    // Unlike the numeric getters this one does not throw for a missing value: without the
    // attribute the result is an empty string.
    std::string getLabel() const {
        return xmlbeansxx::XmlString(Walker::getAttr(*this, Names::Label)).getStringValue();
    }
    RectType& setLabel(const std::string& v) {
        setAttribute(Names::Label, xmlbeansxx::XmlString(v));
        return *this;
    }

    // newInstance gives the object contents before any property is set. A plain RectType() can
    // also be filled, as its setters work without this step.
    struct Factory {
        static RectType newInstance() {
            RectType t;
            t.createContents();
            return t;
        }
    };

private:
    static constexpr const char* kName = "com::example::conference::test::x2099::NS::RectType";
};

const QName RectType::Names::X = QName::store(kTargetNamespace, "x");
const QName RectType::Names::Y = QName::store(kTargetNamespace, "y");
const QName RectType::Names::Label = QName::store("", "label");

// The element's class. Single properties go through getElem and setElem at index 0, while pane and
// tag may repeat and go through getElemArray and appendElem. Wrapping an XmlObject does not detach
// it: complex values returned by the getters still refer to the element in the tree.
class SetLayoutDocument_SetLayout : public XmlObject {
public:
    struct Names {
        static const QName ConferenceId;
        static const QName Visible;
        static const QName Count;
        static const QName Mode;
        static const QName Area;
        static const QName Pane;
        static const QName Tag;
    };

    // The element's type is anonymous, so no type name is passed to DefaultInit as RectType does.
    SetLayoutDocument_SetLayout() = default;
    explicit SetLayoutDocument_SetLayout(const XmlObject& o) { _setXmlObject(o, false, kName); }
    void setXmlObject(const XmlObject& o) override { _setXmlObject(o, false, kName); }

    std::string getConferenceId() const {
        return xmlbeansxx::XmlString(Walker::getElem(*this, Names::ConferenceId, 0))
            .getStringValue();
    }
    SetLayoutDocument_SetLayout& setConferenceId(const std::string& v) {
        xmlbeansxx::XmlString value;
        value.setStringValue(v);
        Walker::setElem(*this, Names::ConferenceId, value, 0);
        return *this;
    }
    // An absent element reads as false, so a caller cannot tell it from an explicit false by this
    // value alone.
    bool getVisible() const {
        return xmlbeansxx::XmlBoolean(Walker::getElem(*this, Names::Visible, 0)).getBooleanValue();
    }
    SetLayoutDocument_SetLayout& setVisible(bool v) {
        xmlbeansxx::XmlBoolean value;
        value.setBooleanValue(v);
        Walker::setElem(*this, Names::Visible, value, 0);
        return *this;
    }
    std::uint64_t getCount() const {
        return xmlbeansxx::XmlInteger(Walker::getElem(*this, Names::Count, 0)).getMpzValue();
    }
    SetLayoutDocument_SetLayout& setCount(const std::uint64_t& v) {
        xmlbeansxx::XmlInteger value;
        value.setMpzValue(v);
        Walker::setElem(*this, Names::Count, value, 0);
        return *this;
    }
    // The stored text is mapped back to its number: "ActiveSpeaker" gives 1. An absent element
    // throws.
    int getMode() const {
        return LayoutMode(Walker::getElem(*this, Names::Mode, 0)).getEnumValue();
    }
    // The number is checked by forInt before the tree is touched, so a bad value throws without
    // adding or changing the mode element. What is stored is the text, for instance
    // "ActiveSpeaker" for 1.
    SetLayoutDocument_SetLayout& setMode(int v) {
        LayoutMode value;
        value.setStringValue(LayoutMode::Enum::forInt(v).toString());
        Walker::setElem(*this, Names::Mode, value, 0);
        return *this;
    }
    // The result refers to the area element itself, so a setter called on it changes this layout.
    // When the element is absent, the result has no contents.
    RectType getArea() const { return RectType(Walker::getElem(*this, Names::Area, 0)); }
    SetLayoutDocument_SetLayout& setArea(const RectType& v) {
        Walker::setElem(*this, Names::Area, v, 0);
        return *this;
    }
    // Panes come in document order, and none gives an empty vector. The items refer to the
    // elements in the tree, but the vector is built anew per call, so a pane added later is not in
    // it.
    std::vector<RectType> getPaneArray() const {
        std::vector<RectType> items;
        for (const XmlObject& item : Walker::getElemArray(*this, Names::Pane)) {
            items.emplace_back(item);
        }
        return items;
    }
    // Appends where the single setters replace: two calls leave two pane elements.
    SetLayoutDocument_SetLayout& addPane(const RectType& v) {
        Walker::appendElem(*this, Names::Pane, v);
        return *this;
    }
    // The tags are copied out as strings, so unlike panes, changing an item has no effect on the
    // document.
    std::vector<std::string> getTagArray() const {
        std::vector<std::string> items;
        for (const XmlObject& item : Walker::getElemArray(*this, Names::Tag)) {
            items.push_back(xmlbeansxx::XmlString(item).getStringValue());
        }
        return items;
    }
    SetLayoutDocument_SetLayout& addTag(const std::string& v) {
        xmlbeansxx::XmlString value;
        value.setStringValue(v);
        Walker::appendElem(*this, Names::Tag, value);
        return *this;
    }

    struct Factory {
        static SetLayoutDocument_SetLayout newInstance() {
            SetLayoutDocument_SetLayout t;
            t.createContents();
            return t;
        }
    };

private:
    static constexpr const char* kName =
        "com::example::conference::test::x2099::NS::SetLayoutDocument_SetLayout";
};

const QName SetLayoutDocument_SetLayout::Names::ConferenceId =
    QName::store(kTargetNamespace, "conferenceId");
const QName SetLayoutDocument_SetLayout::Names::Visible = QName::store(kTargetNamespace, "visible");
const QName SetLayoutDocument_SetLayout::Names::Count = QName::store(kTargetNamespace, "count");
const QName SetLayoutDocument_SetLayout::Names::Mode = QName::store(kTargetNamespace, "mode");
const QName SetLayoutDocument_SetLayout::Names::Area = QName::store(kTargetNamespace, "area");
const QName SetLayoutDocument_SetLayout::Names::Pane = QName::store(kTargetNamespace, "pane");
const QName SetLayoutDocument_SetLayout::Names::Tag = QName::store(kTargetNamespace, "tag");

// Holds the SetLayout root element and translates between a parsed object and that element's own
// class. A document whose root has another name or namespace is kept as one without an element,
// not reported by an exception.
class SetLayoutDocument : public xmlbeansxx::XmlObjectDocument {
public:
    struct Names {
        static const QName SetLayout;
    };

    SetLayoutDocument() = default;
    // During construction the virtual call resolves to the override in this class, which is the
    // one needed here.
    explicit SetLayoutDocument(const XmlObject& o) { setXmlObject(o); }
    void setXmlObject(const XmlObject& o) override {
        // Yields the root element to adopt, or an object that tests false.
        const XmlObject inner = _setXmlObjectOrGetInnerElement(o, false, kName);
        if (inner) {
            // The document needs contents of its own before the rebound element can be placed
            // under it. When inner is false this block is skipped, and getSetLayout then returns
            // an element without contents.
            createContents();
            SetLayoutDocument_SetLayout element;
            element._setXmlObject(inner, false, kElementName);
            Walker::setElem(*this, Names::SetLayout, element, 0);
        }
    }

    SetLayoutDocument_SetLayout getSetLayout() const {
        SetLayoutDocument_SetLayout element;
        // The element is bound to kElementName, as in setXmlObject, so reading and adopting give
        // it the same type.
        element._setXmlObject(Walker::getElem(*this, Names::SetLayout, 0), false, kElementName);
        return element;
    }
    SetLayoutDocument& setSetLayout(const SetLayoutDocument_SetLayout& v) {
        Walker::setElem(*this, Names::SetLayout, v, 0);
        return *this;
    }

    struct Factory {
        static SetLayoutDocument newInstance() {
            SetLayoutDocument d;
            d.createContents();
            return d;
        }
        // Malformed text does not throw from here: even an empty or unclosed text returns a
        // document, so callers have to test getSetLayout().hasContents().
        static SetLayoutDocument parse(const std::string& text) {
            return SetLayoutDocument(xmlbeansxx::XmlObjectDocument::Factory::parse(text));
        }
    };

private:
    static constexpr const char* kName =
        "com::example::conference::test::x2099::NS::SetLayoutDocument";
    static constexpr const char* kElementName =
        "com::example::conference::test::x2099::NS::SetLayoutDocument_SetLayout";
};

const QName SetLayoutDocument::Names::SetLayout = QName::store(kTargetNamespace, "SetLayout");

namespace {

using zor::test::XmllintVerdict;

// 18446744073709551615, a value above the signed 64-bit range, so a signed conversion anywhere on
// the way would show.
constexpr std::uint64_t kMax = UINT64_MAX;
// UTF-8 bytes with a two-byte and a three-byte character. The space after \xAB also ends that
// escape; a hex digit there would be taken into it.
const std::string kUnicode = "Zo\xC3\xAB \xE2\x82\xAC";

std::string Serialized(const XmlObject& object) {
    std::string out;
    object.serialize(out);
    return out;
}

// Sets each property at least once. Count is set before visible although Names declares them the
// other way round, so the output reveals which order counts. The first pane has no label and the
// second has one.
SetLayoutDocument BuildFull() {
    SetLayoutDocument document = SetLayoutDocument::Factory::newInstance();
    SetLayoutDocument_SetLayout layout = SetLayoutDocument_SetLayout::Factory::newInstance();
    layout.setConferenceId(kUnicode).setCount(kMax).setVisible(true);
    layout.setMode(LayoutMode::Enum::EV_ACTIVE_SPEAKER);
    layout.setArea(RectType::Factory::newInstance().setX(1).setY(2).setLabel("main & <all>"));
    layout.addPane(RectType().setX(10).setY(20));
    layout.addPane(RectType().setX(30).setY(40).setLabel(kUnicode));
    layout.addTag("a").addTag("b");
    document.setSetLayout(layout);
    return document;
}

TEST(XmlBeansBoundClassTest, BuildsInTheOrderOfTheSetters) {
    const std::string ns = "xmlns=\"http://example.com/conference/test/2099/namespace\"";
    // The namespace is declared again on each element, attributes come before it, lines end in CR
    // LF and each level is indented by four spaces. In the label, & and the angle brackets are
    // escaped.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<SetLayout " +
        ns +
        ">\r\n"
        "    <conferenceId " +
        ns + ">" + kUnicode +
        "</conferenceId>\r\n"
        "    <count " +
        ns +
        ">18446744073709551615</count>\r\n"
        "    <visible " +
        ns +
        ">true</visible>\r\n"
        "    <mode " +
        ns +
        ">ActiveSpeaker</mode>\r\n"
        "    <area label=\"main &amp; &lt;all&gt;\" " +
        ns +
        ">\r\n"
        "        <x " +
        ns +
        ">1</x>\r\n"
        "        <y " +
        ns +
        ">2</y>\r\n"
        "    </area>\r\n"
        "    <pane " +
        ns +
        ">\r\n"
        "        <x " +
        ns +
        ">10</x>\r\n"
        "        <y " +
        ns +
        ">20</y>\r\n"
        "    </pane>\r\n"
        "    <pane label=\"" +
        kUnicode + "\" " + ns +
        ">\r\n"
        "        <x " +
        ns +
        ">30</x>\r\n"
        "        <y " +
        ns +
        ">40</y>\r\n"
        "    </pane>\r\n"
        "    <tag " +
        ns +
        ">a</tag>\r\n"
        "    <tag " +
        ns +
        ">b</tag>\r\n"
        "</SetLayout>\r\n";
    const std::string written = Serialized(BuildFull());
    EXPECT_EQ(written, expected);
    // The verdict must be status 0 with nothing after the colon.
    EXPECT_EQ(XmllintVerdict(written), "status 0: ");
}

// Reads each property of the written document back, then edits values obtained from getters and
// serializes the same document again.
TEST(XmlBeansBoundClassTest, ReadsBackWhatItWrote) {
    const SetLayoutDocument parsed = SetLayoutDocument::Factory::parse(Serialized(BuildFull()));
    const SetLayoutDocument_SetLayout layout = parsed.getSetLayout();
    ASSERT_TRUE(layout.hasContents());
    EXPECT_EQ(layout.getConferenceId(), kUnicode);
    EXPECT_EQ(layout.getCount(), kMax);
    EXPECT_TRUE(layout.getVisible());
    EXPECT_EQ(layout.getMode(), 1);
    EXPECT_EQ(layout.getArea().getX(), 1u);
    EXPECT_EQ(layout.getArea().getLabel(), "main & <all>");
    const std::vector<RectType> panes = layout.getPaneArray();
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].getY(), 20u);
    // The first pane was built without a label, which reads as empty.
    EXPECT_EQ(panes[0].getLabel(), "");
    EXPECT_EQ(panes[1].getX(), 30u);
    EXPECT_EQ(panes[1].getLabel(), kUnicode);
    EXPECT_EQ(layout.getTagArray(), (std::vector<std::string>{"a", "b"}));

    // Changes through a getter's result change the parsed document.
    layout.getArea().setX(99);
    // Copying the pane does not copy its element: the label set through the copy appears in the
    // rewritten document.
    RectType second = panes[1];
    second.setLabel("x");
    const std::string rewritten = Serialized(parsed);
    EXPECT_EQ(XmllintVerdict(rewritten), "status 0: ");
    const SetLayoutDocument again = SetLayoutDocument::Factory::parse(rewritten);
    EXPECT_EQ(again.getSetLayout().getArea().getX(), 99u);
    EXPECT_EQ(again.getSetLayout().getPaneArray()[1].getLabel(), "x");
    EXPECT_EQ(again.getSetLayout().getConferenceId(), kUnicode);
}

// conferenceId and area are each set twice. The second value must win without moving the element
// or adding another.
TEST(XmlBeansBoundClassTest, SettingAgainReplacesInPlace) {
    SetLayoutDocument_SetLayout layout;
    layout.setConferenceId("first").setCount(1).setConferenceId("second");
    layout.setArea(RectType().setX(1)).setArea(RectType().setX(2));
    EXPECT_EQ(layout.getConferenceId(), "second");
    EXPECT_EQ(layout.getArea().getX(), 2u);
    const zor::webapi::XmlElement* element = layout.getElement();
    // Five setter calls leave three children: conferenceId, count and area, in the order of their
    // first calls.
    ASSERT_EQ(element->m_children.size(), 3u);
    EXPECT_EQ(element->m_children[0]->asElement()->m_name->m_localName, "conferenceId");
    EXPECT_EQ(element->m_children[2]->asElement()->m_name->m_localName, "area");
}

// A string set to empty exists and is written as an empty element, whereas properties never set
// have no element. Their getters differ by type: false for the boolean, an exception for the
// integer and the enumeration, an object without contents for the complex type, an empty vector
// for the list.
TEST(XmlBeansBoundClassTest, EmptyAndAbsentProperties) {
    SetLayoutDocument_SetLayout layout;
    layout.setConferenceId("");
    EXPECT_EQ(layout.getConferenceId(), "");
    EXPECT_NE(Serialized(layout).find(
                  "<conferenceId xmlns=\"http://example.com/conference/test/2099/namespace\"/>"),
              std::string::npos);
    EXPECT_FALSE(layout.getVisible());
    EXPECT_THROW(layout.getCount(), xmlbeansxx::XmlIllegalValueException);
    EXPECT_THROW(layout.getMode(), xmlbeansxx::XmlIllegalValueException);
    EXPECT_FALSE(layout.getArea().hasContents());
    EXPECT_TRUE(layout.getPaneArray().empty());
}

TEST(XmlBeansBoundClassTest, OtherTextsGiveNoRootElement) {
    zor::net::test::LogCapture log("webapi.xml");
    // In turn: no text, an unclosed element, another local name, no namespace, and another
    // namespace.
    const char* texts[] = {
        "",
        "<SetLayout xmlns='http://example.com/conference/test/2099/namespace'>",
        "<GetLayout xmlns='http://example.com/conference/test/2099/namespace'/>",
        "<SetLayout/>",
        "<SetLayout xmlns='http://example.com/conference/test/2016/namespace'/>",
    };
    for (const char* text : texts) {
        const SetLayoutDocument document = SetLayoutDocument::Factory::parse(text);
        EXPECT_FALSE(document.getSetLayout().hasContents()) << text;
    }
    // The prefixed form must be accepted, because a name is its namespace plus its local part and
    // the prefix is not part of it.
    EXPECT_TRUE(SetLayoutDocument::Factory::parse(
                    "<p:SetLayout xmlns:p='http://example.com/conference/test/2099/namespace'/>")
                    .getSetLayout()
                    .hasContents());
}

TEST(XmlBeansBoundClassTest, EnumerationFailures) {
    // Turns the outcome into a string, so a call that fails to throw shows up as a mismatch with
    // "<no exception>" instead of passing unnoticed.
    const auto message = [](auto call) {
        try {
            call();
        } catch (const xmlbeansxx::BeansException& e) {
            return e.getMessage();
        }
        return std::string("<no exception>");
    };
    const std::string type = "{http://example.com/conference/test/2099/namespace}LayoutMode";
    EXPECT_EQ(message([] { LayoutMode::Enum::forInt(3); }),
              "Xml:Setting invalid value '3' into object of type '" + type + "'");
    EXPECT_EQ(message([] { LayoutMode::Enum::forInt(-1); }),
              "Xml:Setting invalid value '-1' into object of type '" + type + "'");
    EXPECT_EQ(message([] { LayoutMode::Enum::forString("none"); }),
              "Xml:Setting invalid value 'none' into object of type '" + type + "'");
    EXPECT_EQ(message([] { LayoutMode::Enum e; }),
              "Xml:Setting invalid value 'NONE' into object of type '" + type + "'");
    // The text and number lookups must agree on the same constant, here "None" and 2.
    EXPECT_EQ(static_cast<int>(LayoutMode::Enum::forString("None")), 2);
    EXPECT_EQ(LayoutMode::Enum::forInt(2).toString(), "None");
}

}  // namespace
}  // namespace com::example::conference::test::x2099::NS
