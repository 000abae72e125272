// Fuzzes the launch parser: the first byte picks the URL form (the rest is one
// argument) or the option form (the rest cut at line feeds). A parse either
// fails with one of the fixed messages, leaving every value empty, or yields
// values without control characters and, from a URL, of a launch scheme with
// a room or a host and no port or one of 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "LaunchArguments/LaunchArguments.h"

namespace model = halvern::_121::desktop::model;

namespace {

using fuzz::check;

bool HasControl(const std::string& text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

bool KnownMessage(const char* message) {
    for (const char* known :
         {model::kEmptyArgumentsMessage, model::kEmptyUriMessage, model::kNoColonMessage,
          model::kNoHostMessage, model::kUnsupportedSchemeMessage, model::kControlCharacterMessage,
          model::kBadPortMessage}) {
        if (std::strcmp(message, known) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool urlForm = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> arguments;
    if (urlForm) {
        arguments.push_back(rest);
    } else {
        size_t start = 0;
        while (start <= rest.size() && !rest.empty()) {
            const size_t end = rest.find('\n', start);
            arguments.push_back(rest.substr(start, end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }

    model::LaunchArguments job(arguments);
    try {
        const model::LaunchValues& values = job.Parse();
        if (arguments.size() == 1 && !values.help && !arguments[0].empty()) {
            check(model::LaunchUriSchemeCode(values.scheme) != 0);
            check(!values.room.empty() || !values.host.empty());
            if (!values.port.empty()) {
                check(values.port.size() <= 5 &&
                      values.port.find_first_not_of("0123456789") == std::string::npos);
                const long port = std::strtol(values.port.c_str(), nullptr, 10);
                check(port >= 1 && port <= 65535);
            }
            for (const std::string* value :
                 {&values.scheme, &values.userName, &values.room, &values.pin, &values.mode,
                  &values.host, &values.port}) {
                check(!HasControl(*value));
            }
        }
    } catch (const std::invalid_argument& e) {
        check(KnownMessage(e.what()));
        check(job.Values() == model::LaunchValues{});
    }

    // The pieces on their own.
    try {
        const model::LaunchSipUri uri = model::LaunchSipUri::Parse(rest);
        check(uri.schemeCode == model::LaunchUriSchemeCode(uri.scheme));
        if (uri.parameters) {
            for (const auto& [key, value] : uri.parameters->Items()) {
                check(uri.parameters->Has(key) && uri.parameters->Get(key) == value);
            }
        }
    } catch (const std::invalid_argument& e) {
        check(KnownMessage(e.what()));
    }
    const std::string decoded = model::PercentDecodeUriPart(rest);
    check(decoded.size() <= rest.size());
    return 0;
}
