// Preloaded into every process of the call CPU bench (ours and baresip): the
// coder entry points both use (libx264, libavcodec, libopus) are wrapped to
// add the calling thread's CPU time to the mapped counters of
// CallCpuShared, so codec time is measured the same way on both sides.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "CallCpuShared.h"

namespace {

using zor::bench::CallCpuShared;

CallCpuShared* Shared() {
    static CallCpuShared* shared = []() -> CallCpuShared* {
        const char* path = std::getenv(CallCpuShared::kFileVariable);
        if (path == nullptr) {
            return nullptr;
        }
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        void* p = ::mmap(nullptr, sizeof(CallCpuShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return p == MAP_FAILED ? nullptr : static_cast<CallCpuShared*>(p);
    }();
    return shared;
}

std::uint64_t ThreadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

thread_local int t_depth = 0;

enum class Kind { VideoEncode, VideoDecode, Audio };

// Times one call of the real function; only the outermost call of a thread counts.
template <class F, class... A>
auto Timed(Kind kind, F real, A... args) {
    if (t_depth++ > 0) {
        auto result = real(args...);
        --t_depth;
        return result;
    }
    const std::uint64_t start = ThreadCpuNs();
    auto result = real(args...);
    const std::uint64_t spent = ThreadCpuNs() - start;
    --t_depth;
    if (CallCpuShared* s = Shared()) {
        auto& counter = kind == Kind::VideoEncode   ? s->videoEncodeNs
                        : kind == Kind::VideoDecode ? s->videoDecodeNs
                                                    : s->audioNs;
        counter += spent;
        ++s->calls;
    }
    return result;
}

// The wrapped function in its library: the next definition after ours, or,
// for a library a module dlopen'ed locally (baresip's modules), the one in
// that library, already loaded by the time a module calls in.
template <class F>
F Real(const char* name, const char* library) {
    void* f = ::dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        if (void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD)) {
            f = ::dlsym(handle, name);
        }
    }
    if (f == nullptr) {
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

constexpr const char* kX264 = "libx264.so.164";
constexpr const char* kAvcodec = "libavcodec.so.59";
constexpr const char* kOpus = "libopus.so.0";

// Runs an opening call and files the threads it started.
template <class F>
auto Opening(F open) {
    const std::set<std::string> before = zor::bench::Tasks();
    auto result = open();
    if (CallCpuShared* s = Shared()) {
        zor::bench::FileNewWorkers(*s, before);
    }
    return result;
}

}  // namespace

// The wrapped entry points, declared without the libraries' headers: only
// pointers and integers pass through.
extern "C" {

__attribute__((visibility("default"))) void* x264_encoder_open_164(void* param) {
    static auto real = Real<void* (*)(void*)>("x264_encoder_open_164", kX264);
    return Opening([&] { return real(param); });
}

__attribute__((visibility("default"))) int x264_encoder_encode(void* h, void* nal, void* count,
                                                               void* in, void* out) {
    static auto real =
        Real<int (*)(void*, void*, void*, void*, void*)>("x264_encoder_encode", kX264);
    const int bytes = Timed(Kind::VideoEncode, real, h, nal, count, in, out);
    if (CallCpuShared* s = Shared(); s != nullptr && bytes > 0) {
        s->x264Bytes += static_cast<std::uint64_t>(bytes);
    }
    return bytes;
}

__attribute__((visibility("default"))) int avcodec_open2(void* context, const void* codec,
                                                         void* options) {
    static auto real = Real<int (*)(void*, const void*, void*)>("avcodec_open2", kAvcodec);
    return Opening([&] { return real(context, codec, options); });
}

__attribute__((visibility("default"))) int avcodec_send_frame(void* context, const void* frame) {
    static auto real = Real<int (*)(void*, const void*)>("avcodec_send_frame", kAvcodec);
    return Timed(Kind::VideoEncode, real, context, frame);
}

__attribute__((visibility("default"))) int avcodec_receive_packet(void* context, void* packet) {
    static auto real = Real<int (*)(void*, void*)>("avcodec_receive_packet", kAvcodec);
    return Timed(Kind::VideoEncode, real, context, packet);
}

__attribute__((visibility("default"))) int avcodec_send_packet(void* context, const void* packet) {
    static auto real = Real<int (*)(void*, const void*)>("avcodec_send_packet", kAvcodec);
    return Timed(Kind::VideoDecode, real, context, packet);
}

__attribute__((visibility("default"))) int avcodec_receive_frame(void* context, void* frame) {
    static auto real = Real<int (*)(void*, void*)>("avcodec_receive_frame", kAvcodec);
    return Timed(Kind::VideoDecode, real, context, frame);
}

__attribute__((visibility("default"))) int opus_encode(void* st, const void* pcm, int frame_size,
                                                       unsigned char* data, int max_bytes) {
    static auto real =
        Real<int (*)(void*, const void*, int, unsigned char*, int)>("opus_encode", kOpus);
    return Timed(Kind::Audio, real, st, pcm, frame_size, data, max_bytes);
}

__attribute__((visibility("default"))) int opus_decode(void* st, const unsigned char* data, int len,
                                                       void* pcm, int frame_size, int fec) {
    static auto real =
        Real<int (*)(void*, const unsigned char*, int, void*, int, int)>("opus_decode", kOpus);
    return Timed(Kind::Audio, real, st, data, len, pcm, frame_size, fec);
}

__attribute__((visibility("default"))) int opus_encode_float(void* st, const void* pcm,
                                                             int frame_size, unsigned char* data,
                                                             int max_bytes) {
    static auto real =
        Real<int (*)(void*, const void*, int, unsigned char*, int)>("opus_encode_float", kOpus);
    return Timed(Kind::Audio, real, st, pcm, frame_size, data, max_bytes);
}

__attribute__((visibility("default"))) int opus_decode_float(void* st, const unsigned char* data,
                                                             int len, void* pcm, int frame_size,
                                                             int fec) {
    static auto real = Real<int (*)(void*, const unsigned char*, int, void*, int, int)>(
        "opus_decode_float", kOpus);
    return Timed(Kind::Audio, real, st, data, len, pcm, frame_size, fec);
}

}  // extern "C"
