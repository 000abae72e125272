// Signalling start and stop, networking state and provisioning of the desktop endpoint.

#include "MediaEngine/Endpoint.h"

void Endpoint::OnNetworkingStateChanged(KDNetworkingState /*oldState*/,
                                        KDNetworkingState /*newState*/,
                                        KDNetworkingReasonCode /*reason*/) {}
