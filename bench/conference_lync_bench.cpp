// The Lync conference's roster road: a focus's full conference-info document
// of 500 users x 2 endpoints x 2 media read and applied to a conference
// through the active state's document path (record started, users applied
// to the participants with their events; target: at most 20 ms), and read
// alone by Deserialize, beside libxml2's xmlReadMemory of the same text; and
// a one-user partial document applied to that 500-user roster (target: at
// most 1 ms), beside libxml2 parsing it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "Libxml2Reference.h"
#include "LyncRosterDocuments.h"
#include "RatioReporter.h"
#include "conference/Conference.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/lync/ActiveState.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "conference/lync/LyncConference.h"
#include "conference/lync/User.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

namespace roster = conference::lync::test;
using conference::User;
using conference::lync::ConferenceInfoUtilities;

constexpr int kUsers = 500;
constexpr int kEndpoints = 2;
constexpr int kMedia = 2;

const std::string& FullText() {
    static const std::string text = roster::LargeRoster(kUsers, kEndpoints, kMedia);
    return text;
}

// The conference the documents are applied to.
std::shared_ptr<conference::Conference> MakeConference() {
    return std::make_shared<conference::LyncConference>(nullptr, nullptr, SipAddress(), "K7Q2ZX4B",
                                                        "conv-K7Q2");
}

// An active Lync conference without endpoint, service or focus: documents
// go to the active state's conference-info consumer as the subscription
// hands them over. Used on the dispatcher.
class ActiveLyncConference {
public:
    ActiveLyncConference() {
        context = std::make_shared<conference::fsm::lync::ConferenceStateContext>(nullptr);
        context->SetConferenceURI(roster::kRosterFocus);
        context->SetLocalUserURI(roster::RosterUserUri(0));
        machine = std::make_shared<conference::fsm::StateMachine>(context);
        conference = MakeConference();
        conference->OnAddToCollection(conference);
        context->SetConference(conference.get());
        conference->AssocStateContext(context);
        conference->AssocStateMachine(machine);
        machine->AddState(std::make_shared<conference::fsm::FinishedState>(machine.get(), context),
                          false);
        active = std::make_shared<conference::fsm::lync::ActiveState>(machine.get(), context);
        machine->AddState(active, true);
    }
    ~ActiveLyncConference() {
        machine->Release();
        conference.reset();
        active.reset();
        machine.reset();
        context.reset();
    }

    void Deliver(const std::string& document) {
        active->GetConferenceInfoConsumer()->OnResponse(document);
    }
    unsigned Count() const { return conference->GetParticipants()->GetCount(); }
    std::shared_ptr<conference::Participant> At(unsigned index) const {
        std::shared_ptr<conference::Participant> participant;
        conference->GetParticipants()->GetItem(index, participant);
        return participant;
    }

    std::shared_ptr<conference::fsm::lync::ConferenceStateContext> context;
    std::shared_ptr<conference::fsm::StateMachine> machine;
    std::shared_ptr<conference::Conference> conference;
    std::shared_ptr<conference::fsm::lync::ActiveState> active;
};

std::shared_ptr<zor::net::IOChannelDispatcher> Engine() {
    static const std::shared_ptr<zor::net::IOChannelDispatcher> engine =
        zor::net::IOChannelDispatcher::Create("engine", zor::base::Thread::Normal);
    return engine;
}

// The full document read and applied to a conference without participants;
// a fresh conference per iteration, made and dropped untimed.
void BM_FullRosterApplied(benchmark::State& state) {
    const std::string& text = FullText();
    Engine()->SyncCall([&] {
        for (auto _ : state) {
            ActiveLyncConference conference;
            const auto start = std::chrono::steady_clock::now();
            conference.Deliver(text);
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            const auto last = conference.At(kUsers - 1);
            if (conference.Count() != kUsers || !last ||
                last->GetDisplayName() != roster::RosterUserName(kUsers - 1) ||
                last->GetState() != KDPS_Connected ||
                last->GetUser().mediaSessions.size() != kEndpoints) {
                state.SkipWithError("the roster was not applied to the participants");
                break;
            }
        }
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// One user renamed by a partial document of a newer version, applied to the
// 500-user roster; the document's text is written untimed.
void BM_PartialUserApplied(benchmark::State& state) {
    Engine()->SyncCall([&] {
        ActiveLyncConference conference;
        conference.Deliver(FullText());
        unsigned version = 2;
        std::string name;
        for (auto _ : state) {
            const int index = static_cast<int>(version % kUsers);
            name = "Renamed " + std::to_string(version);
            const std::string text = roster::OneUserUpdate(index, version++, name);
            const auto start = std::chrono::steady_clock::now();
            conference.Deliver(text);
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        }
        const auto renamed = conference.At((version - 1) % kUsers);
        if (conference.Count() != kUsers || !renamed || renamed->GetDisplayName() != name ||
            conference.context->GetConfInfo()->users.size() != kUsers) {
            state.SkipWithError("the partial document was not applied to its participant");
        }
    });
}

// The full document read alone.
void BM_FullRosterDeserialize(benchmark::State& state) {
    const std::string& text = FullText();
    for (auto _ : state) {
        const auto info = ConferenceInfoUtilities::Deserialize(text);
        if (!info || info->users.size() != kUsers) {
            state.SkipWithError("the roster was not read");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Libxml2FullRoster(benchmark::State& state) {
    zor::bench::libxml2::ReadLoop(state, FullText(), "roster.xml", "libxml2 refused the roster",
                                  true);
}

void BM_Libxml2PartialUser(benchmark::State& state) {
    zor::bench::libxml2::ReadLoop(state, roster::OneUserUpdate(7, 2, "Renamed 2"), "partial.xml",
                                  "libxml2 refused the partial document");
}

BENCHMARK(BM_FullRosterApplied)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FullRosterDeserialize)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Libxml2FullRoster)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PartialUserApplied)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Libxml2PartialUser)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const zor::bench::libxml2::Parser parser;
    zor::bench::RatioReporter reporter("velmora", "libxml2");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    const double bytes = static_cast<double>(FullText().size());
    reporter.PrintNote("full roster: %d users x %d endpoints x %d media, %.0f bytes\n", kUsers,
                       kEndpoints, kMedia, bytes);
    reporter.PrintTarget("full roster read and applied to the participants", "BM_FullRosterApplied",
                         20e6);
    zor::bench::libxml2::PrintRatioToRead(reporter, "full roster read and applied",
                                          "BM_FullRosterApplied", "BM_Libxml2FullRoster",
                                          std::nullopt, {1, "document", bytes});
    reporter.PrintTarget("full roster read (Deserialize)", "BM_FullRosterDeserialize", 20e6);
    zor::bench::libxml2::PrintRatioToRead(reporter, "full roster read (Deserialize)",
                                          "BM_FullRosterDeserialize", "BM_Libxml2FullRoster",
                                          std::nullopt, {1, "document", bytes});
    reporter.PrintTarget("one-user partial document applied to 500 users", "BM_PartialUserApplied",
                         1e6);
    zor::bench::libxml2::PrintRatioToRead(reporter, "one-user partial document applied",
                                          "BM_PartialUserApplied", "BM_Libxml2PartialUser",
                                          std::nullopt);
    return 0;
}
