// The recording writer filter over a container that only records what it
// is handed: refusals and their codes, pictures of any pitch, the stop, and
// failures reported upward.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KitCodecTestSupport.h"
#include "LogCapture.h"
#include "RecorderTestSupport.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MultimediaFileWriter.h"
#include "zor/medialib/MultimediaFileWriterFilter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::medialib::recorder_test::FakeContainer;

namespace {

// Runs the filter against a FakeContainer, so tests can inspect what reached the container or make
// opening and writing fail on demand. Harness hands the container to the filter and keeps a plain
// pointer for looking inside, while AudioBlock and PaddedPicture supply frames that own their
// memory. Tests that check recorded data set a path and the media, start a pin, push frames and
// stop before they read the record. The refusal cases each run on a fresh filter that was never
// started, so they need neither codecs nor media.
constexpr const char* kCategory = "recording.test.FileWriter";
constexpr std::int64_t kMs = 1000000;

struct Harness {
    Harness() {
        auto writer = std::make_unique<FakeContainer>();
        // The pointer has to be taken before the move below. The filter owns the container from
        // then on, so the pointer is good only while the filter keeps its writer.
        container = writer.get();
        filter = std::make_unique<MultimediaFileWriterFilter>(kCategory, std::move(writer));
    }
    FakeContainer* container;
    std::unique_ptr<MultimediaFileWriterFilter> filter;
};

// 20 ms of 48 kHz mono in a plain block.
struct AudioBlock {
    // The sine phase follows from the running sample number, index * 960 + i, so consecutive
    // indexes give an unbroken 1 kHz tone. Block 1 starts at sample 960 and is stamped 20 ms.
    explicit AudioBlock(int index) : pcm(960) {
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = static_cast<std::int16_t>(
                6000 *
                std::sin(2 * M_PI * 1000 * (index * 960.0 + static_cast<double>(i)) / 48000));
        }
        // The block points into this object's own vector. A copied AudioBlock would still point at
        // the samples of the one it was copied from, so the tests keep these as locals or behind
        // unique_ptr.
        block.data = reinterpret_cast<std::uint8_t*>(pcm.data());
        block.length = static_cast<std::uint32_t>(pcm.size() * 2);
        block.time = index * 20 * kMs;
    }
    std::vector<std::int16_t> pcm;
    mem_block block;
};

// A picture in padded planes: the padding holds bright noise that would
// show up in a picture read with the wrong pitch.
struct PaddedPicture {
    // Copies a tight picture row by row into wider planes. At width 640 and pitch 704, row 1 is
    // read from byte 640 of the source and written at byte 704, which leaves 64 bytes of 255 after
    // each luma row. A pitch equal to the width gives planes without padding.
    PaddedPicture(std::uint32_t w, std::uint32_t h, std::uint32_t pitch, int frame)
        : source(w, h, frame) {
        const std::uint32_t cp = pitch / 2;
        // The planes are filled with extremes first and then overwritten with the picture, so what
        // remains between the rows is far from neutral chroma and shows up in a comparison.
        y.assign(static_cast<std::size_t>(pitch) * h, 255);
        u.assign(static_cast<std::size_t>(cp) * (h / 2), 0);
        v.assign(u.size(), 255);
        for (std::uint32_t r = 0; r < h; ++r) {
            std::copy_n(source.y.begin() + r * w, w, y.begin() + r * pitch);
        }
        for (std::uint32_t r = 0; r < h / 2; ++r) {
            std::copy_n(source.u.begin() + r * (w / 2), w / 2, u.begin() + r * cp);
            std::copy_n(source.v.begin() + r * (w / 2), w / 2, v.begin() + r * cp);
        }
        block.width = w;
        block.height = h;
        block.y = y.data();
        block.u = u.data();
        block.v = v.data();
        block.y_pitch = pitch;
        block.u_pitch = cp;
        block.v_pitch = cp;
        // Pictures are stamped 33 ms apart by frame number. Tests that need another spacing, or
        // that reuse frame numbers, overwrite the time before pushing.
        block.time = frame * 33 * kMs;
    }
    kit_test::KitPicture source;
    std::vector<std::uint8_t> y, u, v;
    YUV420Block block;
};

