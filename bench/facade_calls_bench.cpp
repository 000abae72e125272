// The calls facade from an application thread, in one run:
// - statistics refresh: a test call's callInfo, its mediaInfo's 52 getters
//   and, for each of its three streams (audio, video, secondary video), 30
//   getters (the stream's 8 values, currentReceiving and its 10 figures,
//   totalReceiving and 10 of its figures), next to the same fields copied in
//   one SyncCall block on "DefDisp"; p50 and p99 per refresh;
// - 500 participants enumerated from one snapshot (allObjects) next to one
//   dispatch per element (count, then objectAtIndex in a loop), each
//   element checked against its engine participant without a dispatch;
// - a burst of 500 OnParticipantCreated raised in one block on "DefDisp"
//   until the handler saw all of them on the ZVMEMainQueue the application
//   thread runs; allocations per event.
// The targets are checked in the lines after the table.

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CountingNew.h"
#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMEParticipantsImpl.h"
#include "ParticipantFakes.h"
#include "RatioReporter.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "ZVME/ZVMECallInfo.h"
#include "ZVME/ZVMECallMediaInfo.h"
#include "ZVME/ZVMECallRTPInfo.h"
#include "ZVME/ZVMEMainQueue.h"
#include "ZVME/ZVMEParticipant.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointObject.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using EndpointObject::RTPStreamInfo;
using zor::net::IOChannelDispatcher;

// The fixture adds this many engine participants, and the same number serves as the expected
// matches per enumeration and the events per burst. The targets printed in main (2 ms, 20x, 50 ms)
// are fixed figures and do not scale with it.
constexpr int kParticipants = 500;
// Upper bound handed to RunUntil, so that a lost event ends the burst benchmark with "not
// delivered" instead of leaving it waiting.
constexpr std::chrono::milliseconds kLimit{10000};

// Stamps are compared across threads: a burst is stamped on "DefDisp" when raised and on the
// queue's thread when handled. The steady clock is shared by both and never steps back, so the
// difference holds.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Percentiles {
    double p50Ns = 0;
    double p99Ns = 0;
    // The burst target is judged on this slowest sample, not on a percentile.
    double maxNs = 0;
};
// The samples of the runs of the measured iteration count (the estimating
// runs before them left out), pooled over the repetitions.
struct Samples {
    // Iteration count of the runs the pooled samples came from; Report compares it with the
    // current run's to tell when the pool is stale.
    benchmark::IterationCount iterations = 0;
    std::vector<std::int64_t> ns;
};
// Keyed by the label a benchmark gives to Report. The lines after the table look up the same
// strings, so a label changed on one side alone reads as not measured.
std::map<std::string, Samples> g_samples;

// Takes its samples by value because sorting reorders them. The list must not be empty: size() - 1
// would wrap around and back() would have no element. Report and PrintPercentiles check this
// first.
Percentiles Of(std::vector<std::int64_t> ns) {
    std::sort(ns.begin(), ns.end());
    const auto at = [&ns](double q) {
        // The index is cut down to a whole number, with no interpolation. With 10 samples, p50
        // takes index 4 (from 4.5) and p99 takes index 8 (from 8.91), the ninth smallest.
        return static_cast<double>(ns[static_cast<std::size_t>(q * (ns.size() - 1))]);
    };
    return {at(0.50), at(0.99), static_cast<double>(ns.back())};
}

// Counters p50_ms and p99_ms of this run; the samples pooled over the
// repetitions for the lines after the table.
void Report(benchmark::State& state, const std::string& name, const std::vector<std::int64_t>& ns) {
    // Returning before g_samples is touched also means that an entry in the map has at least one
    // sample, which main relies on when it passes the burst samples straight to Of.
    if (ns.empty()) {
        return;
    }
    const Percentiles run = Of(ns);
    state.counters["p50_ms"] = run.p50Ns / 1e6;
    state.counters["p99_ms"] = run.p99Ns / 1e6;
    Samples& pooled = g_samples[name];
    // Google Benchmark calls the function with growing iteration counts until a run is long
    // enough, then repeats that count. A changed count therefore empties the pool: runs of 1, 10,
    // 70 and 70 iterations leave the 140 samples of the last two.
    if (pooled.iterations != state.iterations()) {
        pooled = Samples{state.iterations(), {}};
    }
    pooled.ns.insert(pooled.ns.end(), ns.begin(), ns.end());
}

