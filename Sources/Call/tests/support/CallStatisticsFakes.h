// A call's information record made from plain values, for the statistics'
// tests, fuzzer and bench: each getter answers the value set (zero or ""
// for what the statistics never read).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZVME/ZVMECallInfo.h"

namespace orvo::test {

// Current figures for one direction of a stream. The same type serves receiving and sending, and
// FakeCurrent answers these fields and a constant 0 for its other numbers.
struct FakeDirection {
    std::string codec;
    double frameRate = 0;
    double payloadDataRate = 0;
    double packetLossFraction = 0;
    double restoredPacketsFraction = 0;
    double jitter = 0;
};

// Running counts for one direction since the start of the stream, as opposed to the momentary
// figures in FakeDirection. FakeTotal hands them out and leaves bytes, late packets and dropped
// frames at 0.
struct FakeTotals {
    std::uint64_t packets = 0;
    std::uint64_t droppedPackets = 0;
    std::uint64_t lostPackets = 0;
    std::uint64_t frames = 0;
    std::uint64_t skippedFrames = 0;
};

// One media stream. The text in mediaType is the key that FakeRTPInfo::objectForKey compares, so
// it must be spelled exactly as the reader asks for it.
struct FakeStream {
    std::string mediaType;
    std::string remoteIP;
    std::int64_t remoteRTCPPort = 0;
    std::int64_t localRTCPPort = 0;
    FakeDirection receiving;
    FakeDirection sending;
    FakeTotals totalReceiving;
    FakeTotals totalSending;
};

// Everything a test can set about a call. Each field has a default, so a test fills in only the
// figures it is about, and the order of streams is the order that index lookups see.
struct FakeCallRecord {
    std::string localURL;
    std::int32_t receiveResolutionConstraint = 0;
    std::int32_t transmitResolutionConstraint = 0;
    std::int64_t videoPlaybackWidth = 0;
    std::int64_t videoPlaybackHeight = 0;
    std::int64_t videoTransmitWidth = 0;
    std::int64_t videoTransmitHeight = 0;
    std::int64_t presentationVideoPlaybackWidth = 0;
    std::int64_t presentationVideoPlaybackHeight = 0;
    std::int64_t presentationVideoTransmitWidth = 0;
    std::int64_t presentationVideoTransmitHeight = 0;
    std::vector<FakeStream> streams;
};

namespace detail {

// Shared answers for the base interface. The virtual base matters: a fake inherits both an
// interface and this class, and when the interface derives virtually from ZVMEObject too, both
// share one base object and these two overrides serve it.
class FakeObject : public virtual ZVMEObject {
public:
    std::string description() const override { return "fake"; }
    // Answers false for each pointer, even the object's own address, so identity can't be tested
    // through this method here.
    bool isImplementedBy(const void*) const override { return false; }
};

// Serves a copy of one FakeDirection through the engine's interface. FakeObject is a private base
// because a class inherits privately by default, so users reach the object through the interface
// alone.
class FakeCurrent final : public ZVMECallRTPCurrentInfo, FakeObject {
public:
    // Taken by value and moved: a caller passing a field of its own record pays for one copy, and
    // the record keeps its strings.
    explicit FakeCurrent(FakeDirection d) : d_(std::move(d)) {}
    std::string codec() const override { return d_.codec; }
    double wireDataRate() const override { return 0; }
    double payloadDataRate() const override { return d_.payloadDataRate; }
    double protectedPayloadDataRate() const override { return 0; }
    double packetRate() const override { return 0; }
    double frameRate() const override { return d_.frameRate; }
    double packetLossFraction() const override { return d_.packetLossFraction; }
    double restoredPacketsFraction() const override { return d_.restoredPacketsFraction; }
    double jitter() const override { return d_.jitter; }
    double jitterBufferDelay() const override { return 0; }

private:
    // Fixed at construction. Changing the record later doesn't alter an object already handed out.
    FakeDirection d_;
};

// Serves a copy of one FakeTotals in the same way as FakeCurrent serves a direction.
class FakeTotal final : public ZVMECallRTPTotalInfo, FakeObject {
public:
    // Copied without a move, since the struct holds only integers and moving would gain nothing.
    explicit FakeTotal(FakeTotals t) : t_(t) {}
    // Empty even when the matching FakeDirection names a codec, so a reader has to take the codec
    // from the current figures.
    std::string codec() const override { return {}; }
    double duration() const override { return 0; }
    std::uint64_t wireBytes() const override { return 0; }
    std::uint64_t payloadBytes() const override { return 0; }
    std::uint64_t packets() const override { return t_.packets; }
    std::uint64_t frames() const override { return t_.frames; }
    std::uint64_t lostPackets() const override { return t_.lostPackets; }
    std::uint64_t latePackets() const override { return 0; }
    std::uint64_t restoredPackets() const override { return 0; }
    std::uint64_t droppedPackets() const override { return t_.droppedPackets; }
    // Constant 0, unlike skippedFrames and droppedPackets, which come from the record. Setting
    // either of those doesn't show up here.
    std::uint64_t droppedFrames() const override { return 0; }
    std::uint64_t skippedFrames() const override { return t_.skippedFrames; }
    double averageJitter() const override { return 0; }

private:
    FakeTotals t_;
};

// Serves one stream and builds its four parts on request. Two calls of the same getter give equal
// values in different objects, so pointers from separate calls must not be compared.
class FakeStreamInfo final : public ZVMECallRTPStreamInfo, FakeObject {
public:
    explicit FakeStreamInfo(FakeStream s) : s_(std::move(s)) {}
    std::string mediaType() const override { return s_.mediaType; }
    // Stays 0 even when localRTCPPort is set, so the RTP and RTCP ports of a fake stream don't
    // form a pair. The remote ports behave the same way.
    std::int64_t localRTPPort() const override { return 0; }
    std::int64_t localRTCPPort() const override { return s_.localRTCPPort; }
    std::string remoteIP() const override { return s_.remoteIP; }
    std::int64_t remoteRTPPort() const override { return 0; }
    std::int64_t remoteRTCPPort() const override { return s_.remoteRTCPPort; }
    std::int64_t sendingMediaTOS() const override { return 0; }
    std::int64_t sendingControlTOS() const override { return 0; }
    // The new object holds its own copy of the direction, so it stays valid after this stream
    // object is gone.
    std::shared_ptr<ZVMECallRTPCurrentInfo> currentSending() const override {
        return std::make_shared<FakeCurrent>(s_.sending);
    }
    std::shared_ptr<ZVMECallRTPCurrentInfo> currentReceiving() const override {
        return std::make_shared<FakeCurrent>(s_.receiving);
    }
    std::shared_ptr<ZVMECallRTPTotalInfo> totalSending() const override {
        return std::make_shared<FakeTotal>(s_.totalSending);
    }
    std::shared_ptr<ZVMECallRTPTotalInfo> totalReceiving() const override {
        return std::make_shared<FakeTotal>(s_.totalReceiving);
    }

private:
    // A full copy of the stream, strings included, which lets the object outlive the FakeRTPInfo
    // that made it.
    FakeStream s_;
};

// The stream collection of a call, frozen at the moment FakeCallInfo::RTPInfo built it. Lookups by
// key and by index wrap a copy of the found stream in a new FakeStreamInfo.
class FakeRTPInfo final : public ZVMECallRTPInfo, FakeObject {
public:
    explicit FakeRTPInfo(std::vector<FakeStream> streams) : streams_(std::move(streams)) {}
    // Counts entries, not distinct media types. With two "video" streams and one "audio" it
    // answers 3, though objectForKey can reach only two of them.
    std::uint64_t count() const override { return streams_.size(); }
    // Walks the streams in order and returns the first whose media type equals the key. A missing
    // key, an unknown key and an empty collection all give null.
    std::shared_ptr<ZVMECallRTPStreamInfo> objectForKey(const std::optional<std::string>& key,
                                                        ZVMEErrorPtr* error) const override {
        // The error pointer is optional, hence the test. Clearing it stops a caller from reading a
        // leftover error, and it also means that a failed lookup is told by the null result alone.
        if (error) {
            *error = nullptr;
        }
        for (const FakeStream& s : streams_) {
            // The key is tested before it is read, because dereferencing an empty optional is
            // undefined. The comparison is case-sensitive, and a later stream of the same type is
            // never reached.
            if (key && s.mediaType == *key) {
                return std::make_shared<FakeStreamInfo>(s);
            }
        }
        return nullptr;
    }
    // Covers streams that objectForKey can't reach because an earlier one has the same media type.
    std::shared_ptr<ZVMECallRTPStreamInfo> objectAtIndex(std::uint64_t index,
                                                         ZVMEErrorPtr* error) const override {
        if (error) {
            *error = nullptr;
        }
        // The bounds test comes first, so an index past the end gives null instead of reading
        // outside the vector. With two streams, index 1 gives the second and index 2 gives null;
        // with none, 0 < 0 is false and index 0 gives null as well.
        return index < streams_.size() ? std::make_shared<FakeStreamInfo>(streams_[index])
                                       : nullptr;
    }
    // Returns new objects in the record's order, so position i here matches objectAtIndex(i). An
    // empty record gives an empty vector.
    std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>> allObjects() const override {
        std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>> all;
        for (const FakeStream& s : streams_) {
            all.push_back(std::make_shared<FakeStreamInfo>(s));
        }
        return all;
    }
    std::int64_t callQuality() const override { return 0; }

private:
    // Own copy of the streams, so count and the lookups agree with each other for the life of this
    // object.
    std::vector<FakeStream> streams_;
};

// Defines a const getter that answers the empty value of its type: 0, false, "", an empty optional
// or a null shared_ptr. Because of override, a name or type that doesn't match the interface fails
// to compile. A type with a comma outside parentheses can't be passed, since the preprocessor
// would split it into two arguments.
#define ORVO_FAKE_ZERO(type, name) \
    type name() const override {   \
        return {};                 \
    }

// Video sizes and resolution constraints come from the record; devices, rates, audio figures and
// aspect ratios are empty.
class FakeMediaInfo final : public ZVMECallMediaInfo, FakeObject {
public:
    // Copies the whole record, streams included, so that the answers don't depend on the
    // FakeCallInfo staying alive or unchanged.
    explicit FakeMediaInfo(const FakeCallRecord& r) : r_(r) {}
    ORVO_FAKE_ZERO(std::string, audioCaptureDevice)
    ORVO_FAKE_ZERO(std::int64_t, audioTransmitSamplingRate)
    ORVO_FAKE_ZERO(std::string, audioPlaybackDevice)
    ORVO_FAKE_ZERO(std::int64_t, audioReceiveSamplingRate)
    ORVO_FAKE_ZERO(std::int32_t, audioReceptionStatus)
    ORVO_FAKE_ZERO(double, micAudioLevel)
    ORVO_FAKE_ZERO(double, echoAttenuation)
    ORVO_FAKE_ZERO(double, residualEcho)
    ORVO_FAKE_ZERO(double, echoCoupling)
    ORVO_FAKE_ZERO(std::int64_t, AECResets)
    ORVO_FAKE_ZERO(std::string, videoCaptureDevice)
    ORVO_FAKE_ZERO(std::int32_t, videoCaptureDeviceStatus)
    ORVO_FAKE_ZERO(std::string, videoCaptureFormat)
    ORVO_FAKE_ZERO(std::int64_t, videoCaptureWidth)
    ORVO_FAKE_ZERO(std::int64_t, videoCaptureHeight)
    ORVO_FAKE_ZERO(std::int64_t, videoCapturePictureAspectRatioNum)
    ORVO_FAKE_ZERO(std::int64_t, videoCapturePictureAspectRatioDenom)
    ORVO_FAKE_ZERO(double, videoCaptureNominalRate)
    ORVO_FAKE_ZERO(double, videoCaptureCurrentRate)
    ORVO_FAKE_ZERO(double, videoCaptureAverageRate)
    ORVO_FAKE_ZERO(std::string, videoPlaybackMethod)
    std::int64_t videoPlaybackWidth() const override { return r_.videoPlaybackWidth; }
    // Width and height are independent fields. Nothing derives one from the other, so a test that
    // sets only the width leaves a height of 0.
    std::int64_t videoPlaybackHeight() const override { return r_.videoPlaybackHeight; }
    // Aspect ratios are 0 over 0 whatever the sizes are, so a reader must not divide by the
    // denominator unchecked.
    ORVO_FAKE_ZERO(std::int64_t, videoPlaybackPictureAspectRatioNum)
    ORVO_FAKE_ZERO(std::int64_t, videoPlaybackPictureAspectRatioDenom)
    ORVO_FAKE_ZERO(double, videoPlaybackCurrentRate)
    ORVO_FAKE_ZERO(double, videoPlaybackAverageRate)
    std::int64_t videoTransmitWidth() const override { return r_.videoTransmitWidth; }
    std::int64_t videoTransmitHeight() const override { return r_.videoTransmitHeight; }
    // The constraint is handed out as set. It isn't checked against videoTransmitWidth or
    // videoTransmitHeight, so a test may combine values freely.
    std::int32_t transmitResolutionConstraint() const override {
        return r_.transmitResolutionConstraint;
    }
    std::int32_t receiveResolutionConstraint() const override {
        return r_.receiveResolutionConstraint;
    }
    ORVO_FAKE_ZERO(std::int32_t, videoReceptionStatus)
    ORVO_FAKE_ZERO(std::string, presentationVideoCaptureDevice)
    ORVO_FAKE_ZERO(std::int32_t, presentationVideoCaptureDeviceStatus)
    ORVO_FAKE_ZERO(std::int64_t, presentationVideoCaptureWidth)
    ORVO_FAKE_ZERO(std::int64_t, presentationVideoCaptureHeight)
    ORVO_FAKE_ZERO(std::int64_t, presentationVideoCapturePictureAspectRatioNum)
    ORVO_FAKE_ZERO(std::int64_t, presentationVideoCapturePictureAspectRatioDenom)
    ORVO_FAKE_ZERO(double, presentationVideoCaptureNominalRate)
    ORVO_FAKE_ZERO(double, presentationVideoCaptureCurrentRate)
    ORVO_FAKE_ZERO(double, presentationVideoCaptureAverageRate)
    ORVO_FAKE_ZERO(std::string, presentationVideoPlaybackMethod)
    std::int64_t presentationVideoPlaybackWidth() const override {
        return r_.presentationVideoPlaybackWidth;
    }
    std::int64_t presentationVideoPlaybackHeight() const override {
        return r_.presentationVideoPlaybackHeight;
    }
    ORVO_FAKE_ZERO(std::int64_t, presentationVideoPlaybackPictureAspectRatioNum)
    ORVO_FAKE_ZERO(std::int64_t, presentationVideoPlaybackPictureAspectRatioDenom)
    ORVO_FAKE_ZERO(double, presentationVideoPlaybackCurrentRate)
    ORVO_FAKE_ZERO(double, presentationVideoPlaybackAverageRate)
    std::int64_t presentationVideoTransmitWidth() const override {
        return r_.presentationVideoTransmitWidth;
    }
    std::int64_t presentationVideoTransmitHeight() const override {
        return r_.presentationVideoTransmitHeight;
    }
    // The record has no fields for these two, so the presentation's constraints are 0 even when
    // the main video's are set.
    ORVO_FAKE_ZERO(std::int32_t, presentationTransmitResolutionConstraint)
    ORVO_FAKE_ZERO(std::int32_t, presentationReceiveResolutionConstraint)

private:
    FakeCallRecord r_;
};

}  // namespace detail

// Each part read afresh from the record, as the engine's record does.
class FakeCallInfo final : public ZVMECallInfo, detail::FakeObject {
public:
    // Takes over the record. A caller that passes a named record keeps its own copy, and later
    // changes have to go through record().
    explicit FakeCallInfo(FakeCallRecord record) : r_(std::move(record)) {}
    // Gives tests write access between two readings. An RTPInfo taken while there are no streams
    // keeps a count of 0 after one is added here, while the next RTPInfo() counts 1. The reference
    // is valid only as long as this object lives.
    FakeCallRecord& record() { return r_; }

