// The CSTA conference's hot paths: a 3 KB EstablishedEvent classified, read
// and applied to a 100-participant conference through the active state's
// event intake, against libxml2's xmlReadMemory of the same text (targets:
// at most 50 us, at most 3 times libxml2); 100 joiners' Originated,
// Established and MediaAttached events applied the same way (target: at most
// 30 ms), beside libxml2 parsing the same 300 texts; one answer offered to 50
// pending operations (target: at most 5 us); and SetUsers of 200 CSTA users
// into 200 stored ones (target: at most 1 ms).
//
// The applied event and libxml2 are also timed in one loop, alternating, so
// both see the same machine state; that row's medians and their ratio are
// printed after the table. Run pinned and favoured, as the other benches:
//   taskset -c 5 nice -n -5 conference_csta_bench
// For instruction counts, `valgrind --tool=callgrind
// --toggle-collect='*DeliverOnce*' --toggle-collect='*Libxml2ReadOnce*'`
// with --benchmark_filter=Interleaved: the calls of each are printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Libxml2Reference.h"
#include "RatioReporter.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/csta/CSTAConference.h"
#include "conference/csta/User.h"
#include "conference/csta/ccevents/CSTAEvents.h"
#include "conference/fsm/AsyncOperationManager.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/StateContextBase.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/csta/ActiveState.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

namespace ccevents = conference::csta::ccevents;
using conference::fsm::AsyncOperation;

constexpr int kPendingOperations = 50;
constexpr int kJoiners = 100;
constexpr int kUsers = 200;

const std::string& establishedText() {
    static const std::string text = [] {
        std::string t =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<EstablishedEvent xmlns=\"http://www.ecma-international.org/standards/ecma-323/"
            "csta/ed5\">\n"
            "  <monitorCrossRefID>7f3a9c21-monitor-0042</monitorCrossRefID>\n"
            "  <establishedConnection>\n"
            "    <callID>c7d1e0a4-5b2f-4c3e-9a61-0d8f2b7e4c19</callID>\n"
            "    <deviceID>sip:conference-0042@conf.example.com;transport=tls</deviceID>\n"
            "  </establishedConnection>\n"
            "  <answeringDevice><deviceIdentifier>&quot;Meeting Room 4&quot; "
            "&lt;sip:room4@example.com;transport=tls&gt;</deviceIdentifier></answeringDevice>\n"
            "  <callingDevice><deviceIdentifier>&quot;Alice Andersson&quot; "
            "&lt;sip:alice.andersson@example.com;transport=tls;gr=urn:uuid:"
            "f81d4fae-7dec-11d0-a765-00a0c91e6bf6&gt;</deviceIdentifier></callingDevice>\n"
            "  <calledDevice><deviceIdentifier>&quot;Weekly Planning&quot; "
            "&lt;sip:conference-0042@conf.example.com;transport=tls&gt;</deviceIdentifier>"
            "</calledDevice>\n"
            "  <lastRedirectionDevice><notKnown/></lastRedirectionDevice>\n"
            "  <originatingNIDConnection>\n"
            "    <callID>a91b3e55-0c6d-47f2-8e13-5f4a6b7c8d90</callID>\n"
            "    <deviceID>sip:gateway-2@edge.example.com</deviceID>\n"
            "  </originatingNIDConnection>\n"
            "  <localConnectionInfo>connected</localConnectionInfo>\n"
            "  <cause>normal</cause>\n"
            "  <servicesPermitted>\n"
            "    <callControlServices>\n"
            "      <acceptCall>false</acceptCall><alternateCall>false</alternateCall>\n"
            "      <answerCall>false</answerCall><callBack>false</callBack>\n"
            "      <clearConnection>true</clearConnection><consultationCall>false"
            "</consultationCall>\n"
            "      <deflectCall>false</deflectCall><holdCall>true</holdCall>\n"
            "      <makeCall>true</makeCall><retrieveCall>true</retrieveCall>\n"
            "      <singleStepTransfer>false</singleStepTransfer><transferCall>false"
            "</transferCall>\n"
            "    </callControlServices>\n"
            "    <callAssociatedServices><sendUserInfo>false</sendUserInfo>"
            "</callAssociatedServices>\n"
            "    <mediaAttachmentServices><attachMediaService>true</attachMediaService>"
            "<detachMediaService>true</detachMediaService></mediaAttachmentServices>\n"
            "  </servicesPermitted>\n"
            "  <networkCallingDevice><deviceIdentifier>sip:+46812345678@edge.example.com;"
            "user=phone</deviceIdentifier></networkCallingDevice>\n"
            "  <networkCalledDevice><deviceIdentifier>sip:+46887654321@edge.example.com;"
            "user=phone</deviceIdentifier></networkCalledDevice>\n"
            "  <associatedCallingDevice><deviceIdentifier>sip:alice.andersson@example.com"
            "</deviceIdentifier></associatedCallingDevice>\n"
            "  <mediaCallCharacteristics>\n"
            "    <mediaClass><voice>true</voice><data>false</data><image>true</image>"
            "</mediaClass>\n"
            "    <connectionRate>2048000</connectionRate>\n"
            "  </mediaCallCharacteristics>\n"
            "  <callCharacteristics><maintainanceCall>false</maintainanceCall>"
            "<highPriorityCall>false</highPriorityCall></callCharacteristics>\n"
            "  <callLinkageData><globalCallData><globalCallSwitchingSubDomainName>"
            "conf.example.com</globalCallSwitchingSubDomainName><callLinkageID>"
            "0c1d2e3f40516273</callLinkageID></globalCallData></callLinkageData>\n"
            "  <extensions>\n"
            "    <privateData>\n"
            "      <private>\n"
            "        <MediaStreamsEx>\n"
            "          <hasVoice>true</hasVoice>\n"
            "          <hasPrimaryVideo>true</hasPrimaryVideo>\n"
            "          <hasSecondaryVideo>true</hasSecondaryVideo>\n"
            "          <ownerOfSecondaryVideo>false</ownerOfSecondaryVideo>\n"
            "        </MediaStreamsEx>\n"
            "      </private>\n"
            "    </privateData>\n"
            "  </extensions>\n"
            "</EstablishedEvent>\n";
        return t;
    }();
    return text;
}

