#include "calllog/CopyPool.h"

#include <string>

namespace calllog {

namespace {

using EndpointObject::CallInfo;
using EndpointObject::RTPInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::SignalingInfo;

// Gives `text` room for twice the length of `like`, every byte of it
// written so that no page of it is first touched by the filling thread. A
// text short enough for the string itself needs none.
void Room(std::string& text, const std::string& like) {
    text.reserve(2 * like.size());
    text.resize(text.capacity());
    text.clear();
}

// A record of the model's stream slots with room for texts like its own;
// built afresh rather than copied, so each text is allocated once.
std::shared_ptr<CallInfo> Blank(const CallInfo& model) {
    auto blank = std::make_shared<CallInfo>();
    for (std::string CallInfo::*text :
         {&CallInfo::callId, &CallInfo::previousCallId, &CallInfo::localUrl,
          &CallInfo::localDisplayName, &CallInfo::localAddress, &CallInfo::remoteUrl,
          &CallInfo::remoteDisplayName, &CallInfo::remoteAddress, &CallInfo::remoteContact,
          &CallInfo::sipConnection, &CallInfo::metaData}) {
        Room((*blank).*text, model.*text);
    }
    if (model.signalingInfo) {
        for (std::string SignalingInfo::*text :
             {&SignalingInfo::inviteResponseMessage, &SignalingInfo::warningMessage,
              &SignalingInfo::warningHost, &SignalingInfo::sipRoute, &SignalingInfo::sipVias,
              &SignalingInfo::remoteSipServer, &SignalingInfo::remoteSipUserAgent}) {
            Room((*blank->signalingInfo).*text, (*model.signalingInfo).*text);
        }
    }
    if (model.rtpInfo) {
        for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
            const auto kind = static_cast<zor::medialib::MediaStreamType>(type);
            const RTPInfo::row_type& records = model.rtpInfo->row(kind);
            // Last index first: the row grows once.
            for (std::size_t i = records.size(); i-- > 0;) {
                std::shared_ptr<RTPStreamInfo> stream;
                if (records[i]) {
                    stream = std::make_shared<RTPStreamInfo>(kind, static_cast<int>(i));
                    Room(stream->remoteIP, records[i]->remoteIP);
                }
                blank->rtpInfo->SetItem(kind, static_cast<int>(i), std::move(stream));
            }
        }
    }
    return blank;
}

}  // namespace

CopyPool::CopyPool(std::size_t capacity) : m_capacity(capacity) {
    m_blanks.reserve(capacity);
}

std::shared_ptr<CallInfo> CopyPool::Copy(const CallInfo& record) {
    std::shared_ptr<CallInfo> blank;
    {
        // Refill holds the lock only to move records in; a caller finding it
        // held copies the usual way rather than wait.
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (lock.owns_lock() && !m_blanks.empty()) {
            blank = std::move(m_blanks.back());
            m_blanks.pop_back();
        }
    }
    if (!blank) {
        return record.Clone();
    }
    record.CopyTo(*blank);
    return blank;
}

void CopyPool::Refill(const CallInfo& model) {
    std::size_t missing = 0;
    {
        std::lock_guard lock(m_mutex);
        missing = m_capacity - m_blanks.size();
    }
    if (missing == 0) {
        return;
    }
    std::vector<std::shared_ptr<CallInfo>> made;
    made.reserve(missing);
    for (std::size_t i = 0; i < missing; ++i) {
        made.push_back(Blank(model));
    }
    std::lock_guard lock(m_mutex);
    for (auto& blank : made) {
        if (m_blanks.size() == m_capacity) {
            break;
        }
        m_blanks.push_back(std::move(blank));
    }
}

std::size_t CopyPool::Size() const {
    std::lock_guard lock(m_mutex);
    return m_blanks.size();
}

}  // namespace calllog
