#pragma once

// The location profile (dial plan) a UC server answers a SERVICE request
// with: the profile's name and its ordered normalization rules. The rules are
// stored for the dial-string normalization, never run here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zor::msproto {

inline constexpr char kLocationProfileNamespace[] =
    "http://schemas.microsoft.com/2007/03/locationProfileDescription";

// Bounds on what a server may make us store.
inline constexpr std::size_t kMaxNormalizationRules = 256;
inline constexpr std::size_t kMaxRulePatternLength = 1024;

struct NormalizationRule {
    std::string pattern;
    std::string translation;
    bool internalEnterpriseExtension = false;
};

struct LocationProfileDescription {
    std::string name;
    std::vector<NormalizationRule> rules;
    std::string externalAccessPrefix;  // left empty by the reader
};

struct LocationProfileReadResult {
    enum Kind : std::int32_t {
        Ok = 0,
        NotWellFormed,
        PlainText,  // the root is not an element (or there is none)
        WrongRoot,
        MissingName,
    };
    // Why a Rule was not stored.
    enum Skip : std::int32_t {
        MissingPattern = 0,
        MissingTranslation,
        MissingInternalEnterpriseExtension,
        PatternTooLong,
        TooManyRules,
    };
    Kind kind = Ok;
    std::int32_t line = -1;
    std::string message;
    // One entry per skipped Rule, in document order.
    std::vector<Skip> skipped;

    bool ok() const { return kind == Ok; }
};

// Reads `text` into `description`; on a failure `description` is not to be
// used.
LocationProfileReadResult ReadLocationProfileDocument(const std::string& text,
                                                      LocationProfileDescription& description);

}  // namespace zor::msproto