// A joiner's three events as the engine sends them when it enters.
std::vector<std::string> JoinerTexts(int joiners = kJoiners) {
    const std::string ns = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
    std::vector<std::string> texts;
    for (int i = 0; i < joiners; ++i) {
        const std::string n = std::to_string(i);
        const std::string call = "c7d1e0a4-5b2f-4c3e-9a61-" + std::to_string(100000000000 + i);
        const std::string user = "&quot;User " + n + "&quot; &lt;sip:user" + n +
                                 "@example.com;transport=tls&gt;";
        const std::string focus = "sip:conference-0042@conf.example.com;transport=tls";
        texts.push_back(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OriginatedEvent xmlns=\"" + ns +
            "\">\n  <monitorCrossRefID>7f3a9c21-monitor-0042</monitorCrossRefID>\n"
            "  <originatedConnection><callID>" + call + "</callID><deviceID>" + focus +
            "</deviceID></originatedConnection>\n"
            "  <callingDevice><deviceIdentifier>" + focus + "</deviceIdentifier></callingDevice>\n"
            "  <calledDevice><deviceIdentifier>" + user + "</deviceIdentifier></calledDevice>\n"
            "  <localConnectionInfo>connected</localConnectionInfo>\n  <cause>newCall</cause>\n"
            "  <servicesPermitted><callControlServices><clearConnection>true</clearConnection>"
            "<holdCall>true</holdCall><makeCall>false</makeCall><retrieveCall>true"
            "</retrieveCall></callControlServices></servicesPermitted>\n"
            "  <correlatorData><private><ParticipantID xmlns=\"\">participant-" + n +
            "</ParticipantID></private></correlatorData>\n</OriginatedEvent>\n");
        texts.push_back(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EstablishedEvent xmlns=\"" + ns +
            "\">\n  <monitorCrossRefID>7f3a9c21-monitor-0042</monitorCrossRefID>\n"
            "  <establishedConnection><callID>" + call + "</callID><deviceID>" + focus +
            "</deviceID></establishedConnection>\n"
            "  <callingDevice><deviceIdentifier>" + user + "</deviceIdentifier></callingDevice>\n"
            "  <calledDevice><deviceIdentifier>&quot;Weekly Planning&quot; &lt;" + focus +
            "&gt;</deviceIdentifier></calledDevice>\n"
            "  <localConnectionInfo>connected</localConnectionInfo>\n  <cause>normal</cause>\n"
            "  <mediaCallCharacteristics><mediaClass><voice>true</voice><data>false</data>"
            "<image>true</image></mediaClass></mediaCallCharacteristics>\n"
            "  <callCharacteristics><maintainanceCall>false</maintainanceCall>"
            "<highPriorityCall>false</highPriorityCall></callCharacteristics>\n"
            "  <extensions><privateData><private><MediaStreamsEx><hasVoice>true</hasVoice>"
            "<hasPrimaryVideo>true</hasPrimaryVideo></MediaStreamsEx></private></privateData>"
            "</extensions>\n</EstablishedEvent>\n");
        texts.push_back(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaAttachedEvent xmlns=\"" + ns +
            "\">\n  <monitorCrossRefID>7f3a9c21-monitor-0042</monitorCrossRefID>\n"
            "  <mediaConnection><callID>" + call + "</callID><deviceID>sip:user" + n +
            "@example.com;transport=tls</deviceID></mediaConnection>\n"
            "  <mediaCallCharacteristics><mediaClass><voice>true</voice><data>false</data>"
            "<image>true</image></mediaClass></mediaCallCharacteristics>\n"
            "  <extensions><privateData><private><MediaStreamsEx><hasVoice>true</hasVoice>"
            "<hasPrimaryVideo>true</hasPrimaryVideo><hasSecondaryVideo>false"
            "</hasSecondaryVideo></MediaStreamsEx></private></privateData></extensions>\n"
            "</MediaAttachedEvent>\n");
    }
    return texts;
}

