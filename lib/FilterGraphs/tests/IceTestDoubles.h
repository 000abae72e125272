#pragma once

// Doubles for the tests of the RTP graphs' ICE, gathering and DTLS work: a
// stream with its rtcp-mux flag and host candidates, and ICE handlers that
// record what they are told, with bounded waits for outcomes that arrive
// from the network.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs::test {
namespace {

class IceTestStream : public endpoint::Stream {
public:
    explicit IceTestStream(zor::medialib::MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO,
                           bool muxed = true)
        : Stream(kind, 0, NULL_CODEC_SETTINGS, endpoint::StreamTransportChannels::nothing(),
                 KDMM_ALL, "RTP/AVP") {
        SetRtcpMuxInUse(muxed);
    }
    int GetMediaType() const override { return 0; }
    void make_payload_list() override {}
    void QueryIceHostCandidates(zor::fwt::IceCandidateQueryHandler& handler) override {
        for (const zor::fwt::IceCandidate& c : hosts) {
            handler.AddCandidate(c);
        }
    }
    std::vector<zor::fwt::IceCandidate> hosts;
};

// Every outcome arrives on the handlers' dispatcher; the waits are bounded.
class RecordingIceOwner : public zor::fwt::IceCandidateHandlers {
public:
    using IceCandidateHandlers::IceCandidateHandlers;

    struct ProbeOutcome {
        std::shared_ptr<zor::fwt::IceCandidatePair> pair;
        zor::fwt::ICEError result;
        zor::fwt::IceInetAddress mapped;
        bool onOwnDispatcher;
    };

    void OnCandidateQuerySucceeded(
        std::vector<zor::fwt::IceCandidate>& found,
        std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse> response) override {
        Record([&] {
            ++queries;
            queryResult = zor::fwt::ICE_SUCCEEDED;
            candidates = found;
            bandwidthResponse = std::move(response);
            queryOnOwnDispatcher = GetDispatcher().IsOwnThread();
        });
    }
    void OnCandidateQueryFailed(zor::fwt::ICEError error) override {
        Record([&] {
            ++queries;
            queryResult = error;
        });
    }
    void OnProbed(const zor::fwt::IceCandidatePair& probe) override {
        Record([&] { probed.push_back(probe); });
    }
    void OnProbeSucceded(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                         const zor::fwt::IceInetAddress& mapped) override {
        Record([&] {
            outcomes.push_back(
                {std::move(pair), zor::fwt::ICE_SUCCEEDED, mapped, GetDispatcher().IsOwnThread()});
        });
    }
    void OnProbeFailed(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                       zor::fwt::ICEError error) override {
        Record([&] {
            outcomes.push_back({std::move(pair), error, {}, GetDispatcher().IsOwnThread()});
        });
    }
    bool isApplicationSharing() const override { return false; }

    // True once `done` holds (checked under the lock), within `limit`.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, done);
    }

    std::mutex mutex;
    std::condition_variable cv;
    int queries = 0;
    zor::fwt::ICEError queryResult = zor::fwt::ICE_NOT_COMPLETED;
    bool queryOnOwnDispatcher = false;
    std::vector<zor::fwt::IceCandidate> candidates;
    std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse> bandwidthResponse;
    std::vector<zor::fwt::IceCandidatePair> probed;
    std::vector<ProbeOutcome> outcomes;

private:
    void Record(const std::function<void()>& change) {
        std::lock_guard lock(mutex);
        change();
        cv.notify_all();
    }
};

// Handlers are made on the dispatcher that receives their outcomes.
inline std::shared_ptr<RecordingIceOwner> MakeIceOwner(
    zor::net::IOChannelDispatcher& dispatcher, std::shared_ptr<endpoint::Stream> stream,
    std::weak_ptr<zor::fwt::IceMediaChannel> channel = {}, bool controlling = true,
    std::uint64_t tieBreaker = 1) {
    return dispatcher.SyncCall([&] {
        return std::make_shared<RecordingIceOwner>(std::move(channel), std::move(stream),
                                                   controlling, tieBreaker);
    });
}

}  // namespace
}  // namespace FilterGraphs::test