    ORVO_FAKE_ZERO(std::string, callID)
    ORVO_FAKE_ZERO(std::int32_t, type)
    ORVO_FAKE_ZERO(std::string, remoteDisplayName)
    ORVO_FAKE_ZERO(std::string, remoteURL)
    ORVO_FAKE_ZERO(std::string, remoteContact)
    ORVO_FAKE_ZERO(std::string, localDisplayName)
    std::string localURL() const override { return r_.localURL; }
    // The three times are empty optionals, not a zero date, so a reader must check that a value is
    // present.
    ORVO_FAKE_ZERO(std::optional<std::chrono::sys_seconds>, startTime)
    ORVO_FAKE_ZERO(std::optional<std::chrono::sys_seconds>, acceptTime)
    ORVO_FAKE_ZERO(std::optional<std::chrono::sys_seconds>, endTime)
    ORVO_FAKE_ZERO(std::int32_t, endReasonCode)
    ORVO_FAKE_ZERO(std::shared_ptr<ZVMECallSignalingInfo>, signalingInfo)
    std::shared_ptr<ZVMECallRTPInfo> RTPInfo() const override {
        return std::make_shared<detail::FakeRTPInfo>(r_.streams);
    }
    // Copies the record as it is now. Changes made between this call and RTPInfo() show in
    // whichever is called later.
    std::shared_ptr<ZVMECallMediaInfo> mediaInfo() const override {
        return std::make_shared<detail::FakeMediaInfo>(r_);
    }
    ORVO_FAKE_ZERO(std::string, previousCallID)
    ORVO_FAKE_ZERO(bool, remoteSupportsTransfer)
    ORVO_FAKE_ZERO(bool, secured)
    ORVO_FAKE_ZERO(bool, synchronizationPending)
    void setSynchronizationPending(bool) override {}
    // The setter below discards its value, so this stays empty after a set.
    ORVO_FAKE_ZERO(std::string, metaData)
    void setMetaData(const std::optional<std::string>&) override {}
    // Answers no error and deletes nothing; the record can still be read afterwards.
    ZVMEErrorPtr deleteFromCallLog() override { return nullptr; }

private:
    // The one copy that record() changes. The part objects hold copies taken from it.
    FakeCallRecord r_;
};

#undef ORVO_FAKE_ZERO

}  // namespace orvo::test
