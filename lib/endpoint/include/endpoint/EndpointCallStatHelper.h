#pragma once

// A call's statistics keeper: writes each collection of media statistics
// into the stream records of the call's information record, carries stream
// totals across session updates and keeps the totals of streams that no
// longer run, for the whole-call totals of a media type.

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "endpoint/EndpointObject.h"
#include "zor/medialib/MediaStreamType.h"

namespace zor::log {
class Category;
}
namespace zor::medialib {
class ChannelStat;
class CombinedStatistics;
}  // namespace zor::medialib

namespace endpoint {

class Session;
class Stream;

// Runs on the call's dispatcher, like the call that owns it.
class CallStatHelper {
public:
    // Logs under the call's own category.
    explicit CallStatHelper(zor::log::Category& log);

    // --- intake of one collection ---
    // Every entry of the collection, types 0 to 8 in index order, receive
    // then send. An entry without its stream record is skipped (logged once
    // per stream) and the others still apply.
    void UpdateStatistics(EndpointObject::RTPInfo& table,
                          const zor::medialib::CombinedStatistics& statistics);
    // One direction of one stream record, every field overwritten; false
    // (nothing written) when the table has no record for the channel.
    static bool ApplyChannelStatistics(EndpointObject::RTPInfo& table,
                                       const zor::medialib::ChannelStat& channel);

    // Whole-call totals of a type: a copy of the live record at index 0
    // with the kept totals of the type added, or a copy of the kept totals
    // when the live record was not filled from a stream. Throws
    // std::out_of_range "stream item not found" without a live record.
    std::shared_ptr<EndpointObject::RTPStreamInfo> GetChannelTotalInfo(
        const EndpointObject::RTPInfo& table, zor::medialib::MediaStreamType type) const;

    // --- session updates ---
    // The whole step of a session update: store the records, reset the
    // table, then per stream make sure its record exists, fill it from the
    // stream and restore its totals.
    void OnSessionUpdated(EndpointObject::RTPInfo& table, const Session& session);
    // Replaces the saved list with copies of the table's records.
    void StoreStatistics(const EndpointObject::RTPInfo& table);
    // Carries the saved totals of the stream's type and index into its new
    // record, for the directions the stream still uses; what stays behind
    // goes to the kept totals.
    void RestoreStatistics(std::shared_ptr<EndpointObject::RTPStreamInfo> record,
                           const Stream* stream);
    // Adds the record's non-empty totals to the kept totals of `type`.
    void SaveTotalStats(zor::medialib::MediaStreamType type, EndpointObject::RTPStreamInfo& record);
    // Keeps a copy of the record as the type's totals when there are none
    // yet (true).
    bool tryAddStreamInfo(EndpointObject::RTPStreamInfo& record);
    std::shared_ptr<EndpointObject::RTPStreamInfo> GetStreamInfo(
        zor::medialib::MediaStreamType& type) const;

    const std::vector<EndpointObject::RTPStreamInfo>& GetSavedList() const { return m_saved; }

private:
    zor::log::Category& m_log;
    std::vector<EndpointObject::RTPStreamInfo> m_saved;
    std::map<zor::medialib::MediaStreamType, std::shared_ptr<EndpointObject::RTPStreamInfo>>
        m_totals;
    // Streams whose missing record was already logged.
    std::set<std::pair<int, int>> m_missingLogged;
};

}  // namespace endpoint
