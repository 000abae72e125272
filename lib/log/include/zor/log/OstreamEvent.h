#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "zor/log/Event.h"

namespace zor::log::details {

// An event whose text is written with stream operators. Fill stream() before
// the event is delivered; the text is taken from the stream on first use.
class event_with_ostringstream : public abstract_lazy_string_event {
public:
    event_with_ostringstream(SharedString categoryName, Priority priority)
        : abstract_lazy_string_event(std::move(categoryName), priority) {}

    std::ostream& stream() { return m_stream; }

protected:
    std::string Produce() const override { return m_stream.str(); }

private:
    std::ostringstream m_stream;
};

}  // namespace zor::log::details
