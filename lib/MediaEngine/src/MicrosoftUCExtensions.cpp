/*
 * Turns dialled text into "tel:" addresses with the rules of a location profile, and answers
 * questions about emergency numbers, telephony and audio or video from the provisioning data.
 * NormalizeDialString gets the current profile from the provisioning manager, keeps its compiled
 * form in m_plan and rebuilds it when IsFor finds a difference. CompiledDialPlan::Apply uses the
 * first rule that matches and fills in its translation through Substitute. Without a manager that
 * has a refresher, the queries fall back to default answers.
 */
#include "MediaEngine/MicrosoftUCExtensions.h"

#include <algorithm>
#include <exception>

#include "zor/base/Exception.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/msproto/ProvisioningRefresher.h"

namespace {

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("MicrosoftUCExtensions");
}

// ";phone-context=" and the context follow a number that is not E.164.
std::string WithContext(std::string number, const std::string& phoneContext) {
    // With the context "Office", "1234" becomes "1234;phone-context=Office", while "+123456" stays
    // as it is.
    if (!MicrosoftUCExtensions::isE164Number(number)) {
        number += ";phone-context=" + phoneContext;
    }
    return number;
}

// The longest match starting at the dial string's first character.
bool Matches(zor::base::RegExp& pattern, const std::string& dial) {
    return pattern.Match(dial);
}

}  // namespace

// ---- CompiledDialPlan

CompiledDialPlan::CompiledDialPlan(const zor::msproto::LocationProfileDescription& profile)
    : m_name(profile.name), m_log(Log()) {
    m_rules.reserve(profile.rules.size());
    for (const auto& rule : profile.rules) {
        // A rule whose pattern does not compile is still stored, with an empty pattern. This keeps
        // m_rules in step with profile.rules: IsFor compares the two by position, and a dropped
        // rule would make the sizes differ and force a new compilation for each dialled number.
        Rule compiled{rule, std::nullopt};
        try {
            compiled.pattern.emplace(rule.pattern);
        } catch (const zor::base::Exception& e) {
            m_log.Warn("%s: rule %u of location profile skipped: %s", "NormalizeDialString",
                       static_cast<unsigned>(m_rules.size() + 1), e.GetDescription());
        } catch (const std::exception& e) {
            m_log.Warn("%s: rule %u of location profile skipped: %s", "NormalizeDialString",
                       static_cast<unsigned>(m_rules.size() + 1), e.what());
        }
        m_rules.push_back(std::move(compiled));
    }
}

CompiledDialPlan::~CompiledDialPlan() = default;

// Compares the name and, in order, the pattern and translation of the rules, which is all that
// Apply uses. The same rules in another order count as a different plan, because the first match
// wins.
bool CompiledDialPlan::IsFor(const zor::msproto::LocationProfileDescription& profile) const {
    if (profile.name != m_name || profile.rules.size() != m_rules.size()) {
        return false;
    }
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        if (m_rules[i].source.pattern != profile.rules[i].pattern ||
            m_rules[i].source.translation != profile.rules[i].translation) {
            return false;
        }
    }
    return true;
}

// For example, the pattern "^(\d{4})$" with the translation "+1425555$1" turns "0100" into
// "+14255550100", which is returned without a context. If no rule matches, the dial string itself
// is returned, with the context added unless it is an E.164 number.
std::string CompiledDialPlan::Apply(const std::string& dial) {
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        Rule& rule = m_rules[i];
        if (!rule.pattern) {
            continue;
        }
        try {
            if (Matches(*rule.pattern, dial)) {
                std::string out =
                    MicrosoftUCExtensions::Substitute(rule.source.translation, *rule.pattern);
                // Must follow Substitute, which reads the captured groups from the match that is
                // discarded here.
                rule.pattern->InvalidateMatch();
                return WithContext(std::move(out), m_name);
            }
        } catch (const zor::base::Exception& e) {
            m_log.Warn("%s: rule %u of location profile skipped: %s", "NormalizeDialString",
                       static_cast<unsigned>(i + 1), e.GetDescription());
            // Switches the rule off for the life of this plan, so the warning is logged once and
            // later calls go straight to the next rule.
            rule.pattern.reset();
        } catch (const std::exception& e) {
            m_log.Warn("%s: rule %u of location profile skipped: %s", "NormalizeDialString",
                       static_cast<unsigned>(i + 1), e.what());
            rule.pattern.reset();
        }
    }
    return WithContext(dial, m_name);
}

// ---- MicrosoftUCExtensions

const char* const MicrosoftUCExtensions::SETTINGS_KEY = "";

MicrosoftUCExtensions::MicrosoftUCExtensions(const zor::base::SettingsIO& /*settings*/,
                                             EndpointBase& endpoint)
    : endpoint(endpoint) {}

MicrosoftUCExtensions::~MicrosoftUCExtensions() = default;

std::shared_ptr<zor::msproto::ProvisioningMngr> MicrosoftUCExtensions::GetProvisioningMngrPtr()
    const {
    // The endpoint's refresher is the one the manager restarts: the desktop
    // engine has one endpoint, which makes it when it registers and drops
    // it when the registration ends.
    auto manager = zor::msproto::ProvisioningRefresher::GetProvisioningMngr();
    // A manager without a refresher is treated like no manager at all, so callers need just one
    // null test.
    if (manager && manager->GetRefresher() != nullptr) {
        return manager;
    }
    return nullptr;
}

bool MicrosoftUCExtensions::TelephonyEnabled() const {
    const auto manager = GetProvisioningMngrPtr();
    return manager && manager->IsTelephonyEnabled();
}

