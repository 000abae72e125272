// The generated ECMA-323 bindings: text with attributes, enumerations at
// their schema positions with an open "other" value, and a namespace shared
// with another description.
#include <gtest/gtest.h>

#include <string>

#include "XmlTreeText.h"
#include "zor/webapi/csta/CstaPrivateData.h"
#include "zor/webapi/csta/Ecma323.h"
#include "zor/webapi/xmlbeansxx/BeansException.h"

namespace {

namespace ed5 = org::ecmaInternational::standards::ecma323::csta::ed5;

// A std::string, so that the expected texts below can be joined from literals and this value with
// "+".
const std::string kNs = ed5::kNamespace;

std::string Serialize(const xmlbeansxx::XmlObject& object) {
    std::string out;
    object.serialize(out);
    return out;
}

TEST(Ecma323BindingsTest, OneNamespaceConstantServesBothDescriptions) {
    EXPECT_EQ(kNs, "http://www.ecma-international.org/standards/ecma-323/csta/ed5");
    // The two classes come from different headers that are included together here. Both must name
    // the same URI, or elements of one description would not be recognised beside those of the
    // other.
    EXPECT_EQ(ed5::MakeCallDocument::Names::MakeCall.getNamespaceURI(),
              ed5::CorrelatorDataPrivateDocument::Names::CorrelatorDataPrivate.getNamespaceURI());
}

TEST(Ecma323BindingsTest, DeviceCarriesTextAndAnUnqualifiedAttribute) {
    ed5::DeviceID device;
    // The text contains the three characters that have to be escaped. The attribute value ends
    // with the namespace, so the URI occurs in the tag twice, once as plain data and once as the
    // declaration.
    device.setStringValue("sip:a<b>&c@example.com").setMediaClass("notKnown@" + kNs);
    ed5::SetDoNotDisturbDocument document;
    document.setSetDoNotDisturb(
        ed5::SetDoNotDisturbDocument_SetDoNotDisturb().setDevice(device).setDoNotDisturbOn(true));
    const std::string text = Serialize(document);
    EXPECT_EQ(zor::test::XmllintVerdict(text), "status 0: ") << text;
    // The attribute has no prefix and is expected before xmlns. XML gives attribute order no
    // meaning, but this comparison is literal, so a writer that swapped the two would fail here.
    EXPECT_NE(text.find("<device mediaClass=\"notKnown@" + kNs + "\" xmlns=\"" + kNs +
                        "\">sip:a&lt;b&gt;&amp;c@example.com</device>"),
              std::string::npos)
        << text;

    // Read back, the element keeps its attribute although it holds only text.
    const auto parsed =
        ed5::SetDoNotDisturbDocument::Factory::parse(text).getSetDoNotDisturb().getDevice();
    EXPECT_EQ(parsed.getStringValue(), "sip:a<b>&c@example.com");
    EXPECT_EQ(parsed.getMediaClass(), "notKnown@" + kNs);
    EXPECT_TRUE(ed5::SetDoNotDisturbDocument::Factory::parse(text)
                    .getSetDoNotDisturb()
                    .getDoNotDisturbOn());

    // A request without a device gives an object without contents whose text and attribute both
    // read as "". Only hasContents tells it from a device that is present but empty.
    const auto absent = ed5::SetDoNotDisturbDocument::Factory::parse(
                            "<SetDoNotDisturb xmlns=\"" + kNs + "\"/>")
                            .getSetDoNotDisturb()
                            .getDevice();
    EXPECT_FALSE(absent.hasContents());
    EXPECT_EQ(absent.getStringValue(), "");
    EXPECT_EQ(absent.getMediaClass(), "");
}

TEST(Ecma323BindingsTest, EnumerationValuesSitAtTheirSchemaPositions) {
    // Lambdas without captures convert to plain function pointers, so one table can hold readers
    // for several enumeration types. Values are zero-based positions: "aCDBusy" is 0 and
    // "activation" is 3. For the open types -1 means that the text is well formed but not listed,
    // as with "callPickup". A wrong position in a generated list shows here as a different number.
    const struct {
        std::string text;
        int (*read)(const std::string&);
        int value;
    } cases[] = {
        {"aCDBusy", [](const std::string& t) { return ed5::EventCause(t).getEnumValue(); }, 0},
        {"activation", [](const std::string& t) { return ed5::EventCause(t).getEnumValue(); }, 3},
        {"busy", [](const std::string& t) { return ed5::EventCause(t).getEnumValue(); }, 14},
        {"earlyStop", [](const std::string& t) { return ed5::EventCause(t).getEnumValue(); }, 40},
        {"newCall", [](const std::string& t) { return ed5::EventCause(t).getEnumValue(); }, 71},
        {"normal", [](const std::string& t) { return ed5::EventCause(t).getEnumValue(); }, 74},
        {"callPickup", [](const std::string& t) { return ed5::EventCause(t).getEnumValue(); }, -1},
        {"invalidParameterValue",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 4},
        {"invalidMonitorCrossRefID",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 39},
        {"invalidCallID",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 70},
        {"invalidDeviceID",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 76},
        {"invalidCalledDeviceID",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 78},
        {"invalidCallingDeviceID",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 79},
        {"privilegeViolationSpecifiedDevice",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 125},
        {"serviceNotSupported",
         [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); }, 152},
        {"generic", [](const std::string& t) { return ed5::OperationErrors(t).getEnumValue(); },
         -1},
        {"invalidDeviceState",
         [](const std::string& t) { return ed5::StateIncompatibilityErrors(t).getEnumValue(); },
         2},
        {"invalidObjectState",
         [](const std::string& t) { return ed5::StateIncompatibilityErrors(t).getEnumValue(); },
         -1},
        {"prompt", [](const std::string& t) { return ed5::AutoOriginate(t).getEnumValue(); }, 0},
        {"doNotPrompt", [](const std::string& t) { return ed5::AutoOriginate(t).getEnumValue(); },
         1},
        {"null", [](const std::string& t) { return ed5::LocalConnectionState(t).getEnumValue(); },
         0},
        {"fail", [](const std::string& t) { return ed5::LocalConnectionState(t).getEnumValue(); },
         6},
        {"disabled", [](const std::string& t) { return ed5::SystemStatus(t).getEnumValue(); }, 0},
        {"overloadRelieved",
         [](const std::string& t) { return ed5::SystemStatus(t).getEnumValue(); }, 8},
        {"shuttingDown", [](const std::string& t) { return ed5::SystemStatus(t).getEnumValue(); },
         -1},
    };
    for (const auto& c : cases) {
        // The text is added to the message because a failing number alone would not say which
        // entry it belongs to.
        EXPECT_EQ(c.read(c.text), c.value) << c.text;
    }
}