// The conference state context the participants need.
class BenchStateContext : public conference::fsm::StateContextBase {
public:
    using StateContextBase::StateContextBase;
    std::string GetConferenceURIForCall() const override { return ""; }
    bool RelaysActiveSpeaker() const override { return false; }
};

// A running call's records as a statistics collection leaves them.
void FillStatistics(EndpointObject::CallInfo& record, std::uint64_t n) {
    // The records are rewritten in place, so mediaInfo and rtpInfo must already exist. The call's
    // record belongs to "DefDisp"; the fixture and both refresh benchmarks run this function
    // inside a SyncCall block there.
    EndpointObject::MediaInfo& media = *record.mediaInfo;
    media.audioCaptureDevice = "Null Input";
    media.audioPlaybackDevice = "Null Output";
    media.audioTransmitSamplingRate = 48000;
    media.audioReceiveSamplingRate = 48000;
    // Moves with n so that successive collections differ: the level cycles from -30 to -21, and n
    // = 17 gives -23.
    media.micAudioLevel = -30.0 + static_cast<double>(n % 10);
    media.videoCaptureDevice = "Bench Camera";
    media.videoCaptureFormat = "NV12";
    media.videoCaptureWidth = 1280;
    media.videoCaptureHeight = 720;
    media.videoPlaybackMethod = "OpenGL";
    media.videoPlaybackWidth = 1280;
    media.videoPlaybackHeight = 720;
    media.presentationVideoCaptureDevice = "Monitor 0";
    const struct {
        zor::medialib::MediaStreamType type;
        const char* codec;
    } kinds[] = {{zor::medialib::MEDIA_STREAM_AUDIO, "opus"},
                 {zor::medialib::MEDIA_STREAM_VIDEO, "H264"},
                 {zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, "H264"}};
    std::vector<std::shared_ptr<RTPStreamInfo>> present;
    // Streams already in the record are collected first, so that a later collection refills them
    // rather than adding new ones.
    record.rtpInfo->get_all_streams_info(present);
    for (const auto& kind : kinds) {
        std::shared_ptr<RTPStreamInfo> stream;
        for (const auto& candidate : present) {
            // The search does not stop at the first match; if several streams had the same type,
            // the last one listed would be filled.
            if (candidate->mediaType == kind.type) {
                stream = candidate;
            }
        }
        // A stream is made just for a kind the record lacks. Without this test, repeated
        // collections would keep replacing streams, where a running call updates the ones it has.
        if (!stream) {
            stream = std::make_shared<RTPStreamInfo>(kind.type, 0);
            record.rtpInfo->SetItem(kind.type, 0, stream);
        }
        // The SyncCall copy skips streams without this flag, and its check for exactly 3 copied
        // streams would then fail.
        stream->initialized = true;
        // Twice the type value gives each kind its own RTP and RTCP pair: a type with value 1 gets
        // local ports 20002 and 20003, and remote ports 30002 and 30003.
        stream->localRTPPort = static_cast<std::uint16_t>(20000 + 2 * kind.type);
        stream->localRTCPPort = static_cast<std::uint16_t>(20001 + 2 * kind.type);
        stream->remoteIP = "192.0.2.4";
        stream->remoteRTPPort = static_cast<std::uint16_t>(30000 + 2 * kind.type);
        stream->remoteRTCPPort = static_cast<std::uint16_t>(30001 + 2 * kind.type);
        // The sending side is filled with the same values as the receiving side, although
        // ReadStream reads the receiving figures alone.
        for (auto* current : {stream->currentReceiving.get(), stream->currentSending.get()}) {
            current->codec = kind.codec;
            current->packetRate = 50;
            current->wireDataRate = 64000 + static_cast<double>(n);
        }
        for (auto* total : {stream->totalReceiving.get(), stream->totalSending.get()}) {
            total->codec = kind.codec;
            // Totals are computed from n rather than accumulated: n = 3 gives 150 packets, 15000
            // wire bytes and 12000 payload bytes. They grow within a run and drop back when the
            // next run starts again at n = 1.
            total->packets = static_cast<std::uint32_t>(50 * n);
            total->SetWireByteTotal(5000 * n);
            total->SetPayloadByteTotal(4000 * n);
        }
    }
}

