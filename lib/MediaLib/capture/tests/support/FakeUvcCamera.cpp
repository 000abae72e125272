/*
 * Builds the descriptor bytes of a USB video camera and plays its control side without hardware.
 * Camera joins the single builders into a device descriptor followed by one configuration.
 * Descriptors of variable length start with a length of 0, which is patched once the last byte is
 * in place. The fake operations share their State with the test, which sets results and answers
 * beforehand and reads the recorded requests afterwards.
 */
#include "FakeUvcCamera.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib::test {

namespace {
// USB stores numbers low byte first: 640 is 0x0280 and becomes 0x80, 0x02. Bits above the low 16
// are dropped.
void put16(UvcBytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(UvcBytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
UvcBytes& operator+=(UvcBytes& a, const UvcBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The 25 bytes that both kinds of frame descriptor begin with. The caller adds the interval part
// and then sets byte 0 to the length.
UvcBytes frameHead(std::uint8_t subtype, std::uint16_t w, std::uint16_t h) {
    UvcBytes d = {0, 0x24, subtype, 1, 0};
    put16(d, w);
    put16(d, h);
    put32(d, 1000000);                   // min bit rate
    put32(d, 50000000);                  // max bit rate
    // Two bytes a pixel, so 640x480 gives 614400. Widening w first keeps the product in unsigned
    // 32-bit arithmetic.
    put32(d, std::uint32_t{w} * h * 2);  // max frame buffer
    // Intervals count units of 100 ns, so 333333 is about 30 frames a second.
    put32(d, 333333);                    // default interval
    return d;
}
}  // namespace

UvcBytes UvcDescriptorBuilder::DeviceDescriptor(std::uint8_t configurations) {
    return {18,   1,    0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x6D,
            0x04, 0x2D, 0x08, 0x11, 0x00, 1,    2,    3,  configurations};
}
UvcBytes UvcDescriptorBuilder::Interface(std::uint8_t number, std::uint8_t subclass) {
    // Class 0x0E is video; subclass 1 is the control interface and 2 the streaming one. The
    // descriptor announces alternate setting 0 with one endpoint.
    return {9, 4, number, 0, 1, 0x0E, subclass, 0, 0};
}
UvcBytes UvcDescriptorBuilder::ControlHeader() {
    // The last two bytes say that one streaming interface belongs to this control interface and
    // that its number is 1, which has to match the Interface(1, 2) in Camera.
    return {13, 0x24, 1, 0x00, 0x01, 0x4D, 0x00, 0x80, 0xC3, 0xC9, 0x01, 1, 1};
}
UvcBytes UvcDescriptorBuilder::ExtensionUnit(std::uint8_t unitId, const UvcBytes& guid) {
    UvcBytes d = {0, 0x24, 6, unitId};
    d += guid;
    d.insert(d.end(), {17, 1, 2, 2, 0xFF, 0xFF, 0});  // controls, pins, bmControls, iExtension
    d[0] = static_cast<std::uint8_t>(d.size());
    return d;
}
UvcBytes UvcDescriptorBuilder::H264Guid() {
    return {0x41, 0x76, 0x9e, 0xa2, 0x04, 0xde, 0xe3, 0x47,
            0x8b, 0x2b, 0xf4, 0x34, 0x1a, 0xff, 0x00, 0x3b};
}
UvcBytes UvcDescriptorBuilder::InputHeader(std::uint8_t formats) {
    UvcBytes d = {0, 0x24, 1, formats, 0, 0, 0x81, 0, 2, 0, 0, 0, 0};
    // Thirteen fixed bytes and one more for each format, so two formats give a length of 15.
    for (int i = 0; i < formats; ++i)
        d.push_back(0);
    d[0] = static_cast<std::uint8_t>(d.size());
    d[4] = 0;  // wTotalLength filled by nobody reads it; stays 0
    return d;
}
UvcBytes UvcDescriptorBuilder::MjpegFormat(std::uint8_t index, std::uint8_t frames) {
    return {11, 0x24, 6, index, frames, 1, 1, 0, 0, 0, 0};
}
UvcBytes UvcDescriptorBuilder::UncompressedFormat(std::uint8_t index, std::uint8_t frames) {
    UvcBytes d = {27, 0x24, 4, index, frames};
    const UvcBytes yuy2 = {'Y',  'U',  'Y',  '2',  0x00, 0x00, 0x10, 0x00,
                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    d += yuy2;
    d.insert(d.end(), {16, 1, 0, 0, 0, 0});
    return d;
}
UvcBytes UvcDescriptorBuilder::DiscreteFrame(std::uint8_t subtype, std::uint16_t w, std::uint16_t h,
                                             const std::vector<std::uint32_t>& intervals) {
    UvcBytes d = frameHead(subtype, w, h);
    // The count doubles as the interval type, where 0 means a continuous range, so the list must
    // not be empty. Three intervals make 25 + 1 + 12 = 38 bytes.
    d.push_back(static_cast<std::uint8_t>(intervals.size()));
    for (auto i : intervals)
        put32(d, i);
    d[0] = static_cast<std::uint8_t>(d.size());
    return d;
}
UvcBytes UvcDescriptorBuilder::ContinuousFrame(std::uint8_t subtype, std::uint16_t w,
                                               std::uint16_t h, std::uint32_t minInterval,
                                               std::uint32_t maxInterval, std::uint32_t step) {
    UvcBytes d = frameHead(subtype, w, h);
    // Type 0 announces a range: shortest interval, longest interval and step follow instead of a
    // list.
    d.push_back(0);
    put32(d, minInterval);
    put32(d, maxInterval);
    put32(d, step);
    d[0] = static_cast<std::uint8_t>(d.size());
    return d;
}
UvcBytes UvcDescriptorBuilder::Configuration(const UvcBytes& body) {
    UvcBytes d = {9, 2, 0, 0, 2, 1, 0, 0x80, 250};
    d += body;
    // The total covers this 9-byte header and the whole body, low byte first; it can only be
    // filled in after the body is appended.
    d[2] = static_cast<std::uint8_t>(d.size());
    d[3] = static_cast<std::uint8_t>(d.size() >> 8);
    return d;
}
UvcBytes UvcDescriptorBuilder::Camera(bool withH264Unit) {
    UvcBytes body = Interface(0, 1);
    body += ControlHeader();
    if (withH264Unit)
        body += ExtensionUnit(3, H264Guid());
    // A decoy whose GUID differs in a single bit (0x41 becomes 0x40). It is present with or
    // without the real unit, so a lookup that compares loosely would pick unit 4.
    UvcBytes other = H264Guid();
    other[0] ^= 1;
    body += ExtensionUnit(4, other);
    body += {7, 5, 0x83, 3, 16, 0, 8};  // interrupt endpoint
    body += Interface(1, 2);
    body += InputHeader(2);
    body += MjpegFormat(1, 2);
    body += DiscreteFrame(7, 640, 480, {333333, 666666, 1000000});
    body += ContinuousFrame(7, 1280, 720, 333333, 2000000, 333333);
    body += UncompressedFormat(2, 1);
    body += DiscreteFrame(5, 640, 480, {333333, 666666, 1000000});
    body += {6, 0x24, 13, 1, 1, 4};  // colour matching
    UvcBytes all = DeviceDescriptor(1);
    all += Configuration(body);
    return all;
}

// Counts n down over the recorded SET_CUR requests of the selector. A request that was made to
// fail counts as well and has no data, so an empty result can mean a failed request or none at
// all.
UvcBytes FakeUvcOps::State::Sent(std::uint8_t selector, int n) const {
    for (const auto& r : requests) {
        if (r.request == 0x01 && r.selector == selector && n-- == 0)
            return r.data;
    }
    return {};
}

int FakeUvcOps::OpenControlInterface() {
    ++m_state->opens;
    return m_state->openResult;
}
int FakeUvcOps::CloseControlInterface() {
    ++m_state->closes;
    return m_state->closeResult;
}
int FakeUvcOps::ControlRequest(std::uint8_t request, std::uint8_t unit, std::uint8_t selector,
                               std::uint8_t* data, std::uint16_t length, std::uint32_t& done) {
    done = 0;
    // The unit is not part of the key: two units with the same selector share answers and
    // failures.
    const auto key = std::make_pair(request, selector);
    if (auto f = m_state->failures.find(key); f != m_state->failures.end()) {
        // A failing request is still recorded, but without data; the stored answer stays as it was
        // and done remains 0.
        m_state->requests.push_back({request, unit, selector, {}});
        return f->second;
    }
    if (request == 0x01) {
        m_state->requests.push_back({request, unit, selector, UvcBytes(data, data + length)});
        // What was set becomes the answer to the next GET_CUR (0x81) of that selector, as on a
        // device that accepts the value.
        m_state->answers[{0x81, selector}] = UvcBytes(data, data + length);
    } else {
        const auto& answer = m_state->answers[key];
        // Zeroed first because an answer may be shorter than the request: a 2-byte answer to a
        // 4-byte request gives those two bytes and two zeros. A longer one is cut, and without an
        // answer the result is all zeros.
        std::memset(data, 0, length);
        if (!answer.empty()) {
            std::memcpy(data, answer.data(), std::min<std::size_t>(answer.size(), length));
        }
        m_state->requests.push_back({request, unit, selector, UvcBytes(data, data + length)});
    }
    done = length;
    return 0;
}

}  // namespace zor::medialib::test
