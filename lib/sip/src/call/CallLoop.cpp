#include "CallLoop.h"

#include <stdexcept>

#include "../transaction/TransactionEnvironment.h"
#include "zor/base/Dispatcher.h"

namespace zor::sip::call {

boost::asio::io_context& CallLoop() {
    if (auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher()) {
        return *dispatcher;
    }
    if (auto* environment = transaction::GetEnvironment()) {
        return environment->Loop();
    }
    throw std::logic_error("SIP call used off the SIP core's thread");
}

}  // namespace zor::sip::call
