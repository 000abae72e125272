#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib::test {

// Keeps the 16-bit samples and the block lengths a decoder hands on.
class CodecPcmSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CodecPcmSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        media_seen.reset(media.Clone());
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        lengths.push_back(block->length);
        const auto* s = reinterpret_cast<const std::int16_t*>(block->data);
        samples.insert(samples.end(), s, s + block->length / 2);
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    std::unique_ptr<Media> media_seen;
    std::vector<std::uint32_t> lengths;
    std::vector<std::int16_t> samples;
};

// Keeps a copy of every packet an encoder hands on, with its start/stop calls.
class CodecPacketSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    struct Packet {
        std::vector<std::uint8_t> bytes;
        std::int64_t time;
        std::uint8_t payload_type;
        mem_block_type type;
    };
    const char* GetFilterName() const override { return "CodecPacketSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        media_seen.reset(media.Clone());
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        ++starts;
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { ++stops; }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        packets.push_back({std::vector<std::uint8_t>(block->data, block->data + block->length),
                           block->time, block->payload_type, block->type});
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    std::vector<std::int64_t> Times() const {
        std::vector<std::int64_t> v;
        for (const auto& p : packets) {
            v.push_back(p.time);
        }
        return v;
    }
    std::vector<std::uint8_t> PayloadTypes() const {
        std::vector<std::uint8_t> v;
        for (const auto& p : packets) {
            v.push_back(p.payload_type);
        }
        return v;
    }

    std::unique_ptr<Media> media_seen;
    std::vector<Packet> packets;
    int starts = 0;
    int stops = 0;
};

// Keeps each block's bytes, all bytes joined in order, and the blocks' fields.
class CodecBlockSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CodecBlockSink"; }
    Error OnMediaChange(IMediaPin*, const Media& m) override {
        media.reset(m.Clone());
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        blocks.emplace_back(reinterpret_cast<const char*>(block->data), block->length);
        bytes.append(blocks.back());
        lengths.push_back(block->length);
        types.push_back(block->type);
        payloadTypes.push_back(block->payload_type);
        times.push_back(block->time);
        return Error::Success;
    }
    std::unique_ptr<Media> media;
    std::vector<std::string> blocks;
    std::string bytes;
    std::vector<std::uint32_t> lengths;
    std::vector<mem_block_type> types;
    std::vector<std::uint8_t> payloadTypes;
    std::vector<std::int64_t> times;
};

// Walks each chain handed on and keeps every block's bytes and fields, with
// the number of OnFrame calls.
class CodecChainSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "CodecChainSink"; }
    Error OnMediaChange(IMediaPin*, const Media& m) override {
        media.reset(m.Clone());
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        ++calls;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            blocks.emplace_back(b->data, b->data + b->length);
            flags.push_back(b->flags);
            times.push_back(b->time);
            payload_types.push_back(b->payload_type);
        }
        return Error::Success;
    }
    std::unique_ptr<Media> media;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint32_t> flags;
    std::vector<std::int64_t> times;
    std::vector<std::uint8_t> payload_types;
    int calls = 0;
};

// Keeps a tight copy of each decoded 4:2:0 picture's planes with its size,
// time and luma address, and counts stops.
class CodecPictureSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    struct Seen {
        std::uint32_t width, height;
        const std::uint8_t* y;
        std::vector<std::uint8_t> luma, cb, cr;
        std::int64_t time;
    };
    const char* GetFilterName() const override { return "CodecPictureSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override { ++stops; }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        const auto* p = static_cast<const YUV420Block*>(block);
        Seen s{p->width, p->height, p->y, {}, {}, {}, p->time};
        for (std::uint32_t r = 0; r < p->height; ++r) {
            s.luma.insert(s.luma.end(), p->y + r * p->y_pitch, p->y + r * p->y_pitch + p->width);
        }
        for (std::uint32_t r = 0; r < p->height / 2; ++r) {
            s.cb.insert(s.cb.end(), p->u + r * p->u_pitch, p->u + r * p->u_pitch + p->width / 2);
            s.cr.insert(s.cr.end(), p->v + r * p->v_pitch, p->v + r * p->v_pitch + p->width / 2);
        }
        pictures.push_back(std::move(s));
        return Error::Success;
    }
    std::vector<Seen> pictures;
    int stops = 0;
};

// Points `p` at a flat grey width x height 4:2:0 picture held in `planes`.
inline void CodecGreyPicture(YUV420Block& p, std::vector<std::uint8_t>& planes, std::uint32_t width,
                             std::uint32_t height) {
    planes.assign(width * height * 3 / 2, 0x80);
    p.width = width;
    p.height = height;
    p.y = planes.data();
    p.u = planes.data() + width * height;
    p.v = p.u + width * height / 4;
    p.y_pitch = width;
    p.u_pitch = p.v_pitch = width / 2;
}

inline IPutBufferPin& CodecIn(Filter& f) {
    return *static_cast<IPutBufferPin*>(f.find_pin(IN_PIN_NAME));
}

// Joins `from`'s output to `to`'s input; a fatal failure where it cannot.
inline void CodecConnect(Filter& from, Filter& to) {
    ASSERT_EQ(from.find_pin(OUT_PIN_NAME)->connect(to.find_pin(IN_PIN_NAME)), Error::Success);
}

}  // namespace zor::medialib::test