// The pitch here is what the descriptor announces; each YUV420Block carries its own pitches as
// well, and the two can differ. 3000 ticks at 90000 Hz describe 30 pictures a second.
VideoMedia video_media(std::uint32_t w, std::uint32_t h, std::uint32_t pitch) {
    VideoMedia v;
    v.width = w;
    v.height = h;
    v.y_pitch = pitch;
    v.u_pitch = pitch / 2;
    v.clock_rate = 90000;
    v.ticks_per_frame = 3000;
    return v;
}

class MultimediaFileWriterFilterTest : public testing::Test {
protected:
    // Runs once before the first test of this fixture, so the tests that encode share one load of
    // the codecs.
    static void SetUpTestSuite() { ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR)); }
};

// One refused call: what to do to the filter, the code it must return and the log text it must
// leave. The name becomes part of the test name, so it has to be unique and free of spaces and
// dashes.
struct RefusalCase {
    const char* name;
    std::function<Error(MultimediaFileWriterFilter&)> call;
    Error code;
    const char* line;
};

class MultimediaFileWriterFilterRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(MultimediaFileWriterFilterRefusal, AnswersItsCodeAndLogsWhy) {
    const RefusalCase& c = GetParam();
    zor::net::test::LogCapture log(kCategory, zor::log::Priority::Error);
    Harness h;
    EXPECT_EQ(c.call(*h.filter), c.code);
    // Exactly one match is required, so a silent refusal fails as does one that logs the same
    // reason twice.
    EXPECT_EQ(log.Count(c.line), 1u) << testing::PrintToString(log.Messages());
}

// A pin that belongs to no filter. It sits at namespace scope so that the captureless lambdas
// below can take its address.
PutBufferPin g_foreignPin;

