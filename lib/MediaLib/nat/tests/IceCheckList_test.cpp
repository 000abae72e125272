/*
 * Drives IceCheckList mainly through a table: each row builds a list of candidate pairs, fires one
 * event, then compares the event's note, the candidate, triggered, valid and failed lists, and the
 * list state. A helper shares every pair with the list under a short name, so whole lists can be
 * compared as strings such as "a:validated b:waiting". Separate tests below the table cover the
 * empty list, the acceptance rules of the two compatibility values, ordering, TCP port learning,
 * foundation groups and log lines.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "zor/fwt/IceCheckList.h"
#include "zor/log/Category.h"

namespace {

using namespace zor::fwt;
using zor::net::inet_address;
using zor::net::InetTransportType;

// One pair of a table row. Addresses come from the slot: local 10.0.<slot>.1,
// remote 10.1.<slot>.1, port 1000 + component (distinct slots never merge).
struct PairSpec {
    // Label used by the events and the expected strings. The pair itself does not carry it; Table
    // keeps the link.
    const char* name;
    int slot;
    IceComponentType component;
    IceCandidateType localType;
    IceCandidateType remoteType;
    const char* localFoundation;
    const char* remoteFoundation;
    // The two candidate priorities feed the pair priority, which orders the candidate list. Rows
    // are easiest to read when both are equal, as in 100 and 100 above 50 and 50.
    std::uint32_t localPriority;
    std::uint32_t remotePriority;
    // Affects more than the starting state: a pair added as waiting enters the triggered queue at
    // once, while a frozen one does not.
    CandidatePairState state = ICE_PAIR_FROZEN;
    // The remote user name. Incoming checks are matched on it, and pairs can be erased by it.
    const char* user = "bob";
    InetTransportType transport = zor::net::ITT_UDP;
};

inet_address Address(const std::string& text) {
    return inet_address::from_string(text);
}

std::string LocalIp(int slot) {
    return "10.0." + std::to_string(slot) + ".1";
}
std::string RemoteIp(int slot) {
    return "10.1." + std::to_string(slot) + ".1";
}

// The role is passed in because it takes part in the pair priority, so it should match the role of
// the list the pair joins.
IceCandidatePair MakePair(const PairSpec& s, bool controlling) {
    const std::string port = std::to_string(1000 + s.component);
    IceCandidate local;
    local.component = s.component;
    local.transportType = s.transport;
    local.address = IceInetAddress(Address(LocalIp(s.slot) + ":" + port), false);
    // The base equals the address for every type, even reflexive and relayed ones. The type is
    // therefore a mere label in these tests.
    local.baseAddress = local.address;
    local.type = s.localType;
    local.foundation = s.localFoundation;
    local.priority = s.localPriority;
    // Starts as a copy so that both ends share the component; the other fields that matter are
    // overwritten below.
    IceCandidate remote = local;
    // A passive TCP end has to face an active one, so the remote transport is derived and not
    // copied.
    remote.transportType = zor::net::InetOppositeTransport(s.transport);
    remote.address = IceInetAddress(Address(RemoteIp(s.slot) + ":" + port), false);
    remote.baseAddress = remote.address;
    remote.type = s.remoteType;
    remote.foundation = s.remoteFoundation;
    remote.priority = s.remotePriority;
    IceCandidatePair pair(local, remote, {s.user, "secret"}, controlling);
    // The constructor takes no state, so it is assigned here, before Table hands the pair to the
    // list, where it decides on queueing.
    pair.state = s.state;
    return pair;
}

// An incoming check from the remote address of a slot (or another port of it).
IceCandidatePair Probe(int slot, IceComponentType component, bool useCandidate,
                       const char* user = "bob", int portOffset = 0,
                       InetTransportType localTransport = zor::net::ITT_UDP) {
    const std::string localPort = std::to_string(1000 + component);
    const std::string remotePort = std::to_string(1000 + component + portOffset);
    IceCandidatePair probe;
    probe.local.component = component;
    probe.local.transportType = localTransport;
    probe.local.address = IceInetAddress(Address(LocalIp(slot) + ":" + localPort), false);
    probe.local.baseAddress = probe.local.address;
    probe.remote.component = component;
    probe.remote.transportType = zor::net::InetOppositeTransport(localTransport);
    probe.remote.address = IceInetAddress(Address(RemoteIp(slot) + ":" + remotePort), false);
    probe.remote.priority = 7;
    probe.remoteCredentials.username = user;
    // In a check, the nominated flag stands for the use-candidate attribute sent by the
    // controlling side.
    probe.nominated = useCandidate;
    probe.state = ICE_PAIR_WAITING;
    return probe;
}

class Table {
public:
    // The same pointer goes to the list and to the names, so state changes show up through both. A
    // pair the list refuses still has its name here. The 0 is the compatibility value under which
    // empty foundations are accepted.
    Table(bool controlling, const std::vector<PairSpec>& specs) : list(controlling, 0) {
        for (const PairSpec& s : specs) {
            auto pair = std::make_shared<IceCandidatePair>(MakePair(s, controlling));
            named.emplace_back(s.name, pair);
            list.addIceCandidatePair(pair);
        }
    }

    // An unknown name records a failure but does not stop the test, and the result is null. Events
    // that dereference it must therefore use a name from their own row.
    IceCandidatePairPtr operator[](const std::string& name) const {
        for (const auto& [n, p] : named) {
            if (n == name) {
                return p;
            }
        }
        ADD_FAILURE() << "no pair " << name;
        return nullptr;
    }

    // Compares by identity and not by content. "-" stands for a null pointer and "new" for a pair
    // the list created itself.
    std::string Name(const IceCandidatePairPtr& p) const {
        if (!p) {
            return "-";
        }
        for (const auto& [n, q] : named) {
            if (q == p) {
                return n;
            }
        }
        return "new";
    }

    // Checks of a, b and c succeed, then the controlling side nominates.
    void SucceedAndNominate() {
        // Leaves d out on purpose. Group 1 then has both components validated and group 2 just
        // RTP, so nomination has one full group to choose.
        for (const char* n : {"a", "b", "c"}) {
            list.candidatePairSucceeded((*this)[n]);
        }
        list.nominatePairs("audio", zor::log::Category::GetInstance("ice.test"));
    }

    // "name:state ..." of the candidate list; names only for the others.
    std::string Candidates() const {
        // Follows the list's own order, so the expected strings check the priority order as well
        // as the states.
        std::string out;
        for (const IceCandidatePairPtr& p : list.getCandidatePairs()) {
            out += (out.empty() ? "" : " ") + Name(p) + ":" + to_string(p->state);
        }
        return out;
    }
    template <class List>
    std::string Names(const List& pairs) const {
        std::string out;
        for (const IceCandidatePairPtr& p : pairs) {
            out += (out.empty() ? "" : " ") + Name(p);
        }
        return out;
    }

    // Keeps pairs alive after the list has dropped them, which lets an event read the state of a
    // removed pair.
    std::vector<std::pair<std::string, IceCandidatePairPtr>> named;
    IceCheckList list;
};

// The event's note, the four lists after it and the list state.
struct Expect {
    // What the event returned, often a return value of the list written as text. It must be empty
    // for a row without an event.
    const char* result;
    const char* candidates;
    const char* triggered;
    // Listed from the front of the queue, so the first name is the next check to be sent.
    const char* valid;
    const char* failed;
    IceCheckList::ListState listState = IceCheckList::ICE_LIST_RUNNING;
};

struct Row {
    const char* what;
    bool controlling;
    std::vector<PairSpec> pairs;
    // The event; returns a note checked against `result` ("" when none).
    std::function<std::string(Table&)> event;
    Expect expect;
};

constexpr IceCandidateType HOST = ICE_HOST_CANDIDATE;
constexpr IceCandidateType SRFLX = ICE_SRFLX_CANDIDATE;
constexpr IceCandidateType RELAY = ICE_RELAY_CANDIDATE;
constexpr IceComponentType RTP = ICE_RTP;
constexpr IceComponentType RTCP = ICE_RTCP;

std::string Bool(bool b) {
    return b ? "true" : "false";
}

// Two components on two foundation groups: 1 (a, b) above 2 (c, d).
const std::vector<PairSpec> kTwoGroups = {
    {"a", 1, RTP, HOST, HOST, "1", "1", 100, 100},
    {"b", 1, RTCP, HOST, HOST, "1", "1", 99, 99},
    {"c", 2, RTP, HOST, SRFLX, "2", "2", 50, 50},
    {"d", 2, RTCP, HOST, SRFLX, "2", "2", 49, 49},
};

// A row with a null event tests what adding the pairs does by itself. The others change the list
// through the named pairs or through checks built by Probe.
std::vector<Row> Rows() {
    return {
        {"adding a pair twice keeps one entry",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 5, 5}},
         [](Table& t) {
             // Passes the pair itself instead of the stored pointer, so the duplicate has to be
             // recognised by content.
             t.list.addIceCandidatePair(*t["a"]);
             return std::string();
         },
         {"", "a:frozen", "", "", ""}},
        {"a similar pair of higher priority merges and moves",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 50, 60}, {"b", 2, RTP, HOST, HOST, "2", "2", 50, 50}},
         [](Table& t) {
             // The copy keeps the addresses of b and differs in priority, foundation and state, so
             // it merges into b's entry and the size stays 2. The merged entry becomes waiting,
             // yet it is not queued the way a newly added waiting pair is.
             IceCandidatePair similar = *t["b"];
             similar.local.priority = 200;
             similar.local.foundation = "9";
             // The copy still has the value for 50 and 50. In the standard ICE formula the smaller
             // priority counts first and is 50 for both pairs, so the larger one decides: 200 for
             // b against 60 for a, which moves b to the front.
             similar.priority = CalculatePairPriority(similar.local, similar.remote, true);
             similar.state = ICE_PAIR_WAITING;
             t.list.addIceCandidatePair(similar);
             return std::to_string(t.list.getCandidatePairs().size());
         },
         {"2", "b:waiting a:frozen", "", "", ""}},
        {"a waiting pair is queued at once, a frozen one not",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 5, 5},
          {"b", 2, RTP, HOST, HOST, "2", "2", 5, 5, ICE_PAIR_WAITING}},
         nullptr,
         {"", "b:waiting a:frozen", "b", "", ""}},
        {"a pair without candidate types is refused",
         true,
         {{"a", 1, RTP, ICE_UNKNOWN_CANDIDATE, HOST, "1", "1", 5, 5}},
         nullptr,
         {"", "", "", "", ""}},
        {"getNextOrdinaryPair(7) skips a frozen relayed pair",
         true,
         {{"r", 1, RTP, RELAY, HOST, "1", "1", 100, 100},
          {"h", 2, RTP, HOST, HOST, "2", "2", 50, 50}},
         [](Table& t) { return t.Name(t.list.getNextOrdinaryPair(ICE_UNRELAYED_CANDIDATE_TYPES)); },
         {"h", "r:frozen h:in-progress", "", "", ""}},
        {"getNextOrdinaryPair(7) takes a waiting relayed pair",
         true,
         {{"r", 1, RTP, RELAY, HOST, "1", "1", 100, 100, ICE_PAIR_WAITING},
          {"h", 2, RTP, HOST, HOST, "2", "2", 50, 50}},
         [](Table& t) {
             // r was queued when it was added as waiting. Taking it off the queue starts it, so it
             // is set back to waiting below; the ordinary search then meets a waiting relayed pair
             // with an empty queue.
             t.list.getNextTriggeredPair();  // empties the queue
             t.list.setPairState(*t["r"], ICE_PAIR_WAITING);
             return t.Name(t.list.getNextOrdinaryPair(ICE_UNRELAYED_CANDIDATE_TYPES));
         },
         {"r", "r:in-progress h:frozen", "", "", ""}},
        {"the triggered queue drops a validated pair and starts a frozen one",
         true,
         {{"v", 1, RTP, HOST, HOST, "1", "1", 100, 100, ICE_PAIR_VALIDATED},
          {"f", 2, RTP, HOST, HOST, "2", "2", 50, 50, ICE_PAIR_WAITING}},
         [](Table& t) {
             // f was queued when added and stays queued after being set to frozen. The first call
             // returns it and starts it, and the second finds nothing, giving "f -". The validated
             // v is not handed out by either call.
             t.list.setPairState(*t["f"], ICE_PAIR_FROZEN);
             const std::string first = t.Name(t.list.getNextTriggeredPair());
             return first + " " + t.Name(t.list.getNextTriggeredPair());
         },
         {"f -", "v:validated f:in-progress", "", "", ""}},
        {"a check success validates and unfreezes the foundation group",
         true,
         kTwoGroups,
         [](Table& t) {
             // Starts a, the highest pair. Its success then releases b, which shares foundations 1
             // and 1, while c and d of the other group stay frozen.
             t.list.getNextOrdinaryPair(ICE_ALL_CANDIDATE_TYPES);
             t.list.candidatePairSucceeded(t["a"]);
             return std::string();
         },
         {"", "a:validated b:waiting c:frozen d:frozen", "", "a", ""}},
        {"success for a frozen pair validates it",
         true,
         kTwoGroups,
         [](Table& t) {
             // c was never started, yet its success counts. It also releases d, the other member
             // of its group, and leaves group 1 alone.
             t.list.candidatePairSucceeded(t["c"]);
             return std::string();
         },
         {"", "a:frozen b:frozen c:validated d:waiting", "", "c", ""}},
        {"a success for a pair no longer listed is ignored",
         true,
         kTwoGroups,
         [](Table& t) {
             // The failure moves a from the candidates to the failed list. The late success then
             // finds it unlisted and must not bring it back, so its state remains failed.
             t.list.candidatePairFailed(t["a"], ICE_PROBE_TIMEOUT);
             t.list.candidatePairSucceeded(t["a"]);
             return std::string(to_string(t["a"]->state));
         },
         {"failed", "b:frozen c:frozen d:frozen", "", "", "a"}},
        {"controlling: nomination queues one pair per component at the front",
         true,
         kTwoGroups,
         [](Table& t) {
             // After the helper, a and b are nominating and the queue reads "b a". c is validated
             // too, but its group lacks a validated RTCP pair, so it is not flagged.
             t.SucceedAndNominate();
             return Bool(t["a"]->nominated) + Bool(t["c"]->nominated);
         },
         {"truefalse", "a:nominating b:nominating c:validated d:waiting", "b a", "a b c", ""}},
        {"controlling: the nominated pair completes and removes its component's others",
         true,
         kTwoGroups,
         [](Table& t) {
             // The first success validated a, and this second one confirms its nomination.
             // Completing a removes c, the other RTP pair, from the candidate and valid lists; d
             // survives because no RTCP pair has completed yet.
             t.SucceedAndNominate();
             t.list.candidatePairSucceeded(t["a"]);
             return std::string();
         },
         {"", "a:completed b:nominating d:waiting", "b", "a b", ""}},
        {"controlling: both nominated pairs complete the list",
         true,
         kTwoGroups,
         [](Table& t) {
             // Confirms the pairs in reverse order of priority. Each completion clears the rest of
             // its own component, d with b and c with a, and the list completes when both
             // components are done.
             t.SucceedAndNominate();
             t.list.candidatePairSucceeded(t["b"]);
             t.list.candidatePairSucceeded(t["a"]);
             return t.Names(t.list.get_best_completed_pairs()) + " " +
                    Bool(t.list.has_completed_pairs_for_all_components());
         },
         {"a b true", "a:completed b:completed", "", "a b", "", IceCheckList::ICE_LIST_COMPLETED}},
        {"controlling: a success of an unflagged nominating pair changes nothing",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 5, 5, ICE_PAIR_NOMINATING}},
         [](Table& t) {
             // The pair is in the nominating state, but its nominated flag was never set. The
             // success neither validates it nor takes it off the queue; a later row sets the flag
             // by hand and does complete.
             t.list.candidatePairSucceeded(t["a"]);
             return std::string();
         },
         {"", "a:nominating", "a", "", ""}},
        {"controlled: a nominated check completes a validated pair and drops lower ones",
         false,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 100, 100},
          {"b", 2, RTP, HOST, HOST, "2", "2", 80, 80},
          {"c", 3, RTP, HOST, HOST, "3", "3", 60, 60}},
         [](Table& t) {
             // b is validated first, so the nominated check can complete it directly. c ranks
             // lower at 60 and is dropped, while a ranks higher at 100 and stays, which keeps the
             // list running.
             t.list.candidatePairSucceeded(t["b"]);
             return Bool(t.list.candidatePairProbed(Probe(2, RTP, true)));
         },
         {"true", "a:frozen b:completed", "", "b", "", IceCheckList::ICE_LIST_RUNNING}},
        {"controlled: a nominated check on a frozen pair makes it nominating",
         false,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 100, 100}},
         [](Table& t) { return Bool(t.list.candidatePairProbed(Probe(1, RTP, true))); },
         {"true", "a:nominating", "a", "", ""}},
        {"controlling: use-candidate does not nominate; a frozen pair waits",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 100, 100}},
         [](Table& t) { return Bool(t.list.candidatePairProbed(Probe(1, RTP, true))); },
         {"true", "a:waiting", "a", "", ""}},
        {"a check from another port of a srflx candidate makes a prflx pair",
         true,
         {{"s", 1, RTP, HOST, SRFLX, "1", "1", 100, 100, ICE_PAIR_WAITING}},
         [](Table& t) {
             // s was queued on being added, so the queue is emptied and the state restored first.
             // Whatever is queued at the end then comes from the check.
             t.list.getNextTriggeredPair();
             t.list.setPairState(*t["s"], ICE_PAIR_WAITING);
             // The check arrives from port 1006 where s has 1001. For a server reflexive remote
             // that means a newly learned address: a peer reflexive pair takes over and s moves to
             // the failed list.
             const bool known = t.list.candidatePairProbed(Probe(1, RTP, false, "bob", 5));
             const IceCandidatePair& made = *t.list.getCandidatePairs().front();
             return Bool(known) + " " + to_string(made.remote.type) + " " +
                    made.remote.address.to_string();
         },
         {"true prflx 10.1.1.1:1006", "new:waiting", "new", "", "s"}},
        {"a check from another port of a host candidate matches nothing",
         true,
         {{"h", 1, RTP, HOST, HOST, "1", "1", 100, 100}},
         [](Table& t) { return Bool(t.list.candidatePairProbed(Probe(1, RTP, false, "bob", 5))); },
         {"false", "h:frozen", "", "", ""}},
        {"a check of another user on a known transport counts as a duplicate",
         true,
         {{"h", 1, RTP, HOST, HOST, "1", "1", 100, 100}},
         [](Table& t) {
             // The answer is true although the user differs and no pair is found, hence "true-". A
             // true result therefore does not prove that a pair was triggered; h is still frozen.
             const bool known = t.list.candidatePairProbed(Probe(1, RTP, false, "mallory"));
             return Bool(known) +
                    t.Name(t.list.findFromRemotePair(Probe(1, RTP, false, "mallory")));
         },
         {"true-", "h:frozen", "", "", ""}},
        {"a check once a pair of its component completed answers true",
         false,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 100, 100}},
         [](Table& t) {
             // Success and then a nominated check complete a. Slot 9 matches no pair, but RTP is
             // already settled, so the check is answered with true and adds nothing.
             t.list.candidatePairSucceeded(t["a"]);
             t.list.candidatePairProbed(Probe(1, RTP, true));
             return Bool(t.list.candidatePairProbed(Probe(9, RTP, false)));
         },
         {"true", "a:completed", "", "a", "", IceCheckList::ICE_LIST_COMPLETED}},
        {"the last failure fails the list",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 5, 5}},
         [](Table& t) {
             // With its single pair gone the list has nothing left to try, so it is failed and no
             // longer alive.
             t.list.candidatePairFailed(t["a"], ICE_PROBE_TIMEOUT);
             return Bool(t.list.isAlive());
         },
         {"false", "", "", "", "a", IceCheckList::ICE_LIST_FAILED}},
        {"a stream left with one of its two components fails",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 100, 100},
          {"b", 1, RTCP, HOST, HOST, "1", "1", 99, 99}},
         [](Table& t) {
             // Losing b leaves no RTCP pair, and a alone cannot serve a stream that began with two
             // components. The list fails although a was never checked.
             t.list.candidatePairFailed(t["b"], ICE_PROBE_TIMEOUT);
             return std::string();
         },
         {"", "a:frozen", "", "", "b", IceCheckList::ICE_LIST_FAILED}},
        {"a one-component stream completes when its best group did",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 100, 100, ICE_PAIR_NOMINATING},
          {"c", 2, RTP, HOST, SRFLX, "2", "2", 50, 50}},
         [](Table& t) {
             // Sets by hand the flag that nominatePairs would set, so that the success counts as a
             // confirmed nomination. It also removes c, the lower pair of the same component.
             t["a"]->nominated = true;
             t.list.candidatePairSucceeded(t["a"]);
             return std::string();
         },
         {"", "a:completed", "", "a", "", IceCheckList::ICE_LIST_COMPLETED}},
        {"a failure with the other group complete completes the list",
         false,
         kTwoGroups,
         [](Table& t) {
             // Both pairs of the lower group are validated and then completed by nominated checks,
             // while a and b of the higher group are still open. Once a fails, group 1 can no
             // longer cover both components, so the list completes with b still frozen.
             t.list.candidatePairSucceeded(t["c"]);
             t.list.candidatePairSucceeded(t["d"]);
             t.list.candidatePairProbed(Probe(2, RTP, true));
             t.list.candidatePairProbed(Probe(2, RTCP, true));
             t.list.candidatePairFailed(t["a"], ICE_PROBE_TIMEOUT);
             return std::string();
         },
         {"", "b:frozen c:completed d:completed", "", "c d", "a",
          IceCheckList::ICE_LIST_COMPLETED}},
        {"components left in different foundation groups keep the list running",
         true,
         kTwoGroups,
         [](Table& t) {
             // What is left is RTP in group 1 and RTCP in group 2. No group covers both
             // components, so there are no best pairs, but each component still has a candidate
             // and the list goes on running.
             t.list.candidatePairFailed(t["b"], ICE_PROBE_TIMEOUT);
             t.list.candidatePairFailed(t["c"], ICE_PROBE_TIMEOUT);
             return Bool(t.list.collect_best_unfailed_pairs().empty());
         },
         {"true", "a:frozen d:frozen", "", "", "b c", IceCheckList::ICE_LIST_RUNNING}},
        {"a disabled local candidate fails all its pairs",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 100, 100},
          {"b", 1, RTP, HOST, SRFLX, "1", "2", 90, 90},
          {"c", 2, RTP, HOST, HOST, "2", "1", 50, 50}},
         [](Table& t) {
             // Same local candidate as a, another remote one.
             t["b"]->local = t["a"]->local;
             // This error condemns the local candidate and not just the pair. b now shares its
             // local end with a and fails too, while c has another one and stays. After a timeout
             // just the named pair fails.
             t.list.candidatePairFailed(t["a"], ICE_LOCAL_CANDIDATE_DISABLED);
             return std::string();
         },
         {"", "c:frozen", "", "", "a b"}},
        {"keeping the only remote user changes nothing",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 5, 5}},
         [](Table& t) {
             // The argument names the user to keep, not the one to remove. The mask has one bit
             // per component, here bit 1 for RTP, which is 2.
             t.list.eraseIceCandidatePair(std::string("bob"));
             return std::to_string(t.list.getComponentMask());
         },
         {"2", "a:frozen", "", "", ""}},
        {"keeping another remote user empties the lists",
         true,
         {{"a", 1, RTP, HOST, HOST, "1", "1", 5, 5, ICE_PAIR_WAITING},
          {"b", 2, RTCP, HOST, HOST, "2", "2", 4, 4}},
         [](Table& t) {
             // Puts b in the failed list first, so the row shows that this list is cleared as well
             // as the candidates and the queue. a is marked failed yet is not listed as such, and
             // the mask drops to 0.
             t.list.candidatePairFailed(t["b"], ICE_PROBE_TIMEOUT);
             t.list.eraseIceCandidatePair(std::string("carol"));
             return std::to_string(t.list.getComponentMask()) + to_string(t["a"]->state);
         },
         {"0failed", "", "", "", "", IceCheckList::ICE_LIST_FAILED}},
        {"unfreezing from another stream's valid pairs",
         true,
         kTwoGroups,
         [](Table& t) {
             // The copy of c plays a valid pair of another stream. Sharing its foundations is
             // enough to release c and d, and they wait without being queued.
             IceCandidatePair other = *t["c"];
             t.list.updatePairStatesFromValidList({std::make_shared<IceCandidatePair>(other)});
             return std::string();
         },
         {"", "a:frozen b:frozen c:waiting d:waiting", "", "", ""}},
        {"unfreezing with no foundation in common starts the first RTP pair",
         true,
         {{"b", 1, RTCP, HOST, HOST, "1", "1", 100, 100},
          {"a", 2, RTP, HOST, HOST, "2", "2", 50, 50}},
         [](Table& t) {
             // With no valid pair there is no foundation to match. a is started although b has the
             // higher priority, because a is the RTP pair.
             t.list.updatePairStatesFromValidList({});
             return std::string();
         },
         {"", "b:frozen a:waiting", "", "", ""}},
        {"passive TCP pairs start together",
         true,
         {{"p", 1, RTP, HOST, HOST, "1", "1", 100, 100, ICE_PAIR_FROZEN, "bob",
           zor::net::ITT_TCP_PASSIVE},
          {"u", 2, RTP, HOST, HOST, "2", "2", 50, 50},
          {"q", 3, RTP, HOST, HOST, "3", "3", 40, 40, ICE_PAIR_FROZEN, "bob",
           zor::net::ITT_TCP_PASSIVE}},
         [](Table& t) { return t.Names(t.list.getLocalTCPPassive(ICE_PAIR_FROZEN)); },
         {"p q", "p:in-progress u:frozen q:in-progress", "", "", ""}},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the row's title in failure
// messages instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.what;
}

class IceCheckListTable : public ::testing::TestWithParam<Row> {};

TEST_P(IceCheckListTable, EventMovesListsAndStates) {
    const Row& row = GetParam();
    // Every row gets a new table, so rows sharing the two-group specs do not affect each other.
    Table t(row.controlling, row.pairs);
    // The event runs to its end before any list is read, so the checks below see the final state
    // and nothing in between.
    const std::string result = row.event ? row.event(t) : std::string();
    EXPECT_EQ(result, row.expect.result);
    EXPECT_EQ(t.Candidates(), row.expect.candidates);
    EXPECT_EQ(t.Names(t.list.getTriggeredPairs()), row.expect.triggered);
    EXPECT_EQ(t.Names(t.list.getValidPairs()), row.expect.valid);
    EXPECT_EQ(t.Names(t.list.getFailedPairs()), row.expect.failed);
    EXPECT_EQ(t.list.getListState(), row.expect.listState);
    // Holds for every row: a pair that has failed must have left the candidates, whichever event
    // caused it.
    for (const IceCandidatePairPtr& p : t.list.getCandidatePairs()) {
        EXPECT_NE(p->state, ICE_PAIR_FAILED) << "a failed pair stays a candidate";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, IceCheckListTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Test names may hold just letters, digits and underscores and must
                             // be unique, so "getNextOrdinaryPair(7) skips" turns into
                             // "getNextOrdinaryPair_7__skips". Two titles that differ in
                             // punctuation alone would collide.
                             std::string name;
                             for (const char* c = info.param.what; *c != '\0'; ++c) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // char values.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// An empty list counts as frozen: both state queries answer true for frozen and false for the
// other states tried here. It is neither active nor alive.
TEST(IceCheckList, EmptyListAnswers) {
    IceCheckList list(true, 0);
    EXPECT_TRUE(list.isFrozen());
    EXPECT_TRUE(list.isAnyState(ICE_PAIR_FROZEN));
    EXPECT_TRUE(list.areAllStates(ICE_PAIR_FROZEN));
    EXPECT_FALSE(list.isAnyState(ICE_PAIR_WAITING));
    EXPECT_FALSE(list.areAllStates(ICE_PAIR_COMPLETED));
    EXPECT_FALSE(list.isActive());
    EXPECT_FALSE(list.isAlive());
    EXPECT_EQ(list.getNextCandidatePair(), nullptr);
    // Both hold trivially because there are no best pairs to contradict them. A caller cannot take
    // them as proof of a usable path; the null result below tells the cases apart.
    EXPECT_TRUE(list.are_best_pairs_validated());
    EXPECT_TRUE(list.are_best_pairs_completed());
    EXPECT_EQ(list.hasValidPairsForAllComponents(), nullptr);
    // There is no first RTP pair to start here, and the call has to leave the list empty.
    list.updatePairStatesFromValidList({});
    EXPECT_TRUE(list.getCandidatePairs().empty());
}

// Value 0 asks for known candidate types and accepts an empty foundation. Value 1 asks for the
// foundation as well, and refuses with a different message.
TEST(IceCheckList, TypeGateOfEachDialect) {
    struct Case {
        std::int32_t compatibility;
        IceCandidateType localType;
        const char* localFoundation;
        bool added;
        // The expected warning, with %s in place of the pair's text, or null when nothing may be
        // logged.
        const char* line;
    };
    const std::vector<Case> cases = {
        {0, HOST, "", true, nullptr},
        {0, ICE_UNKNOWN_CANDIDATE, "1", false,
         "unknown local or remote candidate type, adding the pair %s was skipped"},
        {1, HOST, "1", true, nullptr},
        {1, HOST, "", false,
         "unknown local/foundation or remote/foundation candidate type, adding the pair %s was "
         "skipped"},
        {1, ICE_UNKNOWN_CANDIDATE, "1", false,
         "unknown local/foundation or remote/foundation candidate type, adding the pair %s was "
         "skipped"},
    };
    for (const Case& c : cases) {
        // Created anew in each iteration, so a warning from one case cannot be counted in the
        // next.
        zor::net::test::LogCapture log("ice.fwt.checklist", zor::log::Priority::Warn);
        IceCheckList list(true, c.compatibility);
        const IceCandidatePair pair =
            MakePair({"a", 1, RTP, c.localType, HOST, c.localFoundation, "1", 5, 5}, true);
        list.addIceCandidatePair(pair);
        EXPECT_EQ(list.getCandidatePairs().size(), c.added ? 1u : 0u);
        if (c.line != nullptr) {
            std::string expected = c.line;
            // Puts the pair's own text in for the placeholder, since that text depends on the
            // addresses of the case.
            expected.replace(expected.find("%s"), 2, pair.toString());
            EXPECT_EQ(log.Messages(), std::vector<std::string>{expected});
        } else {
            EXPECT_TRUE(log.Messages().empty());
        }
    }
}

TEST(IceCheckList, EqualPrioritiesPutTheLaterPairFirst) {
    // A new pair is inserted ahead of those with equal priority. Rows that give two pairs the same
    // priority therefore expect them in reverse order of adding.
    Table t(true,
            {{"a", 1, RTP, HOST, HOST, "1", "1", 5, 5}, {"b", 2, RTP, HOST, HOST, "2", "2", 5, 5}});
    EXPECT_EQ(t.Candidates(), "b:frozen a:frozen");
}

TEST(IceCheckList, ActiveTcpCandidateLearnsItsPortFromTheFirstCheck) {
    Table t(false, {{"t", 1, RTP, HOST, HOST, "1", "1", 100, 100, ICE_PAIR_FROZEN, "bob",
                     zor::net::ITT_TCP_PASSIVE}});
    IceCandidatePair& pair = *t["t"];
    // Changes the pair already in the list, through the shared pointer, to a remote end whose port
    // is not known yet.
    pair.remote.address = IceInetAddress(Address(RemoteIp(1) + ":0"), true);
    // An offset of 40000 on RTP gives remote port 1000 + 1 + 40000 = 41001.
    const IceCandidatePair probe = Probe(1, RTP, false, "bob", 40000, zor::net::ITT_TCP_PASSIVE);
    // This lookup also writes: besides finding the pair, it replaces the port 0 with the port of
    // the check, as the next line shows.
    EXPECT_EQ(t.list.findFromRemotePair(probe), t["t"]);
    EXPECT_EQ(pair.remote.address, IceInetAddress(Address("10.1.1.1:41001"), false));
    EXPECT_TRUE(t.list.candidatePairProbed(probe));
    EXPECT_EQ(t.Candidates(), "t:waiting");
}

TEST(IceCheckList, GroupsByFoundation) {
    Table t(true, {{"x", 1, RTP, HOST, HOST, "b", "1", 100, 100},
                   {"y", 2, RTP, HOST, HOST, "a", "2", 90, 90},
                   {"z", 3, RTP, HOST, HOST, "a", "10", 80, 80},
                   {"w", 4, RTCP, HOST, HOST, "a", "2", 70, 70}});
    // Local foundation first, then remote; a proper prefix sorts first.
    std::vector<std::string> order;
    // The result holds indexes into the candidate list, so it is valid for as long as that list
    // does not change. Foundations compare as text: "10" sorts before "2", which puts z ahead of y
    // and w, and x with local "b" comes last.
    for (std::size_t i : t.list.get_sorted_by_foundation_pairs_indexes()) {
        order.push_back(t.Name(t.list.getCandidatePairs()[i]));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"z", "y", "w", "x"}));
    // Only group a:2 covers both components.
    EXPECT_EQ(t.Names(t.list.collect_best_unfailed_pairs()), "y w");
    EXPECT_FALSE(t.list.are_best_pairs_validated());
    // Validates two RTP pairs from different groups. With RTCP still missing, the next check has
    // to find no complete set.
    t.list.candidatePairSucceeded(t["y"]);
    t.list.candidatePairSucceeded(t["x"]);
    EXPECT_EQ(t.list.hasValidPairsForAllComponents(), nullptr);
    t.list.candidatePairSucceeded(t["w"]);
    // x has a higher priority than y but no RTCP partner in its group, so y is returned as the
    // pair whose group covers both components.
    EXPECT_EQ(t.list.hasValidPairsForAllComponents(), t["y"]);
    EXPECT_TRUE(t.list.are_best_pairs_validated());
    // Validated is weaker than completed: nothing has been nominated yet.
    EXPECT_FALSE(t.list.are_best_pairs_completed());
    EXPECT_TRUE(t.list.isAlive());
}

TEST(IceCheckList, LogLinesAndPrint) {
    zor::net::test::LogCapture log("ice.fwt.checklist");
    // Both priorities are given in hexadecimal because the printed line shows them as eight hex
    // digits each, local before remote.
    Table t(true, {{"a", 1, RTP, HOST, HOST, "1", "1", 0x10, 0x2a}});
    t.list.addIceCandidatePair(*t["a"]);
    t.list.getNextOrdinaryPair(ICE_ALL_CANDIDATE_TYPES);
    // Asks for three lists, but the triggered and failed ones are empty and get no heading in the
    // expected lines.
    t.list.print("S1", &zor::log::Category::GetInstance("ice.fwt.checklist"),
                 SEARCH_CANDIDATE_LIST | SEARCH_TRIGGERED_LIST | SEARCH_FAILED_LIST);
    // Taken once, after the state has changed, yet expected in messages from before and after the
    // change. The text must therefore not depend on the pair's state.
    const std::string text = t["a"]->toString();
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{
                  "Attempting to add pair " + text + ", but it already exists in the checklist",
                  "Transitioning from frozen to in-progress - pair " + text,
                  "S1 candidate list:",
                  "S1 in-progress " + text + " 00000010/0000002a",
              }));
}

}  // namespace