constexpr const char* kMonitor = "7f3a9c21-monitor-0042";
constexpr const char* kFocus = "sip:conference-0042@conf.example.com;transport=tls";
constexpr const char* kAlice = "sip:alice.andersson@example.com";

// The same event with the primary video off: applying the two in turn
// changes the participant's video mode every time.
const std::string& establishedWithoutVideoText() {
    static const std::string text = [] {
        std::string t = establishedText();
        const std::string on = "<hasPrimaryVideo>true";
        t.replace(t.find(on), on.size(), "<hasPrimaryVideo>false");
        return t;
    }();
    return text;
}

// An active CSTA conference whose event intake is fed the engine's requests
// as its CSTA session hands them over (no answer goes out: there is no
// session). No endpoint or service stands behind it. Used on the dispatcher.
class ActiveConference {
public:
    using Intake = conference::fsm::csta::ActiveState::ConferenceInfoConsumer;

    // The own participant, then `joiners` joined through the intake (each
    // one's Originated, Established and MediaAttached), as the engine
    // reports a conference filling up.
    explicit ActiveConference(int joiners) {
        context = std::make_shared<conference::fsm::csta::ConferenceStateContext>(
            nullptr, "sip:engine@conf.example.com");
        context->SetConferenceURI(kFocus);
        context->SetLocalUserURI("sip:me@example.com");
        context->SetConfInfoUsers(std::make_shared<conference::ConferenceInfo>());
        machine = std::make_shared<conference::fsm::StateMachine>(context);
        conference = std::make_shared<conference::CSTAConference>(nullptr, nullptr, SipAddress(),
                                                                  "conf-0042", "conv-0042");
        conference->OnAddToCollection(conference);
        context->SetConference(conference.get());
        conference->AssocStateContext(context);
        conference->AssocStateMachine(machine);
        machine->AddState(std::make_shared<conference::fsm::FinishedState>(machine.get(), context),
                          false);
        active = std::make_shared<conference::fsm::csta::ActiveState>(machine.get(), context);
        machine->AddState(active, true);
        context->SetMonitorCrossRefID(kMonitor);
        intake = std::make_shared<Intake>(active.get(), context.get(), 0, false);
        conference->GetParticipants()->AddParticipant("sip:me@example.com", "me", false, true,
                                                      false, false);
        if (joiners > 0) {
            for (const std::string& text : JoinerTexts(joiners)) {
                Deliver(text);
            }
        }
    }
    ~ActiveConference() {
        intake.reset();
        machine->Release();
        conference.reset();
        active.reset();
        machine.reset();
        context.reset();
    }

