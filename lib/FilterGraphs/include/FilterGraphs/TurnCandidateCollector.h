#pragma once

// Gathers the server-reflexive and relayed candidates that the STUN and TURN
// receive filters of one stream report into the candidate query they serve,
// and completes the query once every component it waits for has reported.

#include <memory>
#include <mutex>

#include "zor/fwt/FWT_Addresses.h"
#include "zor/fwt/IceCandidate.h"

namespace zor::fwt {
class IceCandidateQueryHandler;
}  // namespace zor::fwt

namespace FilterGraphs {

// Owns itself: created with `new`, handed by raw pointer to the receive
// filters (which report every allocation, failed ones included), deleted
// after the last report. Reports may come from several threads.
class TurnCandidateCollector : public zor::fwt::STUN_TURN_AllocDone {
public:
    // `pending`: components still to report (1 with rtcp-mux, else 2).
    TurnCandidateCollector(std::unique_ptr<zor::fwt::IceCandidateQueryHandler> query,
                           unsigned pending, bool muxed);
    ~TurnCandidateCollector() override;

    TurnCandidateCollector(const TurnCandidateCollector&) = delete;
    TurnCandidateCollector& operator=(const TurnCandidateCollector&) = delete;

    // Adds the candidates of one component's two results, each by the
    // transport it was obtained over (a result without one adds nothing);
    // the last report posts the query's completion to its owner's
    // dispatcher and deletes this.
    void onAllocDone(std::int32_t component, const zor::fwt::FWT_Addresses& first,
                     const zor::fwt::FWT_Addresses& second) override;

private:
    void AddResult(zor::fwt::IceComponentType component, const zor::fwt::FWT_Addresses& result);

    std::mutex m_mutex;
    std::unique_ptr<zor::fwt::IceCandidateQueryHandler> m_query;
    unsigned m_pending;
    const bool m_muxed;
};

}  // namespace FilterGraphs
