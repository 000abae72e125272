#pragma once

// One case of a text function whose texts are the enumerators' names.
#define ZOR_CONFERENCE_ENUM_CASE(e) \
    case e:                         \
        return #e
