#pragma once

// Every header class of the SIP text model.

#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAuthHeaders.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipValueHeaders.h"
