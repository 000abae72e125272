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
class SdpIntValue;
class SdpDirection;
class SdpRtpHeaderExtMap;
class SdpMediaIdentifier;
class SdpMsidSemantic;
class SdpSpecificSourceGroup;
class SdpIceUserFragment;
class SdpIcePassword;
class SdpRtcpPort;
class SdpRtcpMultiplexing;
class SdpCryptoAttribute;
class SdpFingerprint;
class SdpSetup;
class SdpMediaChannel;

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
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpIntValue>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpDirection>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpRtpHeaderExtMap>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpMediaIdentifier>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpMsidSemantic>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpSpecificSourceGroup>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpIceUserFragment>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpIcePassword>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpRtcpPort>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpRtcpMultiplexing>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpCryptoAttribute>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpFingerprint>(SdpScanner& scanner);
template <>
std::shared_ptr<SdpAttribute> ScanShared<SdpSetup>(SdpScanner& scanner);

// As SdpAttribute::Match, shared.
std::shared_ptr<SdpAttribute> MatchShared(SdpScanner& scanner);

// As SdpMediaChannel::Match, shared.
std::shared_ptr<SdpMediaChannel> MatchMediaShared(SdpScanner& scanner);

// The first attribute of kind T in a session's or a description's list
// that `fits`, or null.
template <class T, class List, class Predicate>
T* FindFirstAttribute(const List& attributes, Predicate&& fits) {
    for (const auto& attribute : attributes) {
        if (attribute->GetType() == T::kType) {
            T* typed = static_cast<T*>(attribute.get());
            if (fits(*typed)) {
                return typed;
            }
        }
    }
    return nullptr;
}

template <class T, class List>
T* FindFirstAttribute(const List& attributes) {
    return FindFirstAttribute<T>(attributes, [](const T&) { return true; });
}

}  // namespace detail
}  // namespace zor::sip
