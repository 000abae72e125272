/*
 * Checks small types that wrap a numeric code, turning the code into fixed text and, for all but
 * the errors, a name back into a code without regard to case. Tables in numeric order serve as the
 * expected side, with the index as the code, except for the sparse error codes, which are listed
 * in pairs. Most lookups change the object they are called on, so several tests reuse one object
 * to show that an old value does not survive; the audio tone lookup only returns its result.
 * Unknown names give Invalid, except for call states, which have a separate value for them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zor/base/KDTAudioTone.h"
#include "zor/base/KDTCallState.h"
#include "zor/base/KDTError.h"
#include "zor/base/KDTIPMode.h"
#include "zor/base/KDTOption.h"
#include "zor/base/KDTStatKeyword.h"

namespace {

// These types must stay exactly as wide as one 32-bit value, so an added field or virtual function
// stops the build here. KDTOption is not in the list because it carries a value next to its id.
static_assert(sizeof(KDTError) == 4);
static_assert(sizeof(KDTCallState) == 4);
static_assert(sizeof(KDTStatKeyword) == 4);
static_assert(sizeof(KDTIPMode) == 4);
static_assert(sizeof(KDTAudioTone) == 4);

struct ErrorText {
    std::int32_t code;
    const char* text;
};

// The gaps matter as much as the rows: a code missing here, such as 10005 or 20016, is expected to
// give the unknown text. Adding a message to KDTError therefore needs a row here too, or the sweep
// below fails. The texts are compared byte for byte, including the double blank in the one for
// 20001.
const ErrorText kErrorTexts[] = {
    {0, "OK"},
    {10000, "Incorrect Format."},
    {10001, "Wrong Channel."},
    {10002, "Wrong State."},
    {10003, "Message Failed."},
    {10004, "No resources are available."},
    {10006, "The resolution specified has invalid dimensions."},
    {10007, "Invalid presentation device. The outgoing presentation was stopped."},
    {20000, "Couldn't connect to the other side"},
    {20001,
     "The call could not be completed because the remote party did not respond.  Please try "
     "the call again or contact your Zelvane Help Desk."},
    {20002, "The call was cancelled."},
    {20003, "The recipient has declined the call."},
    {20004, "A negative reply other than FAIL_DECLINE was received."},
    {20006, "Ack Timeout."},
    {20007, "Resource Allocation Failure."},
    {20008, "Insufficient Bandwidth."},
    {20009, "Session Setup Failure."},
    {20010, "Connection Reset."},
    {20011, "High failure rate causes transition to INACTIVE."},
    {20012, "UDP Channel Bind Failure."},
    {20013, "A call came in but media negotiation did not occur"},
    {20014,
     "The bandwidth negotiated with the third party endpoint for this call is less than the "
     "minimum allocatable value."},
    {20015, "Placing a call to yourself is refused."},
    {20017, "REFER request timed out for the transfer operation."},
    {20018, "REFER request failed for the transfer operation."},
    {20019, "REFER request was declined for the transfer operation."},
    {20020, "Transfer target is busy."},
    {20021, "Transfer target is not answering."},
    {20022, "Transfer: failed to put the original call on hold."},
    {20023,
     "Transfer: An active call has been established and unable to resume the original call."},
    {20024, "There is a problem with the audio device"},
    {40000, "DSP Audio Channel Failure."},
    {40001, "DSP Video Channel Failure."},
    {40002, "DSP Other Failure."},
    {40003, "Possible network problem: no media data is being received."},
    {40004, "Video Test OK."},
    {40005, "Test Video Capture Error."},
    {40006, "Possible device failure: No video coming from camera."},
    {40007, "Hardware video encoder no longer available."},
    {40008, "Network failure encountered during media transmission."},
    {40011, "ICE probing failed."},
    {40012, "Bandwidth management decided that one or more streams were unavailable"},
    {40013, "RDP Encoder negotiation failed"},
    {40014, "RDP Decoder negotiation failed"},
    {40015, "No exist active TCP connections"},
    {50000, "Reset."},
    {50001, "Reset on Network Connection Loss."},
    {80009, "Media Engine is on shutdown state"},
    {80011, "Single participant was removed by timeout"},
    {80012, "Participant was removed by the host"},
    {80013, "Conference was terminated by the host"},
    {80014, "Conference host has not arrived"},
    {80015, "Conference host left conference"},
    {80016, "Conference host has not arrived or left conference"},
    {80021, "Codecs library not loaded"},
};

// Gives the expected text for any code by scanning the table, so the rows need no particular
// order. A code without a row, such as 10005, falls through to the same text KDTError uses for it.
const char* ErrorTextOf(std::int32_t code) {
    for (const auto& e : kErrorTexts) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "Unknown error.";
}

TEST(KDTErrorTest, EveryCodeHasItsExactMessage) {
    for (const auto& e : kErrorTexts) {
        EXPECT_STREQ(KDTError(e.code).GetString(), e.text) << e.code;
    }
    // A default-constructed error counts as success, code 0.
    EXPECT_STREQ(KDTError().GetString(), "OK");
    // Ties the named constant to its number through the text, which is that of row 20003.
    EXPECT_STREQ(KDTError(KDTError::FailDecline).GetString(),
                 "The recipient has declined the call.");
}

// Picks gaps inside the table, codes just past its ends such as 80022, and the two limits of the
// 32-bit range.
TEST(KDTErrorTest, CodesWithoutMessageAreUnknown) {
    for (std::int32_t code :
         {10005, 20005, 20016, 40009, 40010, 99999, -1, 1, 80010, 80022, INT32_MIN, INT32_MAX}) {
        EXPECT_STREQ(KDTError(code).GetString(), "Unknown error.") << code;
    }
}

TEST(KDTErrorTest, SweepOverEveryBandMatchesTheTable) {
    // Catches a message attached to a code the table leaves without one.
    for (std::int32_t band : {0, 10000, 20000, 40000, 50000, 80000}) {
        for (std::int32_t code = band; code < band + 100; ++code) {
            EXPECT_STREQ(KDTError(code).GetString(), ErrorTextOf(code)) << code;
        }
    }
}

// The index is the state's value, from 0 for Invalid to 16 for Created, so the order must match
// the enumeration. The next number, 17, is what an unknown name turns into.
const char* const kCallStates[] = {
    "Invalid",       "Inactive", "Initializing",  "Ready",         "Testing",
    "TestFinished",  "Calling",  "CallRinging",   "CallAnswering", "RecvRinging",
    "OfferPending",  "Offering", "RecvAnswering", "InCall",        "OnHold",
    "Disconnecting", "Created",
};

TEST(KDTCallStateTest, EveryNameRoundTripsIgnoringCase) {
    for (std::int32_t v = 0; v < 17; ++v) {
        EXPECT_STREQ(KDTCallState(v).GetString(), kCallStates[v]) << v;
        // A new object on each pass, so a lookup that did nothing could not pass on the result of
        // the previous name.
        KDTCallState state;
        EXPECT_EQ(state.GetState(kCallStates[v]).GetValue(), v) << kCallStates[v];
        std::string upper = kCallStates[v];
        for (auto& c : upper) {
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(KDTCallState().GetState(upper.c_str()).GetValue(), v) << upper;
    }
}

// One object goes through all the lookups. An unknown, empty or null name sets it to 17 rather
// than to Invalid (0), and a known name afterwards brings it back to a valid state.
TEST(KDTCallStateTest, UnknownNamesAndValues) {
    KDTCallState state(KDTCallState::InCall);
    EXPECT_EQ(state.GetState("disconnecting").GetValue(), KDTCallState::Disconnecting);
    EXPECT_EQ(state.GetState("Hangup").GetValue(), 17);
    // Reads the object instead of the returned value, which shows that GetState stored its result.
    EXPECT_STREQ(state.GetString(), "Unknown state");
    EXPECT_EQ(state.GetState("").GetValue(), 17);
    EXPECT_EQ(state.GetState(nullptr).GetValue(), 17);
    EXPECT_EQ(state.GetState("Created").GetValue(), 16);
    EXPECT_STREQ(state.GetString(), "Created");
    for (std::int32_t v : {-1, 17, 18, 1000}) {
        EXPECT_STREQ(KDTCallState(v).GetString(), "Unknown state") << v;
    }
}

// Every value has a name, but not every name is accepted back, so the two directions are checked
// against different expectations.
TEST(KDTStatKeywordTest, NamesAndAcceptedNames) {
    const char* const names[] = {"Invalid",
                                 "Current",
                                 "Total",
                                 "Incoming",
                                 "Outgoing",
                                 "Audio",
                                 "MainVideo",
                                 "PresentationVideo",
                                 "MultistreamOutgoingVideo",
                                 "MultistreamIncomingVideo",
                                 "BFCP",
                                 "Text",
                                 "FECC"};
    for (std::int32_t v = 0; v < 13; ++v) {
        EXPECT_STREQ(KDTStatKeyword(v).GetString(), names[v]) << v;
        // BFCP (10) and Text (11) have names but are not read back.
        const std::int32_t expected = v == 10 || v == 11 ? 0 : v;
        // Starts from Audio (5), so a result of 0 for a refused name means that the lookup really
        // overwrote the old value.
        KDTStatKeyword keyword(KDTStatKeyword::Audio);
        EXPECT_EQ(keyword.GetKeyword(names[v]).GetValue(), expected) << names[v];
    }
    KDTStatKeyword keyword(KDTStatKeyword::Audio);
    EXPECT_EQ(keyword.GetKeyword("bfcp").GetValue(), KDTStatKeyword::Invalid);
    EXPECT_EQ(keyword.GetKeyword("fecc").GetValue(), KDTStatKeyword::FECC);
    EXPECT_EQ(keyword.GetKeyword("mainvideo").GetValue(), KDTStatKeyword::MainVideo);
    // "Video" is only the tail of several names; a partial match must not be accepted.
    EXPECT_EQ(keyword.GetKeyword("Video").GetValue(), KDTStatKeyword::Invalid);
    for (std::int32_t v : {-1, 13, 100}) {
        EXPECT_STREQ(KDTStatKeyword(v).GetString(), "Unknown stat keyword") << v;
    }
}

// The second half reuses one object, so the empty name has to reset it from DHCP to Invalid.
// "DHCPv6" starts with a known name and would be accepted if only the beginning were compared.
TEST(KDTIPModeTest, NamesAndAcceptedNames) {
    const char* const names[] = {"Invalid", "Static", "DHCP"};
    for (std::int32_t v = 0; v < 3; ++v) {
        EXPECT_STREQ(KDTIPMode(v).GetString(), names[v]);
        EXPECT_EQ(KDTIPMode().GetMode(names[v]).GetValue(), v);
    }
    KDTIPMode mode;
    EXPECT_EQ(mode.GetMode("static").GetValue(), KDTIPMode::Static);
    EXPECT_EQ(mode.GetMode("dhcp").GetValue(), KDTIPMode::DHCP);
    EXPECT_EQ(mode.GetMode("").GetValue(), KDTIPMode::Invalid);
    EXPECT_EQ(mode.GetMode("DHCPv6").GetValue(), KDTIPMode::Invalid);
    for (std::int32_t v : {-1, 3}) {
        EXPECT_STREQ(KDTIPMode(v).GetString(), "Unknown IP mode");
    }
}

// The lookup here belongs to the class, so it can be called with or without an object and returns
// the bare value. "Invalid" and an unknown name such as "beep" give the same result, so a caller
// cannot tell them apart.
TEST(KDTAudioToneTest, NamesAndClassLevelLookup) {
    const char* const names[] = {"Invalid", "CONFERENCEJOIN", "CONFERENCELEAVE"};
    for (std::int32_t v = 0; v < 3; ++v) {
        EXPECT_STREQ(KDTAudioTone(v).GetString(), names[v]);
    }
    const KDTAudioTone tone(KDTAudioTone::CONFERENCEJOIN);
    EXPECT_EQ(tone.GetAudioTone("conferenceleave"), KDTAudioTone::CONFERENCELEAVE);
    EXPECT_EQ(tone.GetValue(), KDTAudioTone::CONFERENCEJOIN);  // untouched
    EXPECT_EQ(KDTAudioTone::GetAudioTone("ConferenceJoin"), KDTAudioTone::CONFERENCEJOIN);
    EXPECT_EQ(KDTAudioTone::GetAudioTone("Invalid"), KDTAudioTone::Invalid);
    EXPECT_EQ(KDTAudioTone::GetAudioTone("beep"), KDTAudioTone::Invalid);
    for (std::int32_t v : {-1, 3}) {
        EXPECT_STREQ(KDTAudioTone(v).GetString(), "Unknown audio tone");
    }
}

// Choosing an option by name discards whatever value the object held, so a value has to be set
// after the lookup, not before it.
TEST(KDTOptionTest, NameLookupResetsTheValue) {
    KDTOption option(KDTOption::Invalid, std::string("text"));
    option.SetIntValue(7);
    // Makes sure there is a value to lose; otherwise the check for an unset value below would
    // prove nothing.
    ASSERT_TRUE(option.IsValueSet());

    option.GetOption("nologging");
    EXPECT_EQ(option.GetOptionId(), KDTOption::NoLogging);
    EXPECT_EQ(option.GetType(), 1);
    EXPECT_FALSE(option.IsValueSet());
    EXPECT_EQ(option.GetStringValue(), "");
    // The name comes back in its own spelling, not in the lower case used for the lookup.
    EXPECT_STREQ(option.GetName(), "NoLogging");

    // "Logging" is the end of a known name but not a name itself, so the option falls back to
    // Invalid and type 0.
    option.GetOption("Logging");
    EXPECT_EQ(option.GetOptionId(), KDTOption::Invalid);
    EXPECT_EQ(option.GetType(), 0);
    EXPECT_STREQ(option.GetName(), "Invalid");
}

// A constructor that takes a value marks the option as set, one that takes only the id does not,
// and a setter marks it later.
TEST(KDTOptionTest, ConstructorsAndSetters) {
    const KDTOption withInt(KDTOption::NoLogging, 1u);
    EXPECT_TRUE(withInt.IsValueSet());
    EXPECT_EQ(withInt.GetIntValue(), 1u);
    EXPECT_EQ(withInt.GetType(), 1);

    KDTOption bare(KDTOption::NoLogging);
    EXPECT_FALSE(bare.IsValueSet());
    bare.SetStringValue("x");
    EXPECT_TRUE(bare.IsValueSet());
    EXPECT_EQ(bare.GetStringValue(), "x");

    EXPECT_EQ(KDTOption::GetValueType(KDTOption::NoLogging), 1);
    EXPECT_EQ(KDTOption::GetValueType(KDTOption::Invalid), 0);
    // The casts make ids outside the known options. They have type 0 like Invalid, but their name
    // is the fallback text, not "Invalid".
    EXPECT_EQ(KDTOption::GetValueType(static_cast<KDTOption::_Option>(5)), 0);
    EXPECT_STREQ(KDTOption(static_cast<KDTOption::_Option>(2)).GetName(), "Unknown option name");
    EXPECT_STREQ(KDTOption(static_cast<KDTOption::_Option>(-1)).GetName(), "Unknown option name");
}

}  // namespace
