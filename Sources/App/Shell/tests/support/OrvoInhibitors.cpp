/*
 * Searches the text of logind's inhibitor list for entries under the program's name.
 */
#include "OrvoInhibitors.h"

#include <string>

#include "MockLogind.h"

namespace orvo::test {

bool listsSleepDelay(const zor::test::MockLogind& logind) {
    // gdbus prints each inhibitor as (what, who, why, mode, uid, pid).
    const std::string list = logind.Inhibitors();
    for (std::size_t at = list.find("('sleep', 'Orvo', "); at != std::string::npos;
         at = list.find("('sleep', 'Orvo', ", at + 1)) {
        // Cut at the entry's closing bracket, so a 'delay' in a later entry does not count for
        // this one.
        const std::string entry = list.substr(at, list.find(')', at) - at);
        if (entry.find(", 'delay', ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool listsNoInhibitor(const zor::test::MockLogind& logind) {
    return logind.Inhibitors().find("'Orvo'") == std::string::npos;
}

}  // namespace orvo::test