    void Deliver(const std::string& text) { intake->OnIncomingRequest(nullptr, ++m_cseq, text); }
    unsigned Count() const { return conference->GetParticipants()->GetCount(); }
    // The participant of that URI, or null.
    std::shared_ptr<conference::Participant> Find(const std::string& uri) const {
        const auto& participants = *conference->GetParticipants();
        for (unsigned i = 0; i < participants.GetCount(); ++i) {
            std::shared_ptr<conference::Participant> participant;
            participants.GetItem(i, participant);
            if (participant && participant->GetURI() == uri) {
                return participant;
            }
        }
        return nullptr;
    }

    std::shared_ptr<conference::fsm::csta::ConferenceStateContext> context;
    std::shared_ptr<conference::fsm::StateMachine> machine;
    std::shared_ptr<conference::CSTAConference> conference;
    std::shared_ptr<conference::fsm::csta::ActiveState> active;
    std::shared_ptr<Intake> intake;

private:
    long m_cseq = 0;
};

std::shared_ptr<zor::net::IOChannelDispatcher> Engine() {
    static const std::shared_ptr<zor::net::IOChannelDispatcher> engine =
        zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    return engine;
}

// The event classified, read and applied to a conference of 100
// participants (the own one, 98 joiners and the event's caller, whom the
// first pass adds), with and without the primary video in turn; the timed
// loop runs on the engine dispatcher, as the intake does.
void BM_EstablishedEventApplied(benchmark::State& state) {
    const std::string* texts[] = {&establishedText(), &establishedWithoutVideoText()};
    Engine()->SyncCall([&] {
        ActiveConference active(98);
        std::size_t i = 0;
        for (auto _ : state) {
            active.Deliver(*texts[i++ % 2]);
        }
        const auto alice = active.Find(kAlice);
        if (active.Count() != 100 || !alice || alice->GetState() != KDPS_Connected ||
            alice->GetVideoMode() != (i % 2 == 1 ? KDMM_SENDRECV : KDMM_INACTIVE)) {
            state.SkipWithError("the event was not applied to its participant");
        }
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts[0]->size()));
}

// The two sides of the interleaved row, each out of line so that callgrind
// can collect inside them alone, with their calls counted.
struct Interleaved {
    std::vector<double> oursNs;
    std::vector<double> theirsNs;
    std::uint64_t oursCalls = 0;
    std::uint64_t theirsCalls = 0;
};
Interleaved g_interleaved;

__attribute__((noinline)) void DeliverOnce(ActiveConference& active, const std::string& text) {
    ++g_interleaved.oursCalls;
    active.Deliver(text);
}