// One set of engine objects and facades shared by all the benchmarks here. The thread that builds
// it also runs the main queue, while the engine objects are made and released in SyncCall blocks
// on "DefDisp". Construction goes from endpoint to facades, and teardown goes the other way.
struct Fixture {
    Fixture() {
        context = std::make_shared<const facade::FacadeContext>(queue, root.GetToken());
        dispatcher = context->Dispatcher();
        // SyncCall returns after the block has run, so engineCall and host are set by the time the
        // facades below are made from them.
        dispatcher->SyncCall([this] {
            endpoint = std::make_unique<endpoint::test::TestEndpoint>(
                "bench", zor::base::SettingsIO::CreateDummySettingsIO("bench"));
            engineCall = std::make_shared<endpoint::test::TestCall>(*endpoint, "stats@bench",
                                                                    zor::sip::SIP_STANDARD);
            // Fills the record once up front, so the three streams are in place before a facade is
            // made for the call.
            FillStatistics(*engineCall->GetCallInfoPtr(), 1);
            stateContext = std::make_shared<BenchStateContext>(endpoint.get());
            host = std::make_shared<conference::test::HostConference>(stateContext, endpoint.get(),
                                                                      journal);
            host->List();
            for (int i = 0; i < kParticipants; ++i) {
                // Kept in the order of adding, from "sip:user0@bench" on. The enumeration
                // benchmarks compare the facade's elements with this list by index, so both orders
                // have to agree.
                engineParticipants.push_back(host->participants->AddParticipant(
                    "sip:user" + std::to_string(i) + "@bench", "User " + std::to_string(i), false,
                    false, false, false));
            }
        });
        call = ZVMECallImpl::CreateFromCall(engineCall, context);
        participants = ZVMEParticipantsImpl::CreateFromParticipants(host->participants, context);
    }
    ~Fixture() {
        // The facades go first, while the engine objects they were made from still exist.
        call.reset();
        participants.reset();
        // The engine objects are released on the dispatcher they live on, dependents before what
        // they were built on: the participant references, then the host, its state context, the
        // call, and last the endpoint whose raw pointer the host and the state context were given.
        dispatcher->SyncCall([this] {
            engineParticipants.clear();
            host->participants->Terminate();
            host.reset();
            stateContext.reset();
            engineCall.reset();
            endpoint.reset();
        });
        // Runs what the teardown may have left on the main queue while the context is still held;
        // no other thread runs this queue.
        queue->RunPending();
        context.reset();
        facade::JoinOffEngineWork();
    }

    // Has no thread of its own here: its tasks run when the application thread calls RunUntil or
    // RunPending. That is why handler state needs no lock.
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    zor::base::SafetyFlag root;
    std::shared_ptr<const facade::FacadeContext> context;
    // Borrowed from context, not owned. The destructor makes its last SyncCall before it lets go
    // of the context.
    IOChannelDispatcher* dispatcher = nullptr;
    conference::test::Journal journal;
    // The engine objects live on "DefDisp".
    std::unique_ptr<endpoint::test::TestEndpoint> endpoint;
    std::shared_ptr<endpoint::test::TestCall> engineCall;
    std::shared_ptr<BenchStateContext> stateContext;
    std::shared_ptr<conference::test::HostConference> host;
    std::vector<std::shared_ptr<conference::Participant>> engineParticipants;
    std::shared_ptr<ZVMECall> call;
    std::shared_ptr<ZVMEParticipants> participants;
};

// Made at first use, after the scheduling class was set.
std::unique_ptr<Fixture> g_fixture;

// Creation is not synchronized, so the first call must not race with another; callers are the
// benchmark functions and AllocationsPerEvent.
Fixture& TheFixture() {
    if (!g_fixture) {
        g_fixture = std::make_unique<Fixture>();
    }
    return *g_fixture;
}

// --- statistics refresh ---

// What a refresh reads, summed so nothing is left out.
struct Sums {
    double numbers = 0;
    std::size_t text = 0;
    // Counts the reads made, so that a refresh which found a null object or too few streams can be
    // told from a complete one.
    long getters = 0;
    void Add(double v) {
        numbers += v;
        ++getters;
    }
    // Text adds its length: "opus" adds 4 to text and 1 to getters.
    void Add(const std::string& s) {
        text += s.size();
        ++getters;
    }
};

