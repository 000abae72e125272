#pragma once

#include <cstdint>

// Error of the engine's public interface: failed calls, media errors, resets
// and conference removals. Holds the code only; passed by value.
class KDTError {
public:
    enum _Error : std::int32_t {
        OK = 0,

        IncorrectFormat = 10000,
        WrongChannel = 10001,
        WrongState = 10002,
        MessageFailed = 10003,
        NoResources = 10004,
        InvalidResolution = 10006,
        InvalidPresentationDevice = 10007,

        FailConnect = 20000,
        FailNoResponse = 20001,
        FailCancelled = 20002,
        FailDecline = 20003,
        FailNegativeReply = 20004,
        AckTimeout = 20006,
        ResourceAllocationFailure = 20007,
        InsufficientBandwidth = 20008,
        SessionSetupFailure = 20009,
        ConnectionReset = 20010,
        HighFailureRate = 20011,
        UdpChannelBindFailure = 20012,
        NoMediaNegotiation = 20013,
        BandwidthBelowMinimum = 20014,
        CallToSelf = 20015,
        TransferReferTimeout = 20017,
        TransferReferFailed = 20018,
        TransferReferDeclined = 20019,
        TransferTargetBusy = 20020,
        TransferTargetNoAnswer = 20021,
        TransferHoldFailed = 20022,
        TransferResumeFailed = 20023,
        AudioDeviceProblem = 20024,

        DspAudioChannelFailure = 40000,
        DspVideoChannelFailure = 40001,
        DspOtherFailure = 40002,
        NoMediaReceived = 40003,
        VideoTestOk = 40004,
        TestVideoCaptureError = 40005,
        NoVideoFromCamera = 40006,
        HardwareVideoEncoderLost = 40007,
        MediaNetworkFailure = 40008,
        IceFailed = 40011,
        StreamsUnavailable = 40012,
        RdpEncoderNegotiationFailed = 40013,
        RdpDecoderNegotiationFailed = 40014,
        NoActiveTcpConnections = 40015,

        Reset = 50000,
        ResetNetworkLoss = 50001,

        MediaEngineShutdown = 80009,
        ParticipantTimedOut = 80011,
        ParticipantRemovedByHost = 80012,
        ConferenceTerminatedByHost = 80013,
        HostNotArrived = 80014,
        HostLeft = 80015,
        HostNotArrivedOrLeft = 80016,
        CodecsNotLoaded = 80021,
    };

    constexpr KDTError(_Error error = OK) : m_error(error) {}
    constexpr explicit KDTError(std::int32_t code) : m_error(static_cast<_Error>(code)) {}

    constexpr _Error GetError() const { return m_error; }
    constexpr std::int32_t GetCode() const { return m_error; }
    constexpr bool IsOK() const { return m_error == OK; }

    // The fixed English message; "Unknown error." for a code without one.
    const char* GetString() const;

    friend constexpr bool operator==(KDTError a, KDTError b) { return a.m_error == b.m_error; }

private:
    _Error m_error;
};
