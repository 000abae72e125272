#pragma once

// The check every conference test with a private focus URI or a PIN makes of
// its log capture: no line of any category or priority holds a secret.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor/log/Event.h"

namespace conference::test {

// Names each captured line that holds one of `secrets`, with its category.
inline ::testing::AssertionResult NoSecretLogged(const std::vector<zor::log::EventPtr>& events,
                                                 const std::vector<std::string>& secrets) {
    std::string found;
    for (const zor::log::EventPtr& event : events) {
        const std::string line(event->data(), event->size());
        for (const std::string& secret : secrets) {
            if (!secret.empty() && line.find(secret) != std::string::npos) {
                found += "\n  " + event->GetCategoryName() + ": " + line;
                break;
            }
        }
    }
    if (found.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "a secret in the log:" << found;
}

}  // namespace conference::test
