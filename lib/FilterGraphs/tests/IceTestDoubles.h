/*
 * Lets ICE and relay code run against objects whose input a test sets and whose results it can
 * read. The stream offers the candidates put into it. The handlers pass each recorded outcome
 * through one locked step that also wakes waiting threads, so a test thread can block in WaitFor
 * until a dispatcher has delivered what it expects. The relay accepts all data, sends none, and
 * counts the calls in atomics that can be read without that lock.
 */
#pragma once

// Doubles for the tests of the RTP graphs' ICE, gathering and DTLS work: a
// stream with its rtcp-mux flag and host candidates, and ICE handlers that
// record what they are told, with bounded waits for outcomes that arrive
// from the network.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/medialib/turn/Allocation.h"
#include "zor/net/IOChannelDispatcher.h"

namespace FilterGraphs::test {
namespace {

class IceTestStream : public endpoint::Stream {
public:
    explicit IceTestStream(zor::medialib::MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO,
                           bool muxed = true)
        : Stream(kind, 0, NULL_CODEC_SETTINGS, endpoint::StreamTransportChannels::nothing(),
                 KDMM_ALL, "RTP/AVP") {
        // The flag is fixed at construction; pass false for a stream that needs separate RTP and
        // RTCP components.
        SetRtcpMuxInUse(muxed);
    }
    int GetMediaType() const override { return 0; }
    void make_payload_list() override {}
    void QueryIceHostCandidates(zor::fwt::IceCandidateQueryHandler& handler) override {
        // Candidates are offered in list order, and an empty list offers none. The list has no
        // lock, so fill it before a query can run.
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
        // Taken inside the callback itself, as the thread can't be found out afterwards.
        bool onOwnDispatcher;
    };

    void OnCandidateQuerySucceeded(
        std::vector<zor::fwt::IceCandidate>& found,
        std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse> response) override {
        Record([&] {
            // Counts successes and failures alike, so a test can wait for `queries` to rise and
            // then look at `queryResult` to see which it was.
            ++queries;
            queryResult = zor::fwt::ICE_SUCCEEDED;
            candidates = found;
            bandwidthResponse = std::move(response);
            queryOnOwnDispatcher = GetDispatcher().IsOwnThread();
        });
    }
    void OnCandidateQueryFailed(zor::fwt::ICEError error) override {
        // Only the count and the error change; candidates from an earlier success stay as they
        // were.
        Record([&] {
            ++queries;
            queryResult = error;
        });
    }
    // The pair is copied, so later changes to the original don't show in the record.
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
        // The condition is tested before the first sleep, so an outcome that came earlier is not
        // missed; false means that the limit passed. `done` must not lock `mutex` itself, as a
        // std::mutex can't be taken twice by one thread.
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, done);
    }

    // Guards the fields below. Outside WaitFor, a test has to hold it to read them while callbacks
    // may still arrive.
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
    // Runs the change at once, before returning, so the callers' lambdas can capture their
    // arguments by reference and move from them.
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
    // SyncCall waits for the result, so the parameters captured by reference are still alive when
    // the lambda moves them.
    return dispatcher.SyncCall([&] {
        return std::make_shared<RecordingIceOwner>(std::move(channel), std::move(stream),
                                                   controlling, tieBreaker);
    });
}

// A relay allocation that records on which thread media reaches it (a
// real one is bound to its dispatcher).
class ThreadRecordingRelay : public zor::medialib::turn::Allocation {
public:
    ThreadRecordingRelay(zor::medialib::turn::AllocationOwner* owner,
                         zor::net::IOChannelDispatcher& dispatcher,
                         const zor::net::inet_address& relayed, bool tcp)
        : Allocation(owner), m_dispatcher(dispatcher), m_tcp(tcp) {
        // The result is filled in right here, with the one address as relayed, related and base,
        // so the relay looks allocated from the start without any server.
        setRelayedAddress(relayed);
        zor::fwt::FWT_Addresses result;
        result.relayed = relayed;
        result.related = relayed;
        result.base = relayed;
        result.transport = tcp ? 3 : 1;
        setFirstResult(result);
    }

    void loadKnowledge(const zor::base::SettingsIO&) override {}
    void onCommand(TURN_Command::Code) override {}
    void localBwCommit(bool) override {}
    void setBandwidth(const zor::fwt::MsBWMReservationAmount&) override {}
    void onSetBandwidth(const zor::fwt::MsBWMReservationAmount&) override {}
    void setPermissions(const std::set<zor::net::inet_address>&) override {}
    void setDestination(const zor::net::inet_address&, bool) override {}
    zor::medialib::Error sendTURNData(void*, std::size_t,
                                      const zor::net::ConnectionDesc&) override {
        // A wrong thread is counted, not refused. This happens before `sent` goes up, so a test
        // that has seen `sent` reach n also sees the wrong-thread calls among those n.
        if (!m_dispatcher.IsOwnThread()) {
            offDispatcher.fetch_add(1);
        }
        sent.fetch_add(1);
        return zor::medialib::Error::Success;
    }
    zor::medialib::Error OnData(void*, std::size_t, const zor::medialib::packet_ext_info&,
                                const zor::net::ConnectionDesc&) override {
        return zor::medialib::Error::Success;
    }
    void onTcpFailed(zor::medialib::turn::TCP*) override {}
    void onTcpConnected(zor::medialib::turn::TCP*) override {}
    void onTcpHangup(zor::medialib::turn::TCP*) override {}
    bool isTCP() const override { return m_tcp; }
    bool gotMessage(zor::fwt::STUN_Message&, zor::fwt::STUN_ErrorCode,
                    const zor::net::inet_address&, const zor::net::inet_address&) override {
        return true;
    }
    zor::medialib::Error userDataOut(void*, std::size_t,
                                     const zor::net::inet_address&) const override {
        return zor::medialib::Error::Success;
    }
    bool IsOperative() const override { return true; }
    bool isAllocated() const override { return true; }
    void terminate() override {}
    // Clears the caller's pointer. If that was the last owner, this object is destroyed here, so
    // nothing that touches its members may follow.
    void terminate_blocking(std::shared_ptr<Allocation>& holder) override { holder.reset(); }
    void onSocketClosed() override {}

    // Atomic because media may arrive on one thread while the test reads the counts on another.
    std::atomic<int> sent{0};
    std::atomic<int> offDispatcher{0};

private:
    // Held by reference, so the dispatcher has to outlive the relay.
    zor::net::IOChannelDispatcher& m_dispatcher;
    const bool m_tcp;
};

}  // namespace
}  // namespace FilterGraphs::test
