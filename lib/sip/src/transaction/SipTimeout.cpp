#include "zor/sip/SipTimeout.h"

SipTimeout::SipTimeout(bool fast)
    : T1(500),
      T2(fast ? 500 : 4000),
      TransactionTimeout(fast ? 4000 : 32000),
      InviteCompletedTimeout(32500),
      ProceedingTimeout(60000),
      LingerTimeout(4000),
      ProvisionalRepeatInterval(60000) {}
