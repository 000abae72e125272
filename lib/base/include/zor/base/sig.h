#pragma once

#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/mutex.hpp>
#include <boost/signals2/optional_last_value.hpp>
#include <boost/signals2/signal_type.hpp>

namespace zor::base {

// A tagged signal over Boost.Signals2. The tag keeps signals of one signature
// apart as types; slots run synchronously, in connection order, on the
// emitting thread, and a slot whose tracked objects expired is skipped.
template <typename Signature, typename Tag, typename Mutex = boost::signals2::mutex,
          typename Combiner = boost::signals2::optional_last_value<void>>
struct sig {
    using tag = Tag;
    using signal_type = typename boost::signals2::signal_type<
        Signature, boost::signals2::keywords::mutex_type<Mutex>,
        boost::signals2::keywords::combiner_type<Combiner>>::type;
    using slot_type = typename signal_type::slot_type;
    using connection = boost::signals2::connection;
};

}  // namespace zor::base
