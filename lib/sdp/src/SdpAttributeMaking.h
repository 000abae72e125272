#pragma once

// How a reader makes its attribute: a plain `new` for SdpAttribute::Match
// and the kinds' Scan, or one allocation for object and count together for
// the attribute lists of a session and its media descriptions.

#include <memory>
#include <utility>

namespace zor::sip {

class SdpAttribute;
class SdpScanner;
class SdpRtpMapEntry;
class SdpFormatParameters;
class SdpSpecificSource;
class SdpRtcpFeedbackCapability;
class SdpIceCandidate;

namespace detail {

struct MakeRaw {
    template <class T>
    using Ptr = T*;
    template <class T, class... Args>
    static T* Make(Args&&... args) {
        return new T(std::forward<Args>(args)...);
    }
};

struct MakeShared {
    template <class T>
    using Ptr = std::shared_ptr<T>;
    template <class T, class... Args>
    static std::shared_ptr<T> Make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
};

// The kind's Scan, shared; kinds read often have their own, made whole.
template <class T>
std::shared_ptr<SdpAttribute> ScanShared(SdpScanner& scanner) {
    return std::shared_ptr<SdpAttribute>(T::Scan(scanner));
}

template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpRtpMapEntry>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpFormatParameters>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpSpecificSource>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpIceCandidate>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpRtcpFeedbackCapability>(SdpScanner& scanner);

// As SdpAttribute::Match, shared.
std::shared_ptr<SdpAttribute> MatchShared(SdpScanner& scanner);

}  // namespace detail
}  // namespace zor::sip