__attribute__((noinline)) bool Libxml2ReadOnce(const std::string& text) {
    ++g_interleaved.theirsCalls;
    return zor::bench::libxml2::Read(text);
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The applied event and libxml2's read of the same text, each timed, in
// turn in one loop (which goes first alternates too); the iteration's time
// is the two together. The medians of each side, over every repetition, are
// kept for the summary; each repetition also shows its own as counters.
void BM_EstablishedEventAppliedInterleaved(benchmark::State& state) {
    const std::string* texts[] = {&establishedText(), &establishedWithoutVideoText()};
    std::vector<double> ours;
    std::vector<double> theirs;
    Engine()->SyncCall([&] {
        ActiveConference active(98);
        std::size_t i = 0;
        using Clock = std::chrono::steady_clock;
        const auto timeOurs = [&] {
            const auto start = Clock::now();
            DeliverOnce(active, *texts[i % 2]);
            const auto end = Clock::now();
            ours.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        };
        const auto timeTheirs = [&] {
            const auto start = Clock::now();
            const bool read = Libxml2ReadOnce(*texts[i % 2]);
            const auto end = Clock::now();
            theirs.push_back(std::chrono::duration<double, std::nano>(end - start).count());
            return read;
        };
        for (auto _ : state) {
            bool read = true;
            if (i % 2 == 0) {
                timeOurs();
                read = timeTheirs();
            } else {
                read = timeTheirs();
                timeOurs();
            }
            ++i;
            if (!read) {
                state.SkipWithError("libxml2 refused the event");
                return;
            }
            state.SetIterationTime((ours.back() + theirs.back()) / 1e9);
        }
        const auto alice = active.Find(kAlice);
        if (active.Count() != 100 || !alice || alice->GetState() != KDPS_Connected ||
            alice->GetVideoMode() != (i % 2 == 1 ? KDMM_SENDRECV : KDMM_INACTIVE)) {
            state.SkipWithError("the event was not applied to its participant");
        }
    });
    const double oursMedian = Median(ours);
    const double theirsMedian = Median(theirs);
    state.counters["velmora_us"] = oursMedian / 1e3;
    state.counters["libxml2_us"] = theirsMedian / 1e3;
    state.counters["ratio"] = theirsMedian > 0 ? oursMedian / theirsMedian : 0;
    g_interleaved.oursNs.insert(g_interleaved.oursNs.end(), ours.begin(), ours.end());
    g_interleaved.theirsNs.insert(g_interleaved.theirsNs.end(), theirs.begin(), theirs.end());
}

// 100 joiners' three events each applied to a conference of the own
// participant alone; a fresh conference per iteration, made untimed.
void BM_JoinersApplied(benchmark::State& state) {
    const std::vector<std::string> texts = JoinerTexts();
    Engine()->SyncCall([&] {
        for (auto _ : state) {
            ActiveConference active(0);
            const auto start = std::chrono::steady_clock::now();
            for (const std::string& text : texts) {
                active.Deliver(text);
            }
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            const auto last =
                active.Find("sip:user" + std::to_string(kJoiners - 1) + "@example.com");
            if (active.Count() != kJoiners + 1 || !last || last->GetState() != KDPS_Connected ||
                last->GetVideoMode() != KDMM_SENDRECV) {
                state.SkipWithError("the joiners were not applied");
                break;
            }
        }
    });
}

// Each joiner's events classified and read, each from its one parse.
void BM_JoinersRead(benchmark::State& state) {
    const std::vector<std::string> texts = JoinerTexts();
    const int kinds[] = {ccevents::kOriginated, ccevents::kEstablished, ccevents::kMediaAttached};
    for (auto _ : state) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const ccevents::EventDocument document(texts[i]);
            const auto event = ccevents::Factory::NewInstance(document);
            if (!event || event->kind != kinds[i % 3]) {
                state.SkipWithError("a joiner's event was not read");
                return;
            }
            benchmark::DoNotOptimize(event);
        }
    }
}

void BM_Libxml2Joiners(benchmark::State& state) {
    zor::bench::libxml2::ReadLoop(state, JoinerTexts(), nullptr,
                                  "libxml2 refused a joiner's event");
}

// Classifies and reads the document from its one parse; null when either
// step refuses it.
std::shared_ptr<ccevents::EstablishedEvent> ClassifyAndRead(const std::string& text) {
    const ccevents::EventDocument document(text);
    if (ccevents::Factory::GetType(document) != ccevents::kEstablished) {
        return nullptr;
    }
    return ccevents::EstablishedEvent::Factory::NewInstance(document);
}