TEST(Ecma323BindingsTest, OnlyWellFormedTokensReadAsOtherAndOtherIsNeverWritten) {
    // These are refused outright instead of reading as -1: the empty text, blanks before, after or
    // inside, and a markup character. So -1 stands for an unknown name and not for damaged text.
    for (const std::string text : {"", " busy", "busy ", "two words", "a<b"}) {
        EXPECT_THROW(ed5::EventCause(text).getEnumValue(), xmlbeansxx::XmlIllegalValueException)
            << "'" << text << "'";
    }
    // A closed enumeration keeps refusing what it does not list.
    EXPECT_THROW(ed5::LocalConnectionState("ringing").getEnumValue(),
                 xmlbeansxx::XmlIllegalValueException);
    // A closed type has no -1. "never" would be a well-formed token, yet it throws because it is
    // neither "prompt" nor "doNotPrompt".
    EXPECT_THROW(ed5::AutoOriginate("never").getEnumValue(), xmlbeansxx::XmlIllegalValueException);

    EXPECT_EQ(ed5::OperationErrors::Enum::forInt(152).toString(), "serviceNotSupported");
    // The numbers have gaps. 4 is "invalidParameterValue" in the table above, while 5 has no value
    // although it lies below the highest number used here, 152. The -1 that reading can return is
    // refused as well.
    for (const int value : {-1, 0, 5, 153}) {
        EXPECT_THROW(ed5::OperationErrors::Enum::forInt(value),
                     xmlbeansxx::XmlIllegalValueException)
            << value;
    }

    ed5::RecordEventDocument_RecordEvent event;
    // The constant carries its schema position, so the getter returns the 3 that "activation" has
    // in the table above.
    event.setCause(ed5::EventCause::Enum::EV_ACTIVATION);
    EXPECT_EQ(event.getCause(), 3);
    // A cause that was read as -1 cannot be handed on to a setter, so code that copies causes
    // between messages has to handle that case first.
    EXPECT_THROW(event.setCause(-1), xmlbeansxx::XmlIllegalValueException);
    // An absent value is no value at all.
    EXPECT_THROW(ed5::RecordEventDocument_RecordEvent().getCause(),
                 xmlbeansxx::XmlIllegalValueException);
}

}  // namespace
