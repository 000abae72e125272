/*
 * Guards an encoder against calls in the wrong order. Each public call is passed to the state that
 * current points at, and that state refuses it or hands it to impl. Encoding and reconfiguring
 * work only between a successful open and the first flush; flush may then be repeated until close,
 * after which open is accepted again. Frame rates are checked here before they reach impl. There
 * is no locking, so callers must serialize their calls.
 */
#pragma once

#include <utility>

#include "zor/medialib/VideoEncoder.h"

namespace zor::medialib {

// Wraps an encoder implementation in a closed / opened / flushing state
// machine that refuses calls out of order without touching the
// implementation. Impl provides open, reconfigure, encode, flush and close
// with VideoEncoder's signatures (it need not derive from it).
template <class Impl>
class GenericVideoEncoder : public VideoEncoder {
public:
    template <class... Args>
    explicit GenericVideoEncoder(Args&&... args) : impl(std::forward<Args>(args)...) {}
    // The states hold references to their owner and current points at a member, so a copied
    // wrapper would drive the source object.
    GenericVideoEncoder(const GenericVideoEncoder&) = delete;
    GenericVideoEncoder& operator=(const GenericVideoEncoder&) = delete;

    ~GenericVideoEncoder() override { current->close(); }

    bool open(const open_arg_t& arg) override { return current->open(arg); }
    bool reconfigure(const reconfigure_arg_t& arg) override { return current->reconfigure(arg); }
    bool encode(const encode_options_t& options, const uncompressed_video_t& in,
                compressed_video_t& out) override {
        return current->encode(options, in, out);
    }
    bool flush(compressed_video_t& out) override { return current->flush(out); }
    void close() override { current->close(); }

    // Direct access skips the state checks: opening or closing impl through it leaves current
    // unchanged.
    Impl& implementation() { return impl; }
    const Impl& implementation() const { return impl; }

private:
    // Refuses everything by default, leaving outputs untouched; each state overrides just the
    // calls it permits. Hence a second open while opened returns false.
    class state_base : public VideoEncoder {
    public:
        explicit state_base(GenericVideoEncoder& o) : owner(o) {}
        bool open(const open_arg_t&) override { return false; }
        bool reconfigure(const reconfigure_arg_t&) override { return false; }
        bool encode(const encode_options_t&, const uncompressed_video_t&,
                    compressed_video_t&) override {
            return false;
        }
        bool flush(compressed_video_t&) override { return false; }
        void close() override {}

    protected:
        GenericVideoEncoder& owner;
    };

    class state_closed final : public state_base {
    public:
        using state_base::state_base;
        bool open(const open_arg_t& arg) override {
            // Implementations divide by both parts of the rate.
            if (!is_valid_frame_rate(arg.frame_rate) || !this->owner.impl.open(arg)) {
                return false;
            }
            this->owner.current = &this->owner.opened;
            return true;
        }
    };

    class state_opened final : public state_base {
    public:
        using state_base::state_base;
        bool reconfigure(const reconfigure_arg_t& arg) override {
            // The rate counts only when its bit is set: with changes 0 and an invalid frame_rate,
            // the request still goes to impl.
            if ((arg.changes & change_frame_rate) != 0 && !is_valid_frame_rate(arg.frame_rate)) {
                return false;
            }
            return this->owner.impl.reconfigure(arg);
        }
        bool encode(const encode_options_t& options, const uncompressed_video_t& in,
                    compressed_video_t& out) override {
            return this->owner.impl.encode(options, in, out);
        }
        bool flush(compressed_video_t& out) override {
            this->owner.current = &this->owner.flushing;
            return this->owner.impl.flush(out);
        }
        void close() override {
            // The state changes first, so the wrapper counts as closed even if impl.close()
            // throws.
            this->owner.current = &this->owner.closed;
            this->owner.impl.close();
        }
    };

    class state_flushing final : public state_base {
    public:
        using state_base::state_base;
        bool flush(compressed_video_t& out) override { return this->owner.impl.flush(out); }
        void close() override {
            this->owner.current = &this->owner.closed;
            this->owner.impl.close();
        }
    };

    // Declared ahead of the states and so destroyed after them; the destructor body closes it
    // while all members still exist.
    Impl impl;
    state_closed closed{*this};
    state_opened opened{*this};
    state_flushing flushing{*this};
    VideoEncoder* current = &closed;
};

}  // namespace zor::medialib
