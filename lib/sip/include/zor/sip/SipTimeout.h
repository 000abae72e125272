#pragma once

#include <cstdint>

// The timer values of the SIP transactions, in milliseconds (RFC 3261 §17).
// The core keeps one set and every transaction copies it when it is built.
class SipTimeout {
public:
    // The fast set only shortens T2 and the transaction time-out.
    explicit SipTimeout(bool fast = false);
    SipTimeout(const SipTimeout&) = default;
    SipTimeout& operator=(const SipTimeout&) = default;

    uint32_t T1;
    uint32_t T2;
    uint32_t TransactionTimeout;
    uint32_t InviteCompletedTimeout;
    uint32_t ProceedingTimeout;
    uint32_t LingerTimeout;
    uint32_t ProvisionalRepeatInterval;
};
