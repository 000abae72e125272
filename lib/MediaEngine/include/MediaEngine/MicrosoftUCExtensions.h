#pragma once

// What the Microsoft UC in-band provisioning tells the desktop endpoint:
// whether telephony is on, how a typed dial string becomes a "tel:" URI
// (the location profile's normalization rules), whether a dial string is an
// emergency number and whether audio and video calls are allowed. Computed
// on demand from the process's provisioning manager while the endpoint's
// provisioning refresher runs. Used on the engine's default dispatcher.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zor/base/RegExp.h"
#include "zor/base/SettingsIO.h"
#include "zor/msproto/LocationProfileDocument.h"

class EndpointBase;

namespace zor::log {
class Category;
}
namespace zor::msproto {
class ProvisioningMngr;
}

// The rules of one location profile, compiled once. A pattern that does not
// compile is skipped with one warning; so is a rule whose match throws, from
// then on.
class CompiledDialPlan {
public:
    explicit CompiledDialPlan(const zor::msproto::LocationProfileDescription& profile);
    ~CompiledDialPlan();
    CompiledDialPlan(const CompiledDialPlan&) = delete;
    CompiledDialPlan& operator=(const CompiledDialPlan&) = delete;

    // Whether it was compiled from these rules under this name.
    bool IsFor(const zor::msproto::LocationProfileDescription& profile) const;
    // The first matching rule's translation, else the dial string itself;
    // ";phone-context=" and the profile name follow a result that is not
    // E.164.
    std::string Apply(const std::string& dial);

private:
    struct Rule {
        zor::msproto::NormalizationRule source;
        std::optional<zor::base::RegExp> pattern;  // none: skipped
    };

    std::string m_name;
    std::vector<Rule> m_rules;
    zor::log::Category& m_log;
};

class MicrosoftUCExtensions {
public:
    // The settings subkey the endpoint hands over: the empty text.
    static const char* const SETTINGS_KEY;
    // Longer dial strings are not normalized.
    static constexpr std::size_t kMaxDialStringLength = 256;

    // Uses only the endpoint, which must outlive it.
    MicrosoftUCExtensions(const zor::base::SettingsIO& settings, EndpointBase& endpoint);
    ~MicrosoftUCExtensions();
    MicrosoftUCExtensions(const MicrosoftUCExtensions&) = delete;
    MicrosoftUCExtensions& operator=(const MicrosoftUCExtensions&) = delete;

    // The process's provisioning manager while a provisioning refresher
    // runs (the endpoint's, made when it registers), else null.
    std::shared_ptr<zor::msproto::ProvisioningMngr> GetProvisioningMngrPtr() const;

    bool TelephonyEnabled() const;
    // Always begins with "tel:".
    std::string NormalizeDialString(const std::string& dial) const;
    bool IsEmergencyDialString(const std::string& dial) const;
    bool IsAudioVideoEnabled() const;

    // The steps, open to tests. All rules, each tried against `dial`.
    static std::string getNormalizedDialString(
        const std::string& dial, const std::vector<zor::msproto::NormalizationRule>& rules,
        const std::string& phoneContext);
    // One rule: true with `out` set when its pattern matches the whole of
    // `dial` from its first character; a pattern that does not compile
    // throws zor::base::RegExpException.
    static bool getNormalizedDialString(const std::string& dial,
                                        const zor::msproto::NormalizationRule& rule,
                                        std::string& out);
    static bool isE164Number(const std::string& text);
    static std::string convertInt(int value);

    // Fills the translation's "$n" tokens from the current match of
    // `pattern`: "$" and the longest run of digits naming a group (1 is the
    // first group), so "$10" is group 10 when there are ten. A token naming
    // no group stays as written; group text is never rescanned.
    static std::string Substitute(const std::string& translation,
                                  const zor::base::RegExp& pattern);

private:
    EndpointBase& endpoint;
    // The compiled rules of the last location profile seen.
    mutable std::mutex m_planLock;
    mutable std::unique_ptr<CompiledDialPlan> m_plan;
};
