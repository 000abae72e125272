/*
 * A table of URI pairs with the expected result of comparing them, for tests to loop over.
 */
#pragma once

// RFC 3261 19.1.4's sets of equivalent and of not equivalent URIs, each set
// as its pairs, and its closing note that equality is not transitive.

namespace zor::sip::test {

// Two URIs as text and whether they must compare equal; a test can also swap a and b, as equality
// is symmetric.
struct UriPair {
    const char* a;
    const char* b;
    bool equivalent;
};

// The last rows show why equality cannot be chained: no security parameter equals both security=on
// and security=off, yet those two differ. A parameter such as newparam is ignored when only one
// side has it, while transport, a port or a header on one side makes the pair differ. Letter case
// counts in the user part but not in the host.
inline constexpr UriPair kRfc3261UriPairs[] = {
    {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", true},
    {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", true},
    {"sip:carol@chicago.com", "sip:carol@chicago.com;security=on", true},
    {"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;security=on", true},
    {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
     "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", true},
    {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
     "sip:alice@atlanta.com?priority=urgent&subject=project%20x", true},
    {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", false},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", false},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp", false},
    {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", false},
    {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", false},
    {"sip:carol@chicago.com", "sip:carol@chicago.com;security=off", true},
    {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off", false},
};

}  // namespace zor::sip::test