// Reads without any condition, so a call adds exactly 52 to getters. A getter added or removed
// here has to be matched in kRefreshGetters, or the facade benchmark reports an error.
void ReadMedia(const ZVMECallMediaInfo& m, Sums& s) {
    s.Add(m.audioCaptureDevice());
    s.Add(m.audioTransmitSamplingRate());
    s.Add(m.audioPlaybackDevice());
    s.Add(m.audioReceiveSamplingRate());
    s.Add(m.audioReceptionStatus());
    s.Add(m.micAudioLevel());
    s.Add(m.echoAttenuation());
    s.Add(m.residualEcho());
    s.Add(m.echoCoupling());
    s.Add(m.AECResets());
    s.Add(m.videoCaptureDevice());
    s.Add(m.videoCaptureDeviceStatus());
    s.Add(m.videoCaptureFormat());
    s.Add(m.videoCaptureWidth());
    s.Add(m.videoCaptureHeight());
    s.Add(m.videoCapturePictureAspectRatioNum());
    s.Add(m.videoCapturePictureAspectRatioDenom());
    s.Add(m.videoCaptureNominalRate());
    s.Add(m.videoCaptureCurrentRate());
    s.Add(m.videoCaptureAverageRate());
    s.Add(m.videoPlaybackMethod());
    s.Add(m.videoPlaybackWidth());
    s.Add(m.videoPlaybackHeight());
    s.Add(m.videoPlaybackPictureAspectRatioNum());
    s.Add(m.videoPlaybackPictureAspectRatioDenom());
    s.Add(m.videoPlaybackCurrentRate());
    s.Add(m.videoPlaybackAverageRate());
    s.Add(m.videoTransmitWidth());
    s.Add(m.videoTransmitHeight());
    s.Add(m.transmitResolutionConstraint());
    s.Add(m.receiveResolutionConstraint());
    s.Add(m.videoReceptionStatus());
    s.Add(m.presentationVideoCaptureDevice());
    s.Add(m.presentationVideoCaptureDeviceStatus());
    s.Add(m.presentationVideoCaptureWidth());
    s.Add(m.presentationVideoCaptureHeight());
    s.Add(m.presentationVideoCapturePictureAspectRatioNum());
    s.Add(m.presentationVideoCapturePictureAspectRatioDenom());
    s.Add(m.presentationVideoCaptureNominalRate());
    s.Add(m.presentationVideoCaptureCurrentRate());
    s.Add(m.presentationVideoCaptureAverageRate());
    s.Add(m.presentationVideoPlaybackMethod());
    s.Add(m.presentationVideoPlaybackWidth());
    s.Add(m.presentationVideoPlaybackHeight());
    s.Add(m.presentationVideoPlaybackPictureAspectRatioNum());
    s.Add(m.presentationVideoPlaybackPictureAspectRatioDenom());
    s.Add(m.presentationVideoPlaybackCurrentRate());
    s.Add(m.presentationVideoPlaybackAverageRate());
    s.Add(m.presentationVideoTransmitWidth());
    s.Add(m.presentationVideoTransmitHeight());
    s.Add(m.presentationTransmitResolutionConstraint());
    s.Add(m.presentationReceiveResolutionConstraint());
}

// Adds 30 to getters for a complete stream: 8 values, then twice one object getter and its 10
// figures.
void ReadStream(const ZVMECallRTPStreamInfo& stream, Sums& s) {
    s.Add(stream.mediaType());
    s.Add(static_cast<double>(stream.localRTPPort()));
    s.Add(static_cast<double>(stream.localRTCPPort()));
    s.Add(stream.remoteIP());
    s.Add(static_cast<double>(stream.remoteRTPPort()));
    s.Add(static_cast<double>(stream.remoteRTCPPort()));
    s.Add(static_cast<double>(stream.sendingMediaTOS()));
    s.Add(static_cast<double>(stream.sendingControlTOS()));
    // The object getter counts even when it returns null. A null then leaves the refresh 10 reads
    // short, 132 instead of 142, and it is counted as wrong.
    ++s.getters;
    if (const auto current = stream.currentReceiving()) {
        s.Add(current->codec());
        s.Add(current->wireDataRate());
        s.Add(current->payloadDataRate());
        s.Add(current->protectedPayloadDataRate());
        s.Add(current->packetRate());
        s.Add(current->frameRate());
        s.Add(current->packetLossFraction());
        s.Add(current->restoredPacketsFraction());
        s.Add(current->jitter());
        s.Add(current->jitterBufferDelay());
    }
    ++s.getters;
    if (const auto total = stream.totalReceiving()) {
        s.Add(total->codec());
        s.Add(total->duration());
        s.Add(static_cast<double>(total->wireBytes()));
        s.Add(static_cast<double>(total->payloadBytes()));
        s.Add(static_cast<double>(total->packets()));
        s.Add(static_cast<double>(total->frames()));
        s.Add(static_cast<double>(total->lostPackets()));
        s.Add(static_cast<double>(total->latePackets()));
        s.Add(static_cast<double>(total->restoredPackets()));
        s.Add(total->averageJitter());
    }
}

