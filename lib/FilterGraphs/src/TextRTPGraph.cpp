#include "FilterGraphs/TextRTPGraph.h"

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RtcpTransceiver.h"
#include "zor/medialib/RtpMuxer.h"
#include "zor/medialib/RtpOutput.h"
#include "zor/medialib/logging_source_filter.h"
#include "zor/medialib/packet_parser_filter.h"
#include "zor/medialib/packet_to_data_filter.h"
#include "zor/medialib/pin_overrider.h"
#include "zor/medialib/rtp_packet_dropper.h"
#include "zor/medialib/srtp/SRTPFilters.h"
#include "zor/medialib/stun_packet_dropper.h"
#include "zor/medialib/transport/StunFilter.h"
#include "zor/medialib/transport/TurnFilter.h"

namespace FilterGraphs {

using namespace zor::medialib;

void TextRTPGraphTraits::SetErrorListener(Receiver&, zor::medialib::ErrorListener*) {
    // As on the UDP graph: socket hang-ups reach the transmitters' listeners.
}

TextRTPGraph::TextRTPGraph(const std::string& name, MediaStreamType streamType)
    : RtpGraphBase<TextRTPGraphTraits>(name, streamType, 0) {
    LayChains();
}

TextRTPGraph::~TextRTPGraph() {
    StopPacketHop();
}

void TextRTPGraph::LayChains() {
    pin_overrider rtp_demuxer_rtp_path(_rtp_demuxer.get(), RtpMuxerConfig::RTP_PIN_IN,
                                       RtpMuxerConfig::RTP_PIN_OUT);
    pin_overrider rtp_demuxer_rtcp_path(_rtp_demuxer.get(), RtpMuxerConfig::RTCP_PIN_IN,
                                        RtpMuxerConfig::RTCP_PIN_OUT);
    pin_overrider rtp_muxer_rtp_path(_rtp_muxer.get(), RtpMuxerConfig::RTP_PIN_IN,
                                     RtpMuxerConfig::RTP_PIN_OUT);
    pin_overrider rtp_muxer_rtcp_path(_rtp_muxer.get(), RtpMuxerConfig::RTCP_PIN_IN,
                                      RtpMuxerConfig::RTCP_PIN_OUT);

    // Text has no symmetric RTP, DTLS, watchdog or NACK on its paths.
    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(m_RtpReceiver, *_turn_rtp_rx, *_stun_loss_simulator,
                                       *_stun_rtp_rx, rtp_demuxer_rtp_path, *_rtp_loss_simulator,
                                       *_srtp_decrypter, *_packet_parser_filter,
                                       *_pre_rtp_input_logger, _rtp_input),
        "connect_out_to_in_sequentially( m_RtpReceiver , _turn_rtp_rx , _stun_loss_simulator , "
        "_stun_rtp_rx , rtp_demuxer_rtp_path , _rtp_loss_simulator , _srtp_decrypter , "
        "_packet_parser_filter , *_pre_rtp_input_logger , _rtp_input )",
        __FILE__, __LINE__);

    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(m_RtcpReceiver, *_turn_rtcp_rx, *_stun_rtcp_rx,
                                       rtp_demuxer_rtcp_path, *_srtcp_decrypter, *m_RtcpTransceiver,
                                       *_srtcp_encrypter, rtp_muxer_rtcp_path, *_stun_rtcp_tx,
                                       *_turn_rtcp_tx, m_RtcpTransmitter),
        "connect_out_to_in_sequentially( m_RtcpReceiver , _turn_rtcp_rx , _stun_rtcp_rx , "
        "rtp_demuxer_rtcp_path , _srtcp_decrypter , m_RtcpTransceiver , _srtcp_encrypter , "
        "rtp_muxer_rtcp_path , _stun_rtcp_tx , _turn_rtcp_tx , m_RtcpTransmitter )",
        __FILE__, __LINE__);

    // No history storage, output packet logger or outgoing loss simulator.
    // The transmitter's timer thread hands its packets to the dispatcher,
    // where the TURN relay sends them.
    ShouldAlwaysSucceed_Func(
        connect_out_to_in_sequentially(
            *_pre_rtp_output_logger, *_rtp_output, rtp_output_hop(), *_packet_to_data_filter,
            *_srtp_encrypter, rtp_muxer_rtp_path, *_stun_rtp_tx, *_turn_rtp_tx, m_RtpTransmitter),
        "connect_out_to_in_sequentially( *_pre_rtp_output_logger , *_rtp_output , "
        "*_rtp_output_hop , _packet_to_data_filter , _srtp_encrypter , rtp_muxer_rtp_path , "
        "_stun_rtp_tx , _turn_rtp_tx , m_RtpTransmitter )",
        __FILE__, __LINE__);

    ConnectRtcpControllerAndStatistics(_rtp_input);
}

void TextRTPGraph::set_iframe_request_handler(zor::medialib::iframe_request_handler*) {}

void TextRTPGraph::nack_ptypes(const std::vector<zor::medialib::Codec>&) {}

void TextRTPGraph::set_video_source_info(const zor::medialib::MSVideoSourceInfo&) {}

bool TextRTPGraph::is_intra_frame_missing() const {
    return false;
}

bool TextRTPGraph::SubmitKeepAlive(const zor::net::inet_address&, const zor::net::inet_address&) {
    return false;
}

bool TextRTPGraph::SubmitH46019KeepAlive(const zor::net::inet_address&,
                                         const zor::net::inet_address&) {
    return false;
}

void TextRTPGraph::RetransmitPacket(int, const std::vector<std::uint16_t>&) {}

void TextRTPGraph::add_input_codecs(const std::vector<zor::medialib::Codec>& codecs) {
    for (const zor::medialib::Codec& codec : codecs) {
        add_input_codec(codec);
    }
}

}  // namespace FilterGraphs