void BM_EstablishedEvent(benchmark::State& state) {
    const std::string& text = establishedText();
    for (auto _ : state) {
        auto event = ClassifyAndRead(text);
        if (!event || event->establishedCallId.empty()) {
            state.SkipWithError("the event was not read");
            break;
        }
        benchmark::DoNotOptimize(event);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Classifying alone: one parse of the text.
void BM_GetType(benchmark::State& state) {
    const std::string& text = establishedText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ccevents::Factory::GetType(text));
    }
}

// The reader's look for the media streams block: another parse.
void BM_MediaStreams(benchmark::State& state) {
    const std::string& text = establishedText();
    for (auto _ : state) {
        std::map<std::string, bool> streams;
        benchmark::DoNotOptimize(
            ccevents::CSTAEventMediaClassEvent::try_parse_media_streams_description(text,
                                                                                    streams));
    }
}

void BM_Libxml2ReadMemory(benchmark::State& state) {
    zor::bench::libxml2::ReadLoop(state, establishedText(), nullptr, "libxml2 refused the event",
                                  true);
}

class BenchContext : public conference::fsm::StateContextBase {
public:
    BenchContext() : StateContextBase(nullptr) {}
};

struct Answer {
    std::string key;
    int status = 0;
};

// Waits, once executed, for the answer that carries its key.
class AnswerOperation : public AsyncOperation {
public:
    AnswerOperation(std::shared_ptr<conference::fsm::StateContextBase> context, std::string key)
        : AsyncOperation(std::move(context)), m_key(std::move(key)) {}
    void Execute() override { OnExecute(); }
    // True when the answer is this operation's, which it then ends with.
    bool Offer(const Answer& answer) {
        if (answer.key != m_key) {
            return false;
        }
        if (answer.status == 0) {
            OnSucceeded();
        } else {
            OnError();
        }
        return true;
    }

private:
    const std::string m_key;
};

using AnswerOperations = conference::fsm::AsyncOperationManager<std::shared_ptr<AnswerOperation>>;

// The answer goes to the pending operations in their order until one takes it.
bool OfferAnswer(const AnswerOperations& manager, const Answer& answer) {
    for (const auto& operation : manager.GetOperations()) {
        if (!operation->IsFinished() && operation->Offer(answer)) {
            return true;
        }
    }
    return false;
}

