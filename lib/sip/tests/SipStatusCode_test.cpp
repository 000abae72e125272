/*
 * Pins down how a SIP status code behaves as a value: which class and default phrase follow from a
 * number, what Scan accepts from a line of text, and how the result prints. The first test sets
 * codes from a table and reads the getters back, the second scans good and bad text into a value
 * that already holds 486, and the third prints one value before and after its phrase is replaced.
 * The tests share no state, so their order does not matter.
 */
#include "zor/sip/SipStatusCode.h"

#include <gtest/gtest.h>

#include <string>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

namespace {

TEST(SipStatusCodeTest, DefaultPhrases) {
    struct Case {
        int code;
        // First digit of the code for 100 to 699; codes outside that range go to the nearest
        // class, so 99 and -3 give 1 and 700 gives 6. The fallback phrase follows the class: 412
        // reads "Client error".
        int cls;
        const char* phrase;
    } cases[] = {
        {100, 1, "Trying"},
        {180, 1, "Ringing"},
        {181, 1, "Request is being forwarded"},
        {182, 1, "Request has been queued"},
        {183, 1, "Call progress indication"},
        {199, 1, "Early Dialog Terminated"},
        {200, 2, "OK"},
        {202, 2, "Accepted"},
        {300, 3, "Multiple choices"},
        {301, 3, "Recipient has moved permanently, new URL available"},
        {302, 3, "Recipient has moved temporarily, new URL available"},
        {305, 3, "Use proxy for this call"},
        {380, 3, "The call was not successful, alternative service may be available"},
        {400, 4, "Bad request"},
        {401, 4, "User authentication required"},
        {402, 4, "This costs bucks, you know"},
        {403, 4, "Not authorized"},
        {404, 4, "Recipient not found here"},
        {405, 4, "Method not allowed"},
        {406, 4, "Not acceptable"},
        {407, 4, "Proxy authentication required"},
        {408, 4, "Request has timed out"},
        {409, 4, "Conflicting registration"},
        {410, 4, "Recipient not found and never will be found here"},
        {411, 4, "Length required"},
        {413, 4, "Request entity too large"},
        {414, 4, "Request URI too large"},
        {415, 4, "Unsupported media type"},
        {420, 4, "Unsupported extension"},
        {423, 4, "Interval too brief"},
        {477, 4, "Send failed"},
        {480, 4, "Recipient is currently unavailable"},
        {481, 4, "Call leg does not exist"},
        {482, 4, "Forwarding loop detected"},
        {483, 4, "Too many hops"},
        {484, 4, "Address incomplete"},
        {485, 4, "Address ambiguous, several possibilities exist"},
        {486, 4, "Recipient is busy at this location (try another)"},
        {487, 4, "Request has been terminated"},
        {488, 4, "Not acceptable here"},
        {489, 4, "Bad event"},
        {491, 4, "Request pending"},
        {500, 5, "Internal server error"},
        {501, 5, "This functionality is not yet implemented"},
        {502, 5, "Error in gateway reply"},
        {503, 5, "Service temporarily unavailable"},
        {504, 5, "The server has timed out"},
        {505, 5, "SIP version not supported"},
        {600, 6, "Recipient is busy everywhere"},
        {603, 6, "Recipient has declined the call"},
        {604, 6, "Recipient does not exist anywhere"},
        {606, 6, "Not acceptable anywhere"},
        // Codes without a row take their class's phrase.
        {99, 1, "Information"},
        {-3, 1, "Information"},
        {101, 1, "Information"},
        {201, 2, "Success"},
        {399, 3, "Redirection"},
        {412, 4, "Client error"},
        {499, 4, "Client error"},
        {599, 5, "Server error"},
        {699, 6, "Global failure"},
        {700, 6, "Global failure"},
    };
    for (const Case& c : cases) {
        SipStatusCode s;
        // SetCode does no range check, unlike Scan in the next test: -3 and 700 must come back
        // from GetCode unchanged.
        s.SetCode(c.code);
        EXPECT_EQ(s.GetCode(), c.code);
        EXPECT_EQ(s.GetClass(), c.cls) << c.code;
        EXPECT_EQ(s.GetReason(), c.phrase) << c.code;
    }
    // The 52 rows before the class fallbacks are the codes with a phrase of their own, so adding a
    // phrase means a new row and a new total here.
    EXPECT_EQ(SipStatusCode::m_nMessages, 52u);
}

TEST(SipStatusCodeTest, ScanRangeAndFailures) {
    struct Case {
        const char* text;
        // Otherwise the type the exception must carry. Readable numbers outside 100 to 699 expect
        // 29, up to 4294967295, the largest 32-bit unsigned value; 99999999999 no longer fits 32
        // bits and expects 9, as does text without digits.
        int kind;  // -1 accepted
        int code;
    } cases[] = {
        {"100 Trying", -1, 100}, {"699", -1, 699},      {"99", 29, 0}, {"700", 29, 0},
        {"4294967295", 29, 0},   {"99999999999", 9, 0}, {"OK", 9, 0},  {"", 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 486 makes anything written by a failed scan show up in the checks after
        // the catch.
        SipStatusCode s(486);
        zor::sip::LineScanner line{std::string(c.text)};
        if (c.kind < 0) {
            s.Scan(line);
            EXPECT_EQ(s.GetCode(), c.code);
            EXPECT_EQ(s.GetReason(), SipStatusCode::DefaultPhrase(c.code));
        } else {
            try {
                s.Scan(line);
                ADD_FAILURE();
            } catch (const SipParsingException& e) {
                EXPECT_EQ(e.GetType(), c.kind);
            }
            // The value keeps its previous contents.
            EXPECT_EQ(s.GetCode(), 486);
            EXPECT_EQ(s.GetClass(), 4);
            EXPECT_EQ(s.GetReason(), "Recipient is busy at this location (try another)");
        }
    }
}

TEST(SipStatusCodeTest, PrintsCodeSpacePhrase) {
    SipStatusCode s(200);
    SipStringPrinter p;
    s.Print(p);
    EXPECT_EQ(p.GetText(), "200 OK");
    // Replaces the phrase and leaves the code, hence 200 in both outputs.
    s.SetReason("Fine");
    EXPECT_EQ(s.ToString(), "200 Fine");
}

}  // namespace
