#pragma once

#include <memory>
#include <string>

namespace zor::webapi {
class XmlNode;
}

namespace xmlbeansxx::detail {

// The XML text of a document whose root is `root` (none for null), written
// with the writer's defaults except that bytes from 0x80 up stay as they are.
std::string WriteDocument(const std::shared_ptr<zor::webapi::XmlNode>& root);

}  // namespace xmlbeansxx::detail
