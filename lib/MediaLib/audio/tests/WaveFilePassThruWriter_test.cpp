/*
 * Drives a pass-through recorder pin by pin and checks both of its outputs: the calls a downstream
 * sink logs and the wave file left on disk. The fixture wires the writer's output pin to the sink,
 * and Run plays one session into the input pin: media change, start, frames, stop. The last test
 * puts a real output pin upstream, to watch how frames are routed while a file is open.
 */
#include "zor/medialib/WaveFilePassThruWriter.h"

#include "RecordingSink.h"
#include "TestFiles.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using test::RecordingSink;

class WaveFilePassThruWriterTest : public ::testing::Test {
protected:
    WaveFilePassThruWriterTest() {
        // The fixture uses EXPECT because ASSERT returns from the function, which a constructor
        // does not allow; a failed connection is reported and the test body still runs.
        EXPECT_EQ(writer.get_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }
    PutBufferPin& in() { return *static_cast<PutBufferPin*>(writer.get_pin(IN_PIN_NAME)); }
    void Run(const Media* media, int frames) {
        if (media != nullptr) {
            // A null media skips this step, so the session starts with no format announced.
            EXPECT_EQ(in().OnMediaChange(*media), Error::Success);
        }
        EXPECT_EQ(in().OnStart(), Error::Success);
        std::vector<std::uint8_t> bytes(320, 7);
        for (int i = 0; i < frames; ++i) {
            mem_block block;
            block.data = bytes.data();
            block.length = static_cast<std::uint32_t>(bytes.size());
            EXPECT_EQ(in().OnFrame(&block), Error::Success);
        }
        // Sampled before OnStop, since stopping ends the recording and a later look would always
        // read false.
        recordingWhileStarted = writer.IsRecording();
        in().OnStop();
    }
    std::size_t FilesIn(const std::string& path) {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path)) {
            ++n;
        }
        return n;
    }

    zor::test::TempDir dir;
    WaveFilePassThruWriter writer;
    RecordingSink sink;
    // 160 samples of 2 bytes make the 320 bytes that Run sends as one frame.
    AudioMedia audio{1, 8000, 160, AudioMedia::PCM_S16LE};
    bool recordingWhileStarted = false;
};

TEST_F(WaveFilePassThruWriterTest, WithoutANameItOnlyPassesThrough) {
    EXPECT_STREQ(writer.GetFilterName(), "WaveFilePassThruWriter");
    Run(&audio, 2);
    EXPECT_FALSE(recordingWhileStarted);
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"media 0", "start", "frame 320", "frame 320", "stop"}));
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
}

TEST_F(WaveFilePassThruWriterTest, RecordsFromStartToStopUnderItsName) {
    const std::string path = dir.Path("tap.wav");
    writer.SetFileName(path);
    Run(&audio, 3);
    EXPECT_TRUE(recordingWhileStarted);
    EXPECT_FALSE(writer.IsRecording());
    // Media, start, three frames and stop.
    EXPECT_EQ(sink.calls.size(), 6u);  // still forwarded unchanged
    // The 46-byte header (18-byte format) and three frames.
    EXPECT_EQ(std::filesystem::file_size(path), 46u + 3 * 320);
}

TEST_F(WaveFilePassThruWriterTest, NothingIsOpenedWhileTheFormatIsUnknown) {
    writer.SetFileName(dir.Path("tap.wav"));
    // Start and the frame must still succeed with a file name set.
    Run(nullptr, 1);
    EXPECT_FALSE(recordingWhileStarted);
    EXPECT_EQ(FilesIn(dir.Path()), 0u);
}


class Upstream : public Filter {
public:
    const char* GetFilterName() const override { return "Upstream"; }
    PutBufferOutputPin out{this};
};

TEST_F(WaveFilePassThruWriterTest, FramesGoPastItOnlyWhileNoFileIsOpen) {
    EXPECT_EQ(in().passes_to(), writer.get_pin(OUT_PIN_NAME));
    const std::string path = dir.Path("tap.wav");
    writer.SetFileName(path);
    Upstream source;
    ASSERT_EQ(source.out.connect(&in()), Error::Success);
    EXPECT_EQ(source.out.OnMediaChange(audio), Error::Success);
    EXPECT_EQ(source.out.OnStart(), Error::Success);
    // Start comes after the connection was made, so the answer has to change on a live link: null
    // while the file is open, the output pin again after stop.
    EXPECT_EQ(in().passes_to(), nullptr);
    std::vector<std::uint8_t> bytes(320, 7);
    for (int i = 0; i < 3; ++i) {
        mem_block block;
        block.data = bytes.data();
        block.length = static_cast<std::uint32_t>(bytes.size());
        EXPECT_EQ(source.out.OnFrame(&block), Error::Success);
    }
    source.out.OnStop();
    EXPECT_EQ(in().passes_to(), writer.get_pin(OUT_PIN_NAME));
    // Six calls at the sink and 1006 bytes on disk show that each frame reached both, once.
    EXPECT_EQ(sink.calls.size(), 6u);
    EXPECT_EQ(std::filesystem::file_size(path), 46u + 3 * 320);
}

}  // namespace
}  // namespace zor::medialib
