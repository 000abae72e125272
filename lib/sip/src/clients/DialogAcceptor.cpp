#include "zor/sip/DialogAcceptor.h"

namespace zor::sip {

DialogAcceptor::~DialogAcceptor() = default;

InviteAcceptor::~InviteAcceptor() = default;

}  // namespace zor::sip
