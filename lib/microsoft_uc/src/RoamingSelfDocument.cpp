#include "zor/msproto/RoamingSelfDocument.h"

#include <memory>

#include "XmlDocumentRoot.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlParser.h"
#include "zor/webapi/XmlWriter.h"

namespace zor::msproto {
namespace {

using zor::webapi::XmlElement;
using zor::webapi::XmlNamespace;

const XmlNamespace& CategoriesNs() {
    static const XmlNamespace ns("", kRoamingCategoriesNamespace);
    return ns;
}

template <class F>
void ForEachChild(const XmlElement* parent, const char* localName, F&& visit) {
    for (const XmlElement* child =
             zor::webapi::findNext(parent, nullptr, CategoriesNs(), localName, false);
         child != nullptr;
         child = zor::webapi::findNext(parent, child, CategoriesNs(), localName, false)) {
        if (!visit(child)) {
            return;
        }
    }
}

}  // namespace

std::string MakeRoamingSelfRequest() {
    auto document = std::make_shared<zor::webapi::XmlDocument>();
    const XmlNamespace ns("", kRoamingSelfNamespace);
    XmlElement* root = zor::webapi::createRootElement(document, ns, "roamingList");
    XmlElement* roaming = zor::webapi::createChildNode(document, ns, root, "roaming");
    roaming->add(document->createAttribute("type", "categories"));
    zor::webapi::XmlStringWriter writer;
    writer.m_omitDeclaration = true;
    writer.m_utf8 = true;
    writer.write(document);
    return writer.m_string;
}

RoamingSelfReadResult ReadRoamingSelfDocument(const std::string& text, RoamingSelfValues& values) {
    RoamingSelfReadResult result;
    values = RoamingSelfValues();
    zor::webapi::XmlParser parser;
    const XmlElement* root = ReadRootElement(parser, text, "roamingData", result);
    if (root == nullptr) {
        return result;
    }
    ForEachChild(root, "categories", [&](const XmlElement* categories) {
        ForEachChild(categories, "category", [&](const XmlElement* category) {
            const auto* name =
                category->getAttribute(false, XmlNamespace::m_nullNamespace, "name");
            if (name == nullptr || name->m_value != "userProperties") {
                return true;
            }
            const XmlElement* properties =
                zor::webapi::findChild(category, CategoriesNs(), "userProperties");
            if (properties == nullptr) {
                return true;
            }
            if (const XmlElement* mode =
                    zor::webapi::findChild(properties, CategoriesNs(), "telephonyMode")) {
                values.telephonyMode = zor::webapi::getText(mode, true);
            }
            if (const XmlElement* lines = zor::webapi::findChild(properties, CategoriesNs(), "lines")) {
                if (const XmlElement* line = zor::webapi::findChild(lines, CategoriesNs(), "line")) {
                    values.lineUri = zor::webapi::getText(line, true);
                }
            }
            result.foundUserProperties = true;
            return false;  // on with the next categories element
        });
        return true;
    });
    return result;
}

}  // namespace zor::msproto
