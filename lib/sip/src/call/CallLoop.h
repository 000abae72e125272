#pragma once

// The event loop the call's timers run on: the dispatcher of the calling
// thread (the SIP core's), else the transaction layer's loop.

namespace boost::asio {
class io_context;
}

namespace zor::sip::call {

boost::asio::io_context& CallLoop();

}  // namespace zor::sip::call
