/*
 * Builds the credentials, streams and graph double that the DTLS tests work with.
 * MakeCredentials() creates one side's certificate, PeerView() reduces it to what the other side
 * may know, and MakeStream() puts both into a stream with its addresses and ICE pairs. FakeGraph
 * then takes the handshake attempts and either runs them through DTLS filters or just stores them,
 * depending on how it was constructed.
 */
#include "DtlsTestSupport.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::dtls::test {

std::shared_ptr<zor::sip::TLSProfile> MakeCredentials() {
    X509* x509 = nullptr;
    EVP_PKEY* key = nullptr;
    auto profile = std::make_shared<zor::sip::TLSProfile>();
    if (!zor::net::Certificate::GenerateCertificateAndPrivateKey(
            &x509, &key, 0, 0, 30, zor::net::Certificate::HashSHA256)) {
        // Reports no error: the caller gets a profile whose certificate, key and fingerprint were
        // never filled in.
        return profile;
    }
    profile->certificate = zor::net::Certificate::X509ToString(x509);
    profile->privateKey = zor::net::Certificate::KeyToString(key);
    // The profile holds text copies, so the OpenSSL objects are released here.
    X509_free(x509);
    EVP_PKEY_free(key);
    // The digest name and hashFunction must agree, since the peer compares the certificate using
    // both.
    profile->fingerprint = FingerprintOf(profile->certificate, "SHA256");
    profile->hashFunction = zor::encryption::HASH_FUNC_SHA256;
    return profile;
}

// Leaves the certificate and private key unset, so a test cannot use the peer's secrets by
// mistake.
std::shared_ptr<zor::sip::TLSProfile> PeerView(const zor::sip::TLSProfile& credentials) {
    auto view = std::make_shared<zor::sip::TLSProfile>();
    view->fingerprint = credentials.fingerprint;
    view->hashFunction = credentials.hashFunction;
    return view;
}

std::string FingerprintOf(const std::string& pem, const char* digest) {
    const zor::net::Certificate certificate(pem);
    const EVP_MD* md = EVP_get_digestbyname(digest);
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The order matters: X509_digest() runs only with a parsed certificate and a known digest. Any
    // failure gives an empty string.
    if (!certificate.IsInitialized() || md == nullptr ||
        X509_digest(certificate.GetX509(), md, bytes, &size) != 1) {
        return {};
    }
    return zor::net::Certificate::FingerprintToRfc4572(
        std::vector<std::uint8_t>(bytes, bytes + size));
}

zor::net::inet_address Loopback(std::uint16_t port) {
    auto a = zor::net::inet_address::from_string("127.0.0.1");
    a.port(port);
    return a;
}

std::shared_ptr<endpoint::Stream> MakeStream(const StreamSetup& setup) {
    auto codecs = std::make_shared<endpoint::CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(endpoint::CodecSettings::SETTINGS_KEY));
    // With mux, RTCP shares the RTP socket and the second one is null. Without channels the stream
    // gets a null pointer.
    auto channels = setup.channels
                        ? std::make_shared<endpoint::StreamTransportChannels>(
                              zor::net::ITT_UDP, nullptr, std::make_shared<NullPacketIO>(),
                              setup.mux ? nullptr : std::make_shared<NullPacketIO>())
                        : nullptr;
    std::shared_ptr<endpoint::Stream> stream;
    // Every kind other than audio becomes a VideoStream; index is used only there.
    if (setup.kind == zor::medialib::MEDIA_STREAM_AUDIO) {
        stream = std::make_shared<endpoint::AudioStream>(codecs, channels, KDMM_ALL);
    } else {
        stream = std::make_shared<endpoint::VideoStream>(
            setup.kind, setup.index, codecs, channels, KDMM_ALL,
            std::make_shared<endpoint::MaxPerformanceInfo>());
    }
    stream->SetTransportChannels(channels);
    stream->SetRemoteRtpAddress(setup.remoteRtp);
    stream->SetRemoteRtcpAddress(setup.remoteRtcp);
    stream->SetRtcpMuxInUse(setup.mux);
    zor::fwt::IceCandidatePair rtp;
    zor::fwt::IceCandidatePair rtcp;
    rtp.local.address = zor::fwt::IceInetAddress(setup.localRtp, false);
    rtp.remote.address = zor::fwt::IceInetAddress(setup.remoteRtp, false);
    rtcp.local.address = zor::fwt::IceInetAddress(setup.localRtcp, false);
    rtcp.remote.address = zor::fwt::IceInetAddress(setup.remoteRtcp, false);
    // Otherwise both pairs keep their default state, for tests of a stream whose ICE is not
    // finished.
    if (setup.icePairsCompleted) {
        rtp.state = zor::fwt::ICE_PAIR_COMPLETED;
        rtcp.state = zor::fwt::ICE_PAIR_COMPLETED;
    }
    stream->SetIcePairs(rtp, rtcp);
    stream->SetLocalFingerprint(setup.local);
    stream->SetRemoteFingerprint(setup.peer);
    return stream;
}

FakeGraph::FakeGraph(bool withFilters) : withFilters(withFilters) {}

void FakeGraph::EnableDtlsHandshakes(const std::shared_ptr<DtlsHandshakingHandlers>& handlers) {
    ++enables;
    if (withFilters) {
        rtpRx.enable(handlers);
        rtcpRx.enable(handlers);
    }
}

void FakeGraph::StartDtlsHandshaking(std::unique_ptr<DtlsHandshakingHandler> handler) {
    // Read first, because each path below moves the handler away.
    const auto component = handler->io_state->component;
    if (!withFilters) {
        started.push_back(std::move(handler));
        return;
    }
    if (component == DTLS_COMPONENT_RTP || component == DTLS_COMPONENT_RTCP) {
        Rx(component)->handshake(std::move(handler));
        return;
    }
    // A component without a filter still gets an answer: the handler is delivered with an error,
    // as a finished attempt would be.
    handler->result = DTLS_BAD_HANDSHAKING_TYPE;
    DtlsHandshakingHandlers::PostDelivery(std::move(handler));
}

void FakeGraph::StopDtlsHandshaking() {
    // Counted in both modes, so the recorder can check the calls too.
    ++stops;
    if (withFilters) {
        rtpRx.disable();
        rtcpRx.disable();
    }
}

}  // namespace zor::dtls::test
