// Lync identities compared by address where the texts differ: users told
// apart as written, and the cases where only reading both URIs decides
// (escapes, no scheme, a parameter inside the user, case of scheme or host).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conference/lync/User.h"

namespace conference::lync::test {
namespace {

TEST(LyncIdentityAddresses, DifferentTextsMatchOnlyWhenTheUrisAreEquivalent) {
    struct Row {
        const char* mine;
        const char* theirs;
        bool equal;
    };
    const std::vector<Row> rows = {
        {"sip:user12@example.com", "sip:user345@example.com", false},
        {"sip:user1@example.com", "sip:user12@example.com", false},
        {"sip:%62ob@example.com", "sip:bob@example.com", true},
        {"sip:bob@example.com", "sip:b%6Fb@example.com", true},
        {"sip:%62ob@example.com", "sip:rob@example.com", false},
        {"SIP:bob@example.com", "sip:bob@EXAMPLE.COM", true},
        {"sip:Bob@example.com", "sip:bob@example.com", false},
        {"sip:bob:secret@example.com", "sip:bob:other@example.com", false},
        {"sip:bob@example.com", "sip:example.com", false},
        {"sip:example.com", "sip:EXAMPLE.com", true},
        {"bob@example.com", "sip:rob@example.com", false},
        {"bob@EXAMPLE.com", "sip:bob@example.com", true},
        {"sip:+15551234;phone-context=example.com@example.com", "sip:+15551234@example.com", false},
        {"sip:a?b@example.com", "sip:a?b@EXAMPLE.com", true},
        {"sip:bob@example.com:5060", "sip:bob@example.com", false},
        {"tel:+15551234", "tel:+15551235", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mine) + " / " + row.theirs);
        const auto mine = std::make_shared<UserIdentity>(row.mine);
        const auto theirs = std::make_shared<UserIdentity>(row.theirs);
        EXPECT_EQ(mine->IsEqual(theirs), row.equal);
        EXPECT_EQ(theirs->IsEqual(mine), row.equal);
    }
}

}  // namespace
}  // namespace conference::lync::test
