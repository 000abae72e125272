// Writes the bundled sounds into one folder: the inbound-call ring (440 and
// 480 Hz, 2 s on and 4 s off) and the US dial tone (350 and 440 Hz). Both are
// 16 kHz mono 16-bit PCM WAV and loop without a click: every tone fills its
// span with whole cycles.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr double kPi = 3.14159265358979323846;
// Each of the two tones at a quarter of full scale.
constexpr double kAmplitude = 0.25 * 32767.0;

void Tones(std::vector<std::int16_t>& samples, double seconds, double a, double b) {
    const int count = static_cast<int>(seconds * kRate);
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double value = kAmplitude * (std::sin(2 * kPi * a * t) + std::sin(2 * kPi * b * t));
        samples.push_back(static_cast<std::int16_t>(std::lround(value)));
    }
}

void Silence(std::vector<std::int16_t>& samples, double seconds) {
    samples.insert(samples.end(), static_cast<std::size_t>(seconds * kRate), 0);
}

void Put32(std::FILE* file, std::uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::fwrite(bytes, 1, 4, file);
}

void Put16(std::FILE* file, std::uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    Put32(file, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    Put32(file, 16);
    Put16(file, 1);  // PCM
    Put16(file, 1);  // mono
    Put32(file, kRate);
    Put32(file, kRate * 2);
    Put16(file, 2);
    Put16(file, 16);
    std::fwrite("data", 1, 4, file);
    Put32(file, dataBytes);
    for (std::int16_t sample : samples) {
        Put16(file, static_cast<std::uint16_t>(sample));
    }
    const bool ok = std::ferror(file) == 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::int16_t> ring;
    Tones(ring, 2.0, 440.0, 480.0);
    Silence(ring, 4.0);
    std::vector<std::int16_t> dial;
    Tones(dial, 2.0, 350.0, 440.0);
    return WriteWav(folder + "/InboundCallRing.wav", ring) &&
                   WriteWav(folder + "/DialTone_US.wav", dial)
               ? 0
               : 1;
}
