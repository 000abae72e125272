#pragma once

// The roaming-self answer of a UC server: the user's telephony mode and line
// URI, from the userProperties category.

#include <cstdint>
#include <string>

namespace zor::msproto {

inline constexpr char kRoamingSelfNamespace[] = "http://schemas.microsoft.com/2006/09/sip/roaming-self";
inline constexpr char kRoamingCategoriesNamespace[] =
    "http://schemas.microsoft.com/2006/09/sip/categories";

// The SUBSCRIBE body: the root roamingList with one roaming element of type
// "categories", written without declaration.
std::string MakeRoamingSelfRequest();

struct RoamingSelfValues {
    std::string telephonyMode;
    std::string lineUri;

    bool empty() const { return telephonyMode.empty() && lineUri.empty(); }
};

struct RoamingSelfReadResult {
    enum Kind : std::int32_t {
        Ok = 0,
        NotWellFormed,
        PlainText,
        WrongRoot,
    };
    Kind kind = Ok;
    std::int32_t line = -1;
    std::string message;
    // Whether a userProperties category was read.
    bool foundUserProperties = false;

    bool ok() const { return kind == Ok; }
};

// Reads `text`; both values start empty and are trimmed; a later categories
// element may overwrite what an earlier one gave.
RoamingSelfReadResult ReadRoamingSelfDocument(const std::string& text, RoamingSelfValues& values);

}  // namespace zor::msproto