std::string MicrosoftUCExtensions::NormalizeDialString(const std::string& dial) const {
    const auto manager = GetProvisioningMngrPtr();
    // Text longer than the limit skips the rules and gets no phone context; it is passed on with
    // the prefix alone.
    if (!manager || dial.size() > kMaxDialStringLength) {
        return "tel:" + dial;
    }
    const zor::msproto::LocationProfileDescription profile = manager->GetLocationProfile();
    // Held until Apply returns, not just for the rebuild: matching changes the compiled patterns,
    // and another thread could otherwise replace the plan while it is in use.
    std::lock_guard<std::mutex> lock(m_planLock);
    if (!m_plan || !m_plan->IsFor(profile)) {
        m_plan = std::make_unique<CompiledDialPlan>(profile);
    }
    return "tel:" + m_plan->Apply(dial);
}

bool MicrosoftUCExtensions::IsEmergencyDialString(const std::string& dial) const {
    std::string number = zor::base::trim(dial, "+");
    // Parameters are cut off before comparing, so "112;phone-context=Office" is checked as "112".
    const auto semicolon = number.find(';');
    if (semicolon != std::string::npos) {
        number.erase(semicolon);
    }
    const auto manager = GetProvisioningMngrPtr();
    // An empty text never names an emergency number, also against an empty
    // mask piece.
    if (!manager || number.empty()) {
        return false;
    }
    // A local copy, so the begin and end iterators below belong to the same list. Mask entries are
    // compared as whole texts, not as prefixes: the entry "112" does not match "1123".
    const zor::msproto::ProvisioningData data = manager->GetProvisioningData();
    return number == data.EmergencyDialString ||
           std::find(data.EmergencyDialMask.begin(), data.EmergencyDialMask.end(), number) !=
               data.EmergencyDialMask.end();
}

// Allowed unless provisioning says otherwise: a missing manager and mode texts other than the two
// below give true.
bool MicrosoftUCExtensions::IsAudioVideoEnabled() const {
    const auto manager = GetProvisioningMngrPtr();
    if (!manager) {
        return true;
    }
    const std::string& mode = manager->GetTelephonyMode();
    return mode != "NoAudioVideo" && mode != "RccOnly";
}

// Compiles the rules for this one call and caches nothing. Unlike NormalizeDialString it adds no
// "tel:" prefix.
std::string MicrosoftUCExtensions::getNormalizedDialString(
    const std::string& dial, const std::vector<zor::msproto::NormalizationRule>& rules,
    const std::string& phoneContext) {
    zor::msproto::LocationProfileDescription profile;
    profile.name = phoneContext;
    profile.rules = rules;
    return CompiledDialPlan(profile).Apply(dial);
}

// Tries a single rule and adds no phone context. The output is left unchanged when the rule does
// not match, and a pattern that does not compile throws to the caller instead of being skipped.
bool MicrosoftUCExtensions::getNormalizedDialString(const std::string& dial,
                                                    const zor::msproto::NormalizationRule& rule,
                                                    std::string& out) {
    zor::base::RegExp pattern(rule.pattern);
    if (!Matches(pattern, dial)) {
        return false;
    }
    out = Substitute(rule.translation, pattern);
    return true;
}

bool MicrosoftUCExtensions::isE164Number(const std::string& text) {
    std::string number = text;
    const auto ext = number.find(";ext=");
    if (ext != std::string::npos) {
        number.erase(ext);
    }
    // The pattern needs a plus sign and at least three digits, so three characters or fewer cannot
    // match: "+12" is refused here without compiling anything, and "+123" goes on.
    if (number.size() <= 3) {
        return false;
    }
    static const std::string kE164 = "^\\+\\d{3,15}$";
    // Built anew for each call because matching changes the object; just the pattern text is
    // shared between calls.
    zor::base::RegExp pattern(kE164);
    return Matches(pattern, number);
}

std::string MicrosoftUCExtensions::convertInt(int value) {
    return std::to_string(value);
}

// Replaces "$" and a group number with the text of that group. With three groups, "$12" gives
// group 1 followed by a plain "2"; with twelve groups it gives group 12. A "$" that names no
// existing group, as in "$0" or "$x", is copied as it stands.
std::string MicrosoftUCExtensions::Substitute(const std::string& translation,
                                              const zor::base::RegExp& pattern) {
    const std::size_t groups = pattern.CaptureBuffers();
    std::string out;
    out.reserve(translation.size());
    std::size_t i = 0;
    while (i < translation.size()) {
        if (translation[i] != '$') {
            out += translation[i++];
            continue;
        }
        // The longest run of digits after "$" that names a group.
        std::size_t end = i + 1;
        std::size_t group = 0;
        std::size_t chosenEnd = 0;
        std::size_t value = 0;
        // Stopping once the value exceeds the number of groups loses no match, since further
        // digits cannot make it smaller, and keeps a long run of digits from overflowing it.
        while (end < translation.size() && translation[end] >= '0' && translation[end] <= '9' &&
               value <= groups) {
            value = value * 10 + static_cast<std::size_t>(translation[end] - '0');
            ++end;
            if (value >= 1 && value <= groups) {
                group = value;
                chosenEnd = end;
            }
        }
        if (group == 0) {
            out += translation[i++];
            continue;
        }
        // The engine counts groups from 0; a group that took part in a
        // repetition gives its last span.
        const std::size_t spans = pattern.CaptureSpans(group - 1);
        // A group that took no part in the match has no span and adds nothing to the output.
        if (spans != 0) {
            const zor::base::SubString capture = pattern.GetCapture(group - 1, spans - 1);
            if (capture.length != zor::base::SubString::npos) {
                out.append(capture.data(), capture.length);
            }
        }
        // Continues after the digits that were used, not after those that were looked at, so the
        // rest are copied as text.
        i = chosenEnd;
    }
    return out;
}
