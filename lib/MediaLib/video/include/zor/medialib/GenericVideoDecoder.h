/*
 * Puts a call-order check in front of a decoder. Public calls go through current, which points at
 * one of three state members; the state either refuses or forwards to impl. A successful open
 * leads to opened, the first flush to flushing, and close back to closed, from where open may be
 * called again. Nothing here locks, so calls on one object must not overlap.
 */
#pragma once

#include <utility>

#include "zor/medialib/VideoDecoder.h"

namespace zor::medialib {

// The decoder form of GenericVideoEncoder: closed / opened / flushing, calls
// out of order refused without touching the implementation.
template <class Impl>
class GenericVideoDecoder : public VideoDecoder {
public:
    template <class... Args>
    explicit GenericVideoDecoder(Args&&... args) : impl(std::forward<Args>(args)...) {}
    // A copy's current and the owner references in its states would still point into the source
    // object.
    GenericVideoDecoder(const GenericVideoDecoder&) = delete;
    GenericVideoDecoder& operator=(const GenericVideoDecoder&) = delete;

    // In the closed state this does nothing, so impl.close() runs only to match a successful open.
    ~GenericVideoDecoder() override { current->close(); }

    bool open(const open_arg_t& arg) override { return current->open(arg); }
    bool decode(const compressed_video_t& in, uncompressed_video_t& out) override {
        return current->decode(in, out);
    }
    bool flush(uncompressed_video_t& out) override { return current->flush(out); }
    void close() override { current->close(); }

    Impl& implementation() { return impl; }
    const Impl& implementation() const { return impl; }

private:
    class state_base : public VideoDecoder {
    public:
        explicit state_base(GenericVideoDecoder& o) : owner(o) {}
        bool open(const open_arg_t&) override { return false; }
        bool decode(const compressed_video_t&, uncompressed_video_t&) override { return false; }
        bool flush(uncompressed_video_t&) override { return false; }
        void close() override {}

    protected:
        GenericVideoDecoder& owner;
    };

    class state_closed final : public state_base {
    public:
        using state_base::state_base;
        bool open(const open_arg_t& arg) override {
            // After a failed open the state stays closed and close() never reaches impl, so Impl
            // must release whatever it had taken.
            if (!this->owner.impl.open(arg)) {
                return false;
            }
            this->owner.current = &this->owner.opened;
            return true;
        }
    };

    class state_opened final : public state_base {
    public:
        using state_base::state_base;
        bool decode(const compressed_video_t& in, uncompressed_video_t& out) override {
            return this->owner.impl.decode(in, out);
        }
        bool flush(uncompressed_video_t& out) override {
            // Switched before the call, so even a flush that returns false ends decoding until
            // close and a new open.
            this->owner.current = &this->owner.flushing;
            return this->owner.impl.flush(out);
        }
        void close() override {
            this->owner.current = &this->owner.closed;
            this->owner.impl.close();
        }
    };

    class state_flushing final : public state_base {
    public:
        using state_base::state_base;
        bool flush(uncompressed_video_t& out) override { return this->owner.impl.flush(out); }
        void close() override {
            this->owner.current = &this->owner.closed;
            this->owner.impl.close();
        }
    };

    Impl impl;
    state_closed closed{*this};
    state_opened opened{*this};
    state_flushing flushing{*this};
    VideoDecoder* current = &closed;
};

}  // namespace zor::medialib
