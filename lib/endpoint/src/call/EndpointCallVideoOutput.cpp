// Where the call's incoming main video is shown: the view or target goes to
// the call's video window holder, which applies it to the media.

#include <utility>

#include "endpoint/EndpointCall.h"
#include "zor/log/Category.h"

void EndpointCall::SetVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView> handle) {
    if (m_videoWindowHolder == nullptr) {
        m_category.Warn("%s: no video window holder", "SetVideoWindowHandle");
        return;
    }
    m_videoWindowHolder->set_video_target(VideoTarget(std::move(handle)),
                                          endpoint::VideoWindowHolder::main_video);
}

std::shared_ptr<zor::medialib::VideoView> EndpointCall::GetVideoWindowHandle() const {
    if (m_videoWindowHolder == nullptr) {
        return nullptr;
    }
    return m_videoWindowHolder->get_video_target(endpoint::VideoWindowHolder::main_video).handle;
}

bool EndpointCall::SetVideoTarget(const VideoTarget& target) {
    m_category.Debug("%s: call [%s], target kind %s", "SetVideoTarget", callId.c_str(),
                     ToString(target.type));
    if (m_videoWindowHolder == nullptr) {
        m_category.Warn("%s: no video window holder", "SetVideoTarget");
        return false;
    }
    m_videoWindowHolder->set_video_target(target, endpoint::VideoWindowHolder::main_video);
    return true;
}
