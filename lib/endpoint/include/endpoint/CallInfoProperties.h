#pragma once

// A call's properties given as a JSON object (the "CallInfo" member of a
// call to be saved) applied to an information record. A key that is missing
// or holds another JSON type leaves its member as it is: integer keys take
// integers (a double is refused), unsigned keys non-negative integers,
// double keys any number; times given as integers are seconds since 1970.

#include "endpoint/EndpointObject.h"
#include "zor/base/json/Value.h"

namespace EndpointObject {

// Applies the call's keys, its signalling and media objects and its stream
// array. A stream array puts new audio, video and secondary video records
// into the table first; stream objects of other kinds are skipped.
void SetCallInfoPropertyValues(CallInfo& info, const zor::base::json::Object& properties);
// One statistics or totals object applied to one record; byte totals give
// their KiB from all 64 bits.
void SetRTPStatisticsInfoPropertyValues(RTPStatisticsInfo& record,
                                        const zor::base::json::Object& properties);
void SetRTPTotalInfoPropertyValues(RTPTotalInfo& record, const zor::base::json::Object& properties);

}  // namespace EndpointObject
