/*
 * Reads a location profile document into a name and a list of normalization rules. Problems with
 * the root or the name end the read with a result kind, while a defective rule is left out and
 * noted in skipped, so a partly usable profile still succeeds.
 */
#include "zor/msproto/LocationProfileDocument.h"

#include "XmlDocumentRoot.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"

namespace zor::msproto {
namespace {

using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;

const XmlNamespace& ProfileNs() {
    static const XmlNamespace ns("", kLocationProfileNamespace);
    return ns;
}

}  // namespace

LocationProfileReadResult ReadLocationProfileDocument(const std::string& text,
                                                      LocationProfileDescription& description) {
    LocationProfileReadResult result;
    // Cleared first, so a failed read cannot leave values from an earlier document behind.
    description = LocationProfileDescription();
    zor::webapi::XmlParser parser;
    const XmlElement* root = ReadRootElement(parser, text, "LocationProfileDescription", result);
    if (root == nullptr) {
        return result;
    }
    const XmlElement* name = zor::webapi::findChild(root, ProfileNs(), "Name");
    if (name == nullptr) {
        result.kind = LocationProfileReadResult::MissingName;
        return result;
    }
    description.name = zor::webapi::getText(name, false);
    // Each search resumes after the previous rule, which is why continue can skip a bad one
    // without ending the loop.
    for (const XmlElement* rule = zor::webapi::findNext(root, nullptr, ProfileNs(), "Rule", false);
         rule != nullptr; rule = zor::webapi::findNext(root, rule, ProfileNs(), "Rule", false)) {
        const XmlElement* pattern = zor::webapi::findChild(rule, ProfileNs(), "Pattern");
        if (pattern == nullptr) {
            result.skipped.push_back(LocationProfileReadResult::MissingPattern);
            continue;
        }
        const XmlElement* translation = zor::webapi::findChild(rule, ProfileNs(), "Translation");
        if (translation == nullptr) {
            result.skipped.push_back(LocationProfileReadResult::MissingTranslation);
            continue;
        }
        const XmlElement* internal =
            zor::webapi::findChild(rule, ProfileNs(), "InternalEnterpriseExtension");
        if (internal == nullptr) {
            result.skipped.push_back(LocationProfileReadResult::MissingInternalEnterpriseExtension);
            continue;
        }
        NormalizationRule read;
        read.pattern = zor::webapi::getText(pattern, false);
        // A pattern of exactly kMaxRulePatternLength is still accepted. The size counts bytes, so
        // non-ASCII characters in UTF-8 use up more than one each.
        if (read.pattern.size() > kMaxRulePatternLength) {
            result.skipped.push_back(LocationProfileReadResult::PatternTooLong);
            continue;
        }
        // Only accepted rules count towards the limit. Once it is reached, each further
        // well-formed rule adds its own TooManyRules entry.
        if (description.rules.size() == kMaxNormalizationRules) {
            result.skipped.push_back(LocationProfileReadResult::TooManyRules);
            continue;
        }
        read.translation = zor::webapi::getText(translation, false);
        // The comparison is exact: "True" or "1" reads as false.
        read.internalEnterpriseExtension = zor::webapi::getText(internal, false) == "true";
        description.rules.push_back(std::move(read));
    }
    return result;
}

}  // namespace zor::msproto