// Comes to 142, the figure also written out in the label main prints; the two have to be changed
// together.
constexpr long kRefreshGetters = 52 + 3 * 30;

void BM_Refresh_Facade(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::vector<std::int64_t> ns;
    std::uint64_t n = 1;
    long wrong = 0;
    for (auto _ : state) {
        // A statistics collection between two refreshes, as a call does.
        f.dispatcher->SyncCall([&f, n] { FillStatistics(*f.engineCall->GetCallInfoPtr(), n); });
        // The sample starts after the collection, so the percentiles cover the refresh alone. The
        // time in the table covers the whole loop body, collection included, on this side and on
        // the SyncCall side.
        const std::int64_t t0 = NowNs();
        Sums sums;
        const auto info = f.call->callInfo();
        ReadMedia(*info->mediaInfo(), sums);
        for (const auto& stream : info->RTPInfo()->allObjects()) {
            ReadStream(*stream, sums);
        }
        ns.push_back(NowNs() - t0);
        benchmark::DoNotOptimize(sums.numbers);
        // Just counted here and reported after the loop, so one incomplete refresh fails the whole
        // run.
        wrong += sums.getters == kRefreshGetters ? 0 : 1;
        ++n;
    }
    if (wrong != 0) {
        state.SkipWithError("a refresh missed getters");
    }
    state.counters["getters"] = static_cast<double>(kRefreshGetters);
    Report(state, "refresh facade", ns);
}

// The same fields copied on "DefDisp" in one block: the engine read alone.
void BM_Refresh_SyncCallCopy(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::vector<std::int64_t> ns;
    std::uint64_t n = 1;
    for (auto _ : state) {
        // The same collection as on the facade side, so that both sides read a record that has
        // just changed and both table times carry its cost.
        f.dispatcher->SyncCall([&f, n] { FillStatistics(*f.engineCall->GetCallInfoPtr(), n); });
        const std::int64_t t0 = NowNs();
        EndpointObject::MediaInfo media;
        std::vector<RTPStreamInfo> streams;
        // The block writes to locals of this thread by reference, which works because SyncCall
        // does not return until the block is done. The whole copy costs one round trip to
        // "DefDisp".
        f.dispatcher->SyncCall([&] {
            const auto& record = *f.engineCall->GetCallInfoPtr();
            media = *record.mediaInfo;
            std::vector<std::shared_ptr<RTPStreamInfo>> all;
            record.rtpInfo->get_all_streams_info(all);
            for (const auto& stream : all) {
                if (stream->initialized) {
                    streams.push_back(*stream->Clone());
                }
            }
        });
        ns.push_back(NowNs() - t0);
        benchmark::DoNotOptimize(media.micAudioLevel);
        // Three is the number of kinds FillStatistics fills. SkipWithError does not leave the loop
        // by itself, hence the break.
        if (streams.size() != 3) {
            state.SkipWithError("wrong streams copied");
            break;
        }
        ++n;
    }
    Report(state, "refresh synccall", ns);
}

// Real time is needed because much of the work runs on "DefDisp" while this thread waits; its own
// CPU time would leave that out.
BENCHMARK(BM_Refresh_Facade)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Refresh_SyncCallCopy)->UseRealTime()->Repetitions(5);

// --- participants enumerated ---

void BM_Participants_Snapshot(benchmark::State& state) {
    Fixture& f = TheFixture();
    long matched = 0;
    for (auto _ : state) {
        // Walks the engine list in step with the snapshot, so an element at the wrong position
        // counts as a mismatch.
        std::size_t i = 0;
        for (const auto& participant : f.participants->allObjects()) {
            matched += participant->isImplementedBy(f.engineParticipants[i++].get()) ? 1 : 0;
        }
    }
    // Catches short lists as well as wrong elements, since a missing one adds no match: 200
    // iterations must give 100000.
    if (matched != state.iterations() * kParticipants) {
        state.SkipWithError("wrong participants enumerated");
    }
    state.counters["elements"] = kParticipants;
}