INSTANTIATE_TEST_SUITE_P(
    Codes, MultimediaFileWriterFilterRefusal,
    testing::Values(
        RefusalCase{"no_block",
                    [](MultimediaFileWriterFilter& f) { return f.OnFrame(&f.audio_in(), nullptr); },
                    Error::InvalidInput, "OnFrame : NULL pointer passed as pointer to mem_block"},
        RefusalCase{"chained_block",
                    [](MultimediaFileWriterFilter& f) {
                        AudioBlock a(0), b(1);
                        // Both blocks are valid by themselves, so the link between them is the
                        // only ground for refusing.
                        a.block.next = &b.block;
                        return f.OnFrame(&f.audio_in(), &a.block);
                    },
                    Error::UnsupportedPixelDepth, "OnFrame : non-NULL mem_block::next_"},
        RefusalCase{"unknown_pin",
                    [](MultimediaFileWriterFilter& f) {
                        AudioBlock a(0);
                        return f.OnFrame(&g_foreignPin, &a.block);
                    },
                    Error::NotConnected, "OnFrame : unknown pin"},
        RefusalCase{"empty_audio",
                    [](MultimediaFileWriterFilter& f) {
                        // A default block with no samples assigned is not a null pointer, so it
                        // gets past the pointer check and is refused at the push, with a different
                        // code from the null case.
                        mem_block empty;
                        return f.OnFrame(&f.audio_in(), &empty);
                    },
                    Error::NotPassedOn, "failed to push data to AudioInput"},
        RefusalCase{"picture_without_v",
                    [](MultimediaFileWriterFilter& f) {
                        PaddedPicture p(64, 32, 64, 0);
                        // Luma and the other chroma plane stay valid, so the refusal rests on the
                        // one missing plane.
                        p.block.v = nullptr;
                        return f.OnFrame(&f.video_in(), &p.block);
                    },
                    Error::NotPassedOn, "failed to push data to VideoInput"},
        RefusalCase{"video_descriptor_on_audio",
                    [](MultimediaFileWriterFilter& f) {
                        return f.OnMediaChange(&f.audio_in(), video_media(64, 32, 64));
                    },
                    Error::MediaNotSupported, "OnMediaChange : not an audio descriptor"},
        RefusalCase{"audio_descriptor_on_video",
                    [](MultimediaFileWriterFilter& f) {
                        return f.OnMediaChange(&f.video_in(),
                                               AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE));
                    },
                    Error::MediaNotSupported, "OnMediaChange : not a video descriptor"},
        RefusalCase{"descriptor_on_unknown_pin",
                    [](MultimediaFileWriterFilter& f) {
                        return f.OnMediaChange(&g_foreignPin,
                                               AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE));
                    },
                    Error::NotConnected, "OnMediaChange : unknown pin"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// With a null writer each call must still return an answer instead of reaching through the
// pointer. OnStop returns nothing, so its log line is the only evidence that it noticed.
TEST(MultimediaFileWriterFilterNoWriter, EveryOperationReportsTheMissingWriter) {
    zor::net::test::LogCapture log(kCategory, zor::log::Priority::Error);
    MultimediaFileWriterFilter f(kCategory, nullptr);
    AudioBlock a(0);
    EXPECT_FALSE(f.SetFilePath("/tmp/x"));
    EXPECT_EQ(f.OnMediaChange(&f.audio_in(), AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::NotCarriedOut);
    EXPECT_EQ(f.OnStart(&f.audio_in()), Error::NotCarriedOut);
    EXPECT_EQ(f.OnFrame(&f.audio_in(), &a.block), Error::NotCarriedOut);
    EXPECT_EQ(f.Pause(), Error::NotCarriedOut);
    EXPECT_EQ(f.Resume(), Error::NotCarriedOut);
    EXPECT_FALSE(f.is_enable_hw_accelerated_encoding());
    f.OnStop(&f.audio_in());
    EXPECT_EQ(log.Count("SetFilePath : MultimediaFileWriter not instantiated"), 1u);
    EXPECT_EQ(log.Count("OnStop : MultimediaFileWriter not instantiated"), 1u);
}

TEST(MultimediaFileWriterFilterPins, CarriesTheTwoNamedPins) {
    Harness h;
    EXPECT_STREQ(h.filter->GetFilterName(), "MultimediaFileWriterFilter");
    EXPECT_EQ(h.filter->find_pin("AudioIn"), &h.filter->audio_in());
    EXPECT_EQ(h.filter->find_pin("VideoIn"), &h.filter->video_in());
    // Set and read back with a writer present; without one, the getter answers false, as the test
    // above expects.
    h.filter->set_enable_hw_accelerated_encoding(true);
    EXPECT_TRUE(h.filter->is_enable_hw_accelerated_encoding());
}

// A picture whose rows are 704 bytes apart at width 640 is recorded as the
// picture itself, not sheared by the padding.
TEST_F(MultimediaFileWriterFilterTest, PaddedPicturesAreRecordedWithoutShear) {
    constexpr int kFrames = 8;
    Harness h;
    ASSERT_TRUE(h.filter->SetFilePath("/tmp/never-created.raw"));
    ASSERT_EQ(h.filter->OnMediaChange(&h.filter->video_in(), video_media(640, 360, 704)),
              Error::Success);
    ASSERT_EQ(h.filter->OnStart(&h.filter->video_in()), Error::Success);
    // The pictures are kept past the push because their sources are compared with the decoded
    // output after the stop.
    std::vector<std::unique_ptr<PaddedPicture>> pictures;
    for (int i = 0; i < kFrames; ++i) {
        pictures.push_back(std::make_unique<PaddedPicture>(640, 360, 704, i));
        ASSERT_EQ(h.filter->OnFrame(&h.filter->video_in(), &pictures.back()->block),
                  Error::Success);
    }
    h.filter->OnStop(&h.filter->video_in());
    // The record is read only after the stop, when the queued pictures have been written; earlier
    // it could hold fewer than were pushed.
    const auto r = h.container->record();
    EXPECT_EQ(r.video_format.width, 640u);
    // One coded unit per picture is expected. The loop below pairs source and decoded picture by
    // index, so both counts have to hold before it runs.
    ASSERT_EQ(r.video.size(), static_cast<std::size_t>(kFrames));
    const auto decoded = recorder_test::decode_all(r.video);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(decoded[i].width, 640u);
        EXPECT_GT(recorder_test::luma_psnr(pictures[i]->source.y.data(), decoded[i]), 30.0) << i;
    }
}

// A burst pushed just before the stop is in the file; the first stop on
// either pin ends the recording, later frames are taken but never written.
TEST_F(MultimediaFileWriterFilterTest, StopWritesTheLastBurstAndEndsTheRecording) {
    Harness h;
    ASSERT_TRUE(h.filter->SetFilePath("/tmp/never-created.raw"));
    ASSERT_EQ(h.filter->OnMediaChange(&h.filter->audio_in(),
                                      AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::Success);
    ASSERT_EQ(h.filter->OnMediaChange(&h.filter->video_in(), video_media(320, 180, 320)),
              Error::Success);
    ASSERT_EQ(h.filter->OnStart(&h.filter->audio_in()), Error::Success);
    ASSERT_EQ(h.filter->OnStart(&h.filter->video_in()), Error::Success);
    std::vector<std::unique_ptr<AudioBlock>> audio;
    std::vector<std::unique_ptr<PaddedPicture>> video;
    for (int i = 0; i < 50; ++i) {
        audio.push_back(std::make_unique<AudioBlock>(i));
        ASSERT_EQ(h.filter->OnFrame(&h.filter->audio_in(), &audio.back()->block), Error::Success);
        // A picture goes with every second block, so 50 blocks of 20 ms make 1 s of audio and 25
        // pictures 40 ms apart.
        if (i % 2 == 0) {
            video.push_back(std::make_unique<PaddedPicture>(320, 180, 320, i / 2));
            // Replaces the 33 ms spacing from the constructor. Picture 1 would be stamped 33 ms,
            // but it goes with audio block 2 at 40 ms.
            video.back()->block.time = i * 20 * kMs;
            ASSERT_EQ(h.filter->OnFrame(&h.filter->video_in(), &video.back()->block),
                      Error::Success);
        }
    }
    // The path is locked while a recording runs; the same call succeeds at the end of the test,
    // after the stop.
    EXPECT_FALSE(h.filter->SetFilePath("/tmp/other.raw"));
    h.filter->OnStop(&h.filter->audio_in());
    const auto r = h.container->record();
    ASSERT_EQ(r.video.size(), 25u);
    // 1 s of audio: every sample is in whole 1024-sample units.
    EXPECT_GE(r.audio.size() * 1024, 48000u);
    EXPECT_EQ(h.container->count("close_file"), 1u);
    PaddedPicture late(320, 180, 320, 30);
    // Success here means only that the frame was accepted; the unchanged count of 25 below shows
    // that it was not recorded.
    EXPECT_EQ(h.filter->OnFrame(&h.filter->video_in(), &late.block), Error::Success);
    h.filter->OnStop(&h.filter->video_in());
    // Stopping again, on the other pin or with null, must not close the file a second time.
    h.filter->OnStop(nullptr);
    EXPECT_EQ(h.container->record().video.size(), 25u);
    EXPECT_EQ(h.container->count("close_file"), 1u);
    EXPECT_TRUE(h.filter->SetFilePath("/tmp/other.raw"));
}

// A write that fails (a full disk) ends writing and reaches the owner once
// with its errno; the file is still closed.
TEST_F(MultimediaFileWriterFilterTest, WriteFailureIsReportedWithItsErrno) {
    Harness h;
    // Ten pictures are pushed and the record must end with three, the setting used here.
    h.container->fail_video_at = 3;
    h.container->write_errno = ENOSPC;
    std::mutex m;
    std::vector<int> reported;
    h.filter->set_failure_callback([&](int e) {
        // The callback may run on a thread other than the test's, so the list is touched only
        // under the lock, also when it is read at the end.
        std::lock_guard<std::mutex> lock(m);
        reported.push_back(e);
    });
    ASSERT_TRUE(h.filter->SetFilePath("/tmp/never-created.raw"));
    ASSERT_EQ(h.filter->OnMediaChange(&h.filter->video_in(), video_media(320, 180, 320)),
              Error::Success);
    ASSERT_EQ(h.filter->OnStart(&h.filter->video_in()), Error::Success);
    std::vector<std::unique_ptr<PaddedPicture>> video;
    for (int i = 0; i < 10; ++i) {
        video.push_back(std::make_unique<PaddedPicture>(320, 180, 320, i));
        // Pushing keeps succeeding after the failed write, because the failure is reported through
        // the callback and not through OnFrame.
        ASSERT_EQ(h.filter->OnFrame(&h.filter->video_in(), &video.back()->block), Error::Success);
    }
    h.filter->OnStop(nullptr);
    EXPECT_EQ(h.container->record().video.size(), 3u);
    EXPECT_EQ(h.container->count("close_file"), 1u);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(reported, std::vector<int>{ENOSPC});
}

// A file that cannot be made is reported with its errno; frames are then
// taken until the queue is full and refused after that.
TEST_F(MultimediaFileWriterFilterTest, FailedFileCreationIsReportedAndQueuesFillUp) {
    Harness h;
    h.container->open_result = false;
    h.container->open_errno = EEXIST;
    std::mutex m;
    std::vector<int> reported;
    h.filter->set_failure_callback([&](int e) {
        std::lock_guard<std::mutex> lock(m);
        reported.push_back(e);
    });
    ASSERT_EQ(h.filter->OnStart(&h.filter->audio_in()), Error::Success);
    AudioBlock a(0);
    ASSERT_EQ(h.filter->OnFrame(&h.filter->audio_in(), &a.block), Error::Success);
    ASSERT_TRUE(h.container->wait(
        [](const recorder_test::ContainerRecord& r) { return !r.calls.empty(); }));
    // The count below is exact only if nothing takes blocks off the queue meanwhile, so the test
    // waits until the container has seen a call and the writer has stopped running.
    while (h.container->is_running()) {
        std::this_thread::yield();
    }
    std::size_t accepted = 0;
    // One more try than the queue has room for: 1000 are accepted and one is refused. The block
    // pushed before the failure takes up none of these places.
    for (int i = 0; i < 1001; ++i) {
        accepted += h.filter->OnFrame(&h.filter->audio_in(), &a.block) == Error::Success ? 1 : 0;
    }
    EXPECT_EQ(accepted, 1000u);
    h.filter->OnStop(nullptr);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(reported, std::vector<int>{EEXIST});
}

// The two media threads push at full rate at once: nothing is refused
// below the caps and everything reaches the file.
TEST_F(MultimediaFileWriterFilterTest, TwoMediaThreadsAtFullRateLoseNothing) {
    // 900 blocks stay under the 1000 that the audio queue took in the test above, so none may be
    // refused even if the writer falls behind.
    constexpr int kAudio = 900;
    constexpr int kVideo = 500;
    Harness h;
    ASSERT_TRUE(h.filter->SetFilePath("/tmp/never-created.raw"));
    ASSERT_EQ(h.filter->OnMediaChange(&h.filter->audio_in(),
                                      AudioMedia(1, 48000, 960, AudioMedia::PCM_S16LE)),
              Error::Success);
    ASSERT_EQ(h.filter->OnMediaChange(&h.filter->video_in(), video_media(160, 90, 160)),
              Error::Success);
    ASSERT_EQ(h.filter->OnStart(&h.filter->audio_in()), Error::Success);
    std::thread audio([&] {
        for (int i = 0; i < kAudio; ++i) {
            // The block is destroyed at the end of each pass, while the writer may still be busy,
            // so its memory must not be needed after OnFrame returns.
            AudioBlock a(i);
            EXPECT_EQ(h.filter->OnFrame(&h.filter->audio_in(), &a.block), Error::Success) << i;
        }
    });
    std::thread video([&] {
        for (int i = 0; i < kVideo; ++i) {
            // The rows are 176 bytes apart although the descriptor announced 160, so the picture's
            // own pitch has to be accepted.
            PaddedPicture p(160, 90, 176, i % 16);
            // The frame number wraps at 16, so the constructor's stamp would fall back to 0 at
            // picture 16 and break the strictly rising order checked at the end.
            p.block.time = i * 33 * kMs;
            EXPECT_EQ(h.filter->OnFrame(&h.filter->video_in(), &p.block), Error::Success) << i;
        }
    });
    // Both producers have to finish before the stop, because frames that arrive after it are not
    // written.
    audio.join();
    video.join();
    h.filter->OnStop(nullptr);
    const auto r = h.container->record();
    EXPECT_EQ(r.video.size(), static_cast<std::size_t>(kVideo));
    // 900 blocks hold 864000 samples, which takes at least 844 units of 1024.
    EXPECT_GE(r.audio.size() * 1024, static_cast<std::size_t>(kAudio) * 960);
    for (std::size_t i = 1; i < r.video.size(); ++i) {
        // The comparison is strict, so a repeated stamp fails as well as a reordered one.
        EXPECT_GT(r.video[i].timestamp, r.video[i - 1].timestamp);
    }
}

}  // namespace
