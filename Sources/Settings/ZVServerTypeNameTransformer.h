#pragma once

#include <QString>

namespace orvo {

class ZVServerTypeNameTransformer {
public:
    // The display name of a server type: 0 standard, 1 Lync, else unknown.
    static QString serverTypeName(int serverType);
};

}  // namespace orvo
