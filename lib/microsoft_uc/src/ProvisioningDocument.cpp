#include "zor/msproto/ProvisioningDocument.h"

#include <memory>

#include "XmlDocumentRoot.h"
#include "zor/base/DecimalReader.h"
#include "zor/base/StringTokenizer.h"
#include "zor/base/StringUtils.h"
#include "zor/net/inet_address.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"

namespace zor::msproto {
namespace {

using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;

const XmlNamespace& NotificationNs() {
    static const XmlNamespace ns("", kProvisioningNotificationNamespace);
    return ns;
}

// The value of the unqualified attribute "name"; null when absent.
const std::string* NameOf(const XmlElement* element) {
    const auto* attribute = element->getAttribute(false, XmlNamespace::m_nullNamespace, "name");
    return attribute != nullptr ? &attribute->m_value : nullptr;
}

std::string TextOf(const XmlElement* element) {
    return zor::webapi::getText(element, false);
}

// Visits every child of `parent` named `localName` in the notification
// namespace, in document order.
template <class F>
void ForEachChild(const XmlElement* parent, const char* localName, F&& visit) {
    for (const XmlElement* child = zor::webapi::findNext(parent, nullptr, NotificationNs(),
                                                         localName, false);
         child != nullptr;
         child = zor::webapi::findNext(parent, child, NotificationNs(), localName, false)) {
        visit(child);
    }
}

void ReadLocationProperty(const std::string& name, const std::string& text,
                          ProvisioningData& data) {
    if (name == "EnhancedEmergencyServicesEnabled") {
        data.EnhancedEmergencyServicesEnabled = text == "true";
    } else if (name == "UseLocationForE911Only") {
        data.UseLocationForE911Only = text == "true";
    } else if (name == "LocationPolicyTagID") {
        data.LocationPolicyTagID = text;
    } else if (name == "EmergencyDialString") {
        data.EmergencyDialString = text;
    } else if (name == "EmergencyDialMask") {
        zor::base::StringTokenizer tokens(text, ";");
        while (tokens.hasMoreTokens()) {
            data.EmergencyDialMask.push_back(tokens.nextToken());
        }
    } else if (name == "ConferenceUri") {
        data.ConferenceUri = text;
    }
}

void ReadMeetingProperty(const std::string& name, const std::string& text,
                         ProvisioningData& data) {
    if (name == "AllowIPAudio") {
        data.AllowIPAudio = text == "true";
    } else if (name == "AllowIPVideo") {
        data.AllowIPVideo = text == "true";
    } else if (name == "EnablePSTNConferencing") {
        data.EnablePSTNConferencing = text == "true";
    } else if (name == "MeetingSize") {
        data.MeetingSize = zor::base::ReadDecimal<std::int32_t>(text).value_or(0);
    }
}

void ReadServerConfiguration(const XmlElement* group, ProvisioningData& data) {
    const auto text = [&](const char* name, std::string& field) {
        if (const XmlElement* e = zor::webapi::findChild(group, NotificationNs(), name)) {
            field = TextOf(e);
        }
    };
    text("mrasUri", data.mrasUri);
    text("focusFactoryUri", data.focusFactoryUri);
    text("ucMaxVideoRateAllowed", data.ucMaxVideoRateAllowed);
    text("ucPC2PCAVEncryption", data.ucPC2PCAVEncryption);
    text("lisInternalUrl", data.lisInternalUrl);
    if (const XmlElement* e = zor::webapi::findChild(group, NotificationNs(), "enableBWPolicyCheck")) {
        data.enableBWPolicyCheck = zor::base::equalIgnoreCase(TextOf(e), "true");
    }
    const XmlElement* enabled = zor::webapi::findChild(group, NotificationNs(), "ucPortRangeEnabled");
    const XmlElement* min = zor::webapi::findChild(group, NotificationNs(), "ucMinMediaPort");
    const XmlElement* max = zor::webapi::findChild(group, NotificationNs(), "ucMaxMediaPort");
    if (enabled == nullptr || min == nullptr || max == nullptr) {
        return;
    }
    // Digits only: a sign, a space or trailing text makes the range unusable.
    const auto first = zor::base::ReadDecimal<std::uint32_t>(TextOf(min));
    const auto last = zor::base::ReadDecimal<std::uint32_t>(TextOf(max));
    if (first && last && *first != 0 && *first < *last && *last <= 65535) {
        data.ucPortRangeEnabled = zor::base::equalIgnoreCase(TextOf(enabled), "true");
        data.ucMinMediaPort = *first;
        data.ucMaxMediaPort = *last;
    } else {
        data.ucPortRangeEnabled = false;
        data.ucMinMediaPort = 1024;
        data.ucMaxMediaPort = 65535;
    }
}

}  // namespace

std::string MakeProvisioningRequest(const std::string& subnet) {
    auto document = std::make_shared<zor::webapi::XmlDocument>();
    const XmlNamespace ns("", kProvisioningRequestNamespace);
    XmlElement* root = zor::webapi::createRootElement(document, ns, "provisioningGroupList");
    root->add(document->createAttribute("subnet", subnet));
    for (const char* name : {"locationPolicy", "meetingPolicy", "ServerConfiguration"}) {
        XmlElement* group = zor::webapi::createChildNode(document, ns, root, "provisioningGroup");
        group->add(document->createAttribute("name", name));
    }
    zor::webapi::XmlStringWriter writer;
    writer.m_omitDeclaration = true;
    writer.m_utf8 = true;
    writer.write(document);
    return writer.m_string;
}

std::string SubnetText(const zor::net::inet_address& local, const zor::net::inet_address& mask) {
    if (!local.is_v4() || !mask.is_v4()) {
        return {};
    }
    const std::uint32_t network =
        local.ipv4_address().sin_addr.s_addr & mask.ipv4_address().sin_addr.s_addr;
    return zor::net::inet_address::net_addr_to_ipv4(network, 0).to_address_string();
}

ProvisioningReadResult ReadProvisioningDocument(const std::string& text, ProvisioningData& data) {
    ProvisioningReadResult result;
    zor::webapi::XmlParser parser;
    const XmlElement* root = ReadRootElement(parser, text, "provisionGroupList", result);
    if (root == nullptr) {
        return result;
    }
    data = ProvisioningData();
    for (const XmlElement* group =
             zor::webapi::findNext(root, nullptr, NotificationNs(), "provisionGroup", false);
         group != nullptr;
         group = zor::webapi::findNext(root, group, NotificationNs(), "provisionGroup", false)) {
        const std::string* name = NameOf(group);
        if (name == nullptr) {
            continue;
        }
        if (*name == "locationPolicy") {
            const XmlElement* list =
                zor::webapi::findChild(group, NotificationNs(), "propertyEntryList");
            if (list == nullptr) {
                result.kind = ProvisioningReadResult::MissingPropertyEntryList;
                return result;
            }
            ForEachChild(list, "property", [&](const XmlElement* property) {
                if (const std::string* key = NameOf(property)) {
                    ReadLocationProperty(*key, TextOf(property), data);
                }
            });
        } else if (*name == "ServerConfiguration") {
            ReadServerConfiguration(group, data);
        } else if (*name == "meetingPolicy") {
            const XmlElement* instance = zor::webapi::findChild(group, NotificationNs(), "instance");
            if (instance == nullptr) {
                result.kind = ProvisioningReadResult::MissingInstance;
                return result;
            }
            ForEachChild(instance, "property", [&](const XmlElement* property) {
                if (const std::string* key = NameOf(property)) {
                    ReadMeetingProperty(*key, TextOf(property), data);
                }
            });
        }
    }
    return result;
}

}  // namespace zor::msproto
