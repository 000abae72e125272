#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zor::medialib {

// The pictures of a movie file's first video stream by presentation time,
// decoded with libavformat and libavcodec. Requests usually move forward by
// one frame period, so the reader decodes on from where it stopped and seeks
// only when a request goes back (the loop to 0) or far ahead.
//
// Only local files are read (the "file" protocol): a playlist or reference
// movie cannot make the demuxer open anything else.
class MovieReader {
public:
    // Opens the file; throws std::runtime_error when it is no media file
    // libavformat can read. A file without a usable video stream opens, and
    // then has no pictures.
    explicit MovieReader(const std::string& path);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    bool HasVideo() const;
    // The video stream's size rounded down to even numbers (4:2:0 planes of
    // half the size); 0 x 0 without video.
    unsigned GetWidth() const;
    unsigned GetHeight() const;
    // The video stream's duration in seconds; 0 without video. Where the file
    // does not tell it, the end of the stream once decoding has reached it.
    double GetTrackDuration() const;

    // Makes the picture shown at `seconds` (from the stream's first picture,
    // 1/100 s tolerance) the current picture; past the end, the last one.
    // False when there is none (no video, or nothing decodes).
    bool FetchAt(double seconds);
    // The current picture's size as decoded, rounded down to even numbers;
    // it may differ from GetWidth/GetHeight when the stream changes size.
    unsigned GetFrameWidth() const;
    unsigned GetFrameHeight() const;
    // Converts the current picture into 4:2:0 planes of GetFrameWidth() x
    // GetFrameHeight() (chroma planes half of that each way). False without a
    // current picture or when the conversion fails.
    bool ConvertTo(std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, int yPitch, int chromaPitch);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace zor::medialib
