/*
 * Converts statistics keywords to names and back through one table, with fewer names accepted as
 * input than are produced as output.
 */
#include "zor/base/KDTStatKeyword.h"

#include "KDTNames.h"

namespace {

const char* const kNames[] = {
    "Invalid",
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
    "FECC",
};
// Ties the table length to the last keyword, so adding a name without a matching value stops the
// build.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == KDTStatKeyword::FECC + 1);

}  // namespace

const char* KDTStatKeyword::GetString() const {
    return zor::base::detail::NameOf(kNames, m_keyword, "Unknown stat keyword");
}

KDTStatKeyword& KDTStatKeyword::GetKeyword(const char* name) {
    // "BFCP" and "Text" have names but are not accepted from text.
    std::int32_t found =
        zor::base::detail::FindName(kNames, name, Current, MultistreamIncomingVideo);
    // A second search over the single entry FECC steps past the two excluded names. "Invalid" lies
    // outside both ranges but ends as Invalid anyway.
    if (found < 0 && zor::base::detail::FindName(kNames, name, FECC, FECC) == FECC) {
        found = FECC;
    }
    m_keyword = found < 0 ? Invalid : static_cast<_Keyword>(found);
    return *this;
}
