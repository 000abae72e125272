/*
 * Turns a call error code into an English sentence through a single switch. Each case returns a
 * string literal directly, and a value without a case drops out of the switch to a general text at
 * the end. The method reads only the stored code and changes nothing, so the same code gives the
 * same text each time.
 */
#include "zor/base/KDTError.h"

// The result is never null and points to a literal that lives as long as the program, so callers
// must not free or modify it.
const char* KDTError::GetString() const {
    switch (m_error) {
        // Success has a text too, so a non-empty result does not signal an error; test the code
        // instead.
        case OK:
            return "OK";
        case IncorrectFormat:
            return "Incorrect Format.";
        case WrongChannel:
            return "Wrong Channel.";
        case WrongState:
            return "Wrong State.";
        case MessageFailed:
            return "Message Failed.";
        case NoResources:
            return "No resources are available.";
        case InvalidResolution:
            return "The resolution specified has invalid dimensions.";
        case InvalidPresentationDevice:
            return "Invalid presentation device. The outgoing presentation was stopped.";
        case FailConnect:
            return "Couldn't connect to the other side";
        case FailNoResponse:
            // The two literals join into one string, and the spaces closing the first keep the
            // sentences apart.
            return "The call could not be completed because the remote party did not respond.  "
                   "Please try the call again or contact your Zelvane Help Desk.";
        case FailCancelled:
            return "The call was cancelled.";
        case FailDecline:
            return "The recipient has declined the call.";
        // Covers refusals other than a plain decline, which has its own case above.
        case FailNegativeReply:
            return "A negative reply other than FAIL_DECLINE was received.";
        case AckTimeout:
            return "Ack Timeout.";
        case ResourceAllocationFailure:
            return "Resource Allocation Failure.";
        case InsufficientBandwidth:
            return "Insufficient Bandwidth.";
        case SessionSetupFailure:
            return "Session Setup Failure.";
        case ConnectionReset:
            return "Connection Reset.";
        case HighFailureRate:
            return "High failure rate causes transition to INACTIVE.";
        case UdpChannelBindFailure:
            return "UDP Channel Bind Failure.";
        case NoMediaNegotiation:
            return "A call came in but media negotiation did not occur";
        // Narrower than InsufficientBandwidth: here a bandwidth was negotiated, but it fell below
        // the minimum.
        case BandwidthBelowMinimum:
            return "The bandwidth negotiated with the third party endpoint for this call is less "
                   "than the minimum allocatable value.";
        case CallToSelf:
            return "Placing a call to yourself is refused.";
        // The three REFER cases concern the transfer request itself: no answer in time, failure,
        // or refusal. The target cases after them concern the party being called.
        case TransferReferTimeout:
            return "REFER request timed out for the transfer operation.";
        case TransferReferFailed:
            return "REFER request failed for the transfer operation.";
        case TransferReferDeclined:
            return "REFER request was declined for the transfer operation.";
        case TransferTargetBusy:
            return "Transfer target is busy.";
        case TransferTargetNoAnswer:
            return "Transfer target is not answering.";
        // This case and the next concern the original call: the first could not put it on hold,
        // the second could not bring it back.
        case TransferHoldFailed:
            return "Transfer: failed to put the original call on hold.";
        case TransferResumeFailed:
            return "Transfer: An active call has been established and unable to resume the "
                   "original call.";
        case AudioDeviceProblem:
            return "There is a problem with the audio device";
        case DspAudioChannelFailure:
            return "DSP Audio Channel Failure.";
        case DspVideoChannelFailure:
            return "DSP Video Channel Failure.";
        case DspOtherFailure:
            return "DSP Other Failure.";
        // Worded as a possibility, since missing media alone does not prove a network fault;
        // MediaNetworkFailure states one outright.
        case NoMediaReceived:
            return "Possible network problem: no media data is being received.";
        // Reports a passed test, so a code other than OK does not always mean failure.
        case VideoTestOk:
            return "Video Test OK.";
        case TestVideoCaptureError:
            return "Test Video Capture Error.";
        case NoVideoFromCamera:
            return "Possible device failure: No video coming from camera.";
        case HardwareVideoEncoderLost:
            return "Hardware video encoder no longer available.";
        case MediaNetworkFailure:
            return "Network failure encountered during media transmission.";
        case IceFailed:
            return "ICE probing failed.";
        case StreamsUnavailable:
            return "Bandwidth management decided that one or more streams were unavailable";
        case RdpEncoderNegotiationFailed:
            return "RDP Encoder negotiation failed";
        case RdpDecoderNegotiationFailed:
            return "RDP Decoder negotiation failed";
        case NoActiveTcpConnections:
            return "No exist active TCP connections";
        // Gives no cause, unlike the next case, which names the loss of the network connection.
        case Reset:
            return "Reset.";
        case ResetNetworkLoss:
            return "Reset on Network Connection Loss.";
        case MediaEngineShutdown:
            return "Media Engine is on shutdown state";
        case ParticipantTimedOut:
            return "Single participant was removed by timeout";
        case ParticipantRemovedByHost:
            return "Participant was removed by the host";
        case ConferenceTerminatedByHost:
            return "Conference was terminated by the host";
        case HostNotArrived:
            return "Conference host has not arrived";
        case HostLeft:
            return "Conference host left conference";
        // Leaves open which of the two preceding situations occurred.
        case HostNotArrivedOrLeft:
            return "Conference host has not arrived or left conference";
        case CodecsNotLoaded:
            return "Codecs library not loaded";
    }
    // Reached by any value that has no case above, so a code added without its own text still
    // yields a usable string.
    return "Unknown error.";
}
