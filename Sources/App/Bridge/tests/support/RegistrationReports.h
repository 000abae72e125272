// The registration states the engine reported, as a test keeps them, and
// their text for a failure's message ("state/reason/response ...").
#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

namespace orvo::test {

struct RegistrationReport {
    int state;
    int reason;
    qlonglong response;
};

inline std::string described(const std::vector<RegistrationReport>& reports) {
    std::string text;
    for (const RegistrationReport& r : reports) {
        text += std::to_string(r.state) + "/" + std::to_string(r.reason) + "/" +
                std::to_string(r.response) + " ";
    }
    return text;
}

}  // namespace orvo::test