// 50 executing operations; each iteration times one answer for the last of
// them, so every operation checks the key, then queues the next one in the
// answered one's place (not timed; queueing sweeps the finished one).
void BM_AnswerToPendingOperations(benchmark::State& state) {
    const auto context = std::make_shared<BenchContext>();
    AnswerOperations manager;
    int next = 0;
    const auto queue = [&] {
        manager.EnqueueOperation(
            std::make_shared<AnswerOperation>(context, "invoke-" + std::to_string(next++)), true,
            false);
    };
    for (int i = 0; i < kPendingOperations; ++i) {
        queue();
    }
    for (auto _ : state) {
        const Answer answer{"invoke-" + std::to_string(next - 1), 0};
        const auto start = std::chrono::steady_clock::now();
        const bool taken = OfferAnswer(manager, answer);
        const auto end = std::chrono::steady_clock::now();
        if (!taken || !manager.GetOperations().back()->IsFinished()) {
            state.SkipWithError("the answer was not taken");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        queue();
        if (manager.GetOperations().size() != kPendingOperations) {
            state.SkipWithError("the answered operation was not swept");
            break;
        }
    }
}

conference::UserCollection MakeUsers(KDParticipantState userState) {
    conference::UserCollection users;
    users.reserve(kUsers);
    const auto privilege = std::make_shared<conference::csta::UserPrivilege>(true, true, true, true);
    for (int i = 0; i < kUsers; ++i) {
        const std::string n = std::to_string(i);
        const std::string callId = "call-" + n + "-5b2f4c3e9a610d8f";
        conference::User::MediaSessionCollection sessions{
            std::make_shared<conference::csta::CallMediaSession>(callId)};
        users.push_back(conference::csta::UserBuilder::BuildUser(
            "sip:user" + n + "@example.com", "User " + n, userState, privilege, callId, sessions,
            false, false));
    }
    return users;
}

// 200 users with the stored ones' identities, in the reverse order, so the
// search for each goes further the later it comes.
void BM_SetUsers(benchmark::State& state) {
    conference::ConferenceInfo info;
    info.SetUsers(MakeUsers(KDPS_Connecting));
    conference::UserCollection update = MakeUsers(KDPS_Connected);
    std::reverse(update.begin(), update.end());
    for (auto _ : state) {
        info.SetUsers(update);
        benchmark::DoNotOptimize(info.users.data());
    }
    if (info.users.size() != kUsers || info.users.front().state != KDPS_Connected) {
        state.SkipWithError("the users were not merged by identity");
    }
}

BENCHMARK(BM_EstablishedEvent)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EstablishedEventApplied)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EstablishedEventAppliedInterleaved)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GetType)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MediaStreams)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Libxml2ReadMemory)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_JoinersRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JoinersApplied)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Libxml2Joiners)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AnswerToPendingOperations)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SetUsers)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const zor::bench::libxml2::Parser parser;
    zor::bench::RatioReporter reporter("velmora", "libxml2");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    const double bytes = static_cast<double>(establishedText().size());
    reporter.PrintNote("EstablishedEvent document: %.0f bytes\n", bytes);
    reporter.PrintTarget("EstablishedEvent classified, read and applied to 100 participants",
                         "BM_EstablishedEventApplied", 50e3);
    zor::bench::libxml2::PrintRatioToRead(reporter, "EstablishedEvent classified, read and applied",
                                          "BM_EstablishedEventApplied", "BM_Libxml2ReadMemory", 3.0,
                                          {1, "document", bytes});
    if (!g_interleaved.oursNs.empty()) {
        const double ours = Median(g_interleaved.oursNs);
        const double theirs = Median(g_interleaved.theirsNs);
        const double ratio = ours / theirs;
        reporter.PrintNote(
            "EstablishedEvent applied and libxml2 xmlReadMemory interleaved (medians of %zu "
            "each): velmora %.2f us (target <= 50 us) %s, libxml2 %.2f us, ratio %.2f "
            "(target <= 3) %s\n",
            g_interleaved.oursNs.size(), ours / 1e3, ours <= 50e3 ? "met" : "MISSED", theirs / 1e3,
            ratio, ratio <= 3.0 ? "met" : "MISSED");
    }
    if (g_interleaved.oursCalls > 0) {
        reporter.PrintNote("interleaved calls: DeliverOnce %llu, Libxml2ReadOnce %llu\n",
                           static_cast<unsigned long long>(g_interleaved.oursCalls),
                           static_cast<unsigned long long>(g_interleaved.theirsCalls));
    }
    reporter.PrintTarget("EstablishedEvent classified and read", "BM_EstablishedEvent", 50e3);
    zor::bench::libxml2::PrintRatioToRead(reporter, "EstablishedEvent classified and read",
                                          "BM_EstablishedEvent", "BM_Libxml2ReadMemory", 3.0,
                                          {1, "document", bytes});
    if (const auto ns = reporter.Nanoseconds("BM_GetType")) {
        reporter.PrintNote("of which classifying alone (one parse): %.2f us\n", *ns / 1e3);
    }
    if (const auto ns = reporter.Nanoseconds("BM_MediaStreams")) {
        reporter.PrintNote("of which the media streams block (one parse): %.2f us\n", *ns / 1e3);
    }
    reporter.PrintTarget("100 joiners x (Originated, Established, MediaAttached) applied",
                         "BM_JoinersApplied", 30e6);
    reporter.PrintTarget("100 joiners x (Originated, Established, MediaAttached) read",
                         "BM_JoinersRead", 30e6);
    zor::bench::libxml2::PrintRatioToRead(reporter, "100 joiners' events read", "BM_JoinersRead",
                                          "BM_Libxml2Joiners", std::nullopt, {300, "event", 0.0});
    reporter.PrintTarget("one answer offered to 50 pending operations",
                         "BM_AnswerToPendingOperations", 5e3);
    reporter.PrintTarget("SetUsers of 200 users into 200", "BM_SetUsers", 1e6);
    return 0;
}