void BM_Participants_PerElement(benchmark::State& state) {
    Fixture& f = TheFixture();
    long matched = 0;
    for (auto _ : state) {
        // Asked again in each iteration, so one enumeration makes 501 facade calls: this one and
        // 500 of objectAtIndex.
        const std::uint64_t count = f.participants->count();
        for (std::uint64_t i = 0; i < count; ++i) {
            ZVMEErrorPtr error;
            const auto participant = f.participants->objectAtIndex(i, &error);
            matched += participant->isImplementedBy(f.engineParticipants[i].get()) ? 1 : 0;
        }
    }
    if (matched != state.iterations() * kParticipants) {
        state.SkipWithError("wrong participants enumerated");
    }
    state.counters["elements"] = kParticipants;
}

BENCHMARK(BM_Participants_Snapshot)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Participants_PerElement)->UseRealTime()->Repetitions(5);

// --- a burst of participant events ---

class CountingHandler : public ZVMEParticipantsEvents {
public:
    // Runs on the thread that runs the main queue, the same one that evaluates the RunUntil
    // condition, so plain fields are enough. After a burst, last holds the time of its final
    // event.
    void OnParticipantCreated(std::shared_ptr<ZVMEConference>, std::shared_ptr<ZVMEParticipant>,
                              std::int32_t, std::int32_t) override {
        ++count;
        last = NowNs();
    }
    long count = 0;
    std::int64_t last = 0;
};

// Returns once the block is posted, without waiting for the events. The variable behind raised
// must stay alive until the block has run, and may be read once an event of this burst has been
// handled.
void RaiseBurst(Fixture& f, std::int64_t* raised) {
    boost::asio::post(*f.dispatcher, [&f, raised] {
        *raised = NowNs();
        // Converted to the base pointer once, ahead of the loop, so the conversion is not repeated
        // for each event.
        const std::shared_ptr<conference::Conference> conference = f.host;
        for (const auto& participant : f.engineParticipants) {
            f.host->participants->RaiseEvent(conference::ParticipantCreatedEvent(), conference,
                                             participant, KDPS_Connected, KDPRC_Success);
        }
    });
}

// The time from the first raise until the handler ran for the 500th event.
void BM_ParticipantBurst_Facade(benchmark::State& state) {
    Fixture& f = TheFixture();
    const auto handler = std::make_shared<CountingHandler>();
    f.participants->addEventHandler(handler);
    std::vector<std::int64_t> ns;
    long expected = 0;
    for (auto _ : state) {
        std::int64_t raised = 0;
        // The handler's count runs on through the whole run, so the goal grows with it: the third
        // burst is complete at 1500.
        expected += kParticipants;
        RaiseBurst(f, &raised);
        if (!f.queue->RunUntil([&] { return handler->count == expected; }, kLimit)) {
            state.SkipWithError("not delivered");
            break;
        }
        // Since raised is stamped on "DefDisp", the trip of the post to that dispatcher is not
        // part of the sample, though it is part of the table's time.
        ns.push_back(handler->last - raised);
    }
    // Events raised by later code must not reach this handler; running the queue afterwards clears
    // what the removal or the last burst left there.
    f.participants->removeEventHandler(handler);
    f.queue->RunPending();
    state.counters["events"] = kParticipants;
    Report(state, "burst facade", ns);
}

BENCHMARK(BM_ParticipantBurst_Facade)->UseRealTime()->Repetitions(5);

// Allocations of every thread from the raise until all 500 ran, per event.
double AllocationsPerEvent() {
    Fixture& f = TheFixture();
    const auto handler = std::make_shared<CountingHandler>();
    f.participants->addEventHandler(handler);
    std::int64_t raised = 0;
    RaiseBurst(f, &raised);  // warm-up
    f.queue->RunUntil([&] { return handler->count == kParticipants; }, kLimit);
    f.queue->RunPending();
    // The handler can see the last event while the warm-up block is still finishing on "DefDisp".
    // This empty block has to wait its turn behind it, so the warm-up's remaining work stays out
    // of the count.
    f.dispatcher->SyncCall([] {});
    const long before = zor::bench::AllocationCount();
    RaiseBurst(f, &raised);
    // The warm-up already brought the count to 500, so the measured burst is complete at 1000.
    f.queue->RunUntil([&] { return handler->count == 2 * kParticipants; }, kLimit);
    const long after = zor::bench::AllocationCount();
    f.participants->removeEventHandler(handler);
    f.queue->RunPending();
    // The cast keeps the fraction: 1250 allocations over 500 events give 2.5, not 2. The single
    // post to "DefDisp" and the wait itself are included, spread over the events.
    return static_cast<double>(after - before) / kParticipants;
}

