#include "zor/mediadescription/VideoResolution.h"

#include <ostream>

namespace zor::mediadescription {

std::ostream& operator<<(std::ostream& out, const VideoResolution& resolution) {
    return out << resolution.width << "x" << resolution.height;
}

}  // namespace zor::mediadescription
