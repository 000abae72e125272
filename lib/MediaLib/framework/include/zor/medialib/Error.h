#pragma once

#include <cstdint>

namespace zor::medialib {

// Result of every pin and filter call. Success, NotPassedOn and SkipFrames
// all count as delivered.
enum class Error : std::uint32_t {
    Success = 0,
    NotPassedOn = 1,    // a skipping filter dropped the frame
    SkipFrames = 2,     // passed on; the sender should skip its next frames
    InvalidInput = 3,   // no block, or a block without data
    InvalidFormat = 4,  // a rate or format setting the filter cannot work with
    NotCarriedOut = 5,  // no owner, or the call failed
    NoDestination = 6,  // no transport or remote address to send to yet
    // The capture device cannot go on in its format.
    CaptureDeviceFailure = 8,
    CameraWatchdog = 9,             // the capture watchdog saw no video
    UnsupportedPixelDepth = 11,     // a picture block of a bit depth the call does not take
    UnsupportedPictureLayout = 11,  // a decoded picture in a layout no converter takes
    NetworkFailure = 13,            // sending media failed
    PictureSizeMismatch = 15,       // the output planes or buffer do not fit the picture
    ScreenWindowLost = 16,          // the shared window went away
    ScreenSourceLost = 17,          // the shared monitor or area cannot be captured
    ResourceFailure = 18,           // a buffer or packet could not be set up
    NoSuchPin = 19,
    CannotConnect = 20,
    NotConnected = 21,  // the output pin has no peer
    NotConfigured = 22,
    RelayInoperative = 24,  // the TURN allocation is out of operation
    CommandRefused = 26,    // a camera-control command the far end cannot take
    // Video filters: a cancelled request, or a frame before start.
    RequestCancelled = 24,
    // A capture device of a source type the graph cannot capture.
    UnknownSourceType = 25,
    // An output of that name exists already.
    NameInUse = 30,
    NoDeviceGraph = 32,  // a channel started without its device-side graph
    NoOutputForPayload = 33,
    // No output of that name.
    NoSuchOutput = 33,
    InvalidDestination = 35,
    // A monitor, window or area that cannot be captured.
    InvalidCaptureSource = 35,
    MediaNotSupported = 36,  // an OnMediaChange refusal
    CoderRefused = 37,       // the codec refused a setting or an encoding
    // No audio device, or it is not set up; also a lost capture device.
    DeviceNotInitialized = 38,
    SourceStartFailed = 39,  // the chosen capture source could not be started
    // The playout device could not be set up; also a lost playout device.
    RendererInitFailed = 40,
    RendererStartFailed = 41,
    // The playout device cannot go on in its format.
    RendererDeviceFailure = 42,
    CaptureObjectsFailed = 45,     // a capture could not open or start its device
    EncoderOpenFailed = 59,        // a video encoder could not be opened or reopened
    EncoderFailure = 60,           // no video encoder, or encoding failed
    MalformedPayload = 64,         // a received payload whose sizes pass its end
    DecoderOpenFailed = 65,        // the decoder (or parser) cannot be opened
    FrameRefused = 66,             // a received frame held back: loss, gap, or waiting for an IDR
    JpegUnsupportedColor = 67,     // not a three-component YCbCr JPEG
    JpegUnsupportedSampling = 68,  // chroma sampling other than 4:4:4, 4:2:2, 4:4:0, 4:2:0
    JpegLibraryError = 69,         // libjpeg reported an error, or no lines could be read
    InvalidRtcpPacket = 72,        // a received RTCP datagram that is rejected and dropped
    CodecSdkFailure = 74,          // a codec SDK's state is missing or refused, or encoding failed
    TcpNotEstablished = 79,
    ConversionFailed = 80,  // a picture could not be converted
    DatagramDropped = 81,   // the socket layer dropped this one datagram; later ones may go
    FecRestoreFailed = 85,  // a packet rebuilt from FEC failed its length check
    FrameDamaged = 86,      // a layered frame with a missing packet or marker
    DeserializationFailed = 87,  // text that cannot be reassembled or parsed
};

// Whether a forwarding filter may treat the result as delivered.
inline bool IsDelivered(Error e) {
    return static_cast<std::uint32_t>(e) <= 2;
}

}  // namespace zor::medialib