// A target of 0 means no target. With 10 and 20 it prints two judged lines, with 0 and 0 one plain
// line holding both percentiles; a p50 target alone gives its judged line followed by the plain
// one.
void PrintPercentiles(const zor::bench::RatioReporter& reporter, const char* what,
                      const std::string& name, double p50TargetMs, double p99TargetMs) {
    const auto found = g_samples.find(name);
    if (found == g_samples.end() || found->second.ns.empty()) {
        reporter.PrintNote("%s: not measured\n", what);
        return;
    }
    const Percentiles p = Of(found->second.ns);
    if (p50TargetMs > 0) {
        reporter.PrintNote("%s: p50 %.3f ms (target < %g ms) %s\n", what, p.p50Ns / 1e6,
                           p50TargetMs, p.p50Ns < p50TargetMs * 1e6 ? "met" : "MISSED");
    }
    if (p99TargetMs > 0) {
        reporter.PrintNote("%s: p99 %.3f ms (target < %g ms) %s\n", what, p.p99Ns / 1e6,
                           p99TargetMs, p.p99Ns < p99TargetMs * 1e6 ? "met" : "MISSED");
    } else {
        reporter.PrintNote("%s: p50 %.3f ms, p99 %.3f ms\n", what, p.p50Ns / 1e6, p.p99Ns / 1e6);
    }
}

}  // namespace

// The benchmarks have to run first, since the lines after the table are built from the samples and
// times they leave behind. A target marked MISSED does not change the exit code.
int main(int argc, char** argv) {
    std::printf(
        "inputs: a test call with audio, video and secondary video streams, refreshed "
        "through its callInfo (52 media getters, 30 per stream), statistics collected on "
        "DefDisp between refreshes; a conference of %d participants; OnParticipantCreated "
        "raised for each of them through the participants' event bridge to one handler\n",
        kParticipants);
    zor::bench::RatioReporter reporter("facade", "bare");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    PrintPercentiles(reporter, "statistics refresh (142 getters)", "refresh facade", 10, 20);
    // Printed for comparison, without targets of its own.
    PrintPercentiles(reporter, "the same fields copied in one SyncCall", "refresh synccall", 0, 0);
    const auto snapshot = reporter.Nanoseconds("BM_Participants_Snapshot");
    const auto perElement = reporter.Nanoseconds("BM_Participants_PerElement");
    // Either time can be absent, for instance when a filter on the command line left that
    // benchmark out; the speedup needs both.
    if (snapshot && perElement) {
        // Both times are for a full enumeration of all participants, so 30 ms against 1 ms gives
        // 30x.
        const double speedup = *perElement / *snapshot;
        reporter.PrintNote(
            "%d participants from one snapshot: %.3f ms (target < 2 ms) %s; one dispatch per "
            "element: %.3f ms; snapshot %.1fx faster (target >= 20x) %s\n",
            kParticipants, *snapshot / 1e6, *snapshot < 2e6 ? "met" : "MISSED", *perElement / 1e6,
            speedup, speedup >= 20 ? "met" : "MISSED");
    } else {
        reporter.PrintNote("participants enumerated: not measured\n");
    }
    if (const auto found = g_samples.find("burst facade"); found != g_samples.end()) {
        const Percentiles p = Of(found->second.ns);
        reporter.PrintNote(
            "burst of %d participant events delivered: p50 %.3f ms, p99 %.3f ms, max %.3f ms "
            "over %zu bursts (target all within 50 ms) %s\n",
            kParticipants, p.p50Ns / 1e6, p.p99Ns / 1e6, p.maxNs / 1e6, found->second.ns.size(),
            p.maxNs < 50e6 ? "met" : "MISSED");
    } else {
        reporter.PrintNote("participant events burst: not measured\n");
    }
    // Counted after the timed runs and independent of them: it registers its own handler and works
    // even if the burst benchmark was filtered out.
    reporter.PrintNote("allocations per participant event: %.2f\n", AllocationsPerEvent());
    benchmark::Shutdown();
    // Released inside main rather than at static destruction, because its teardown still needs a
    // working dispatcher and main queue.
    g_fixture.reset();
    return 0;
}
