#include "zor/medialib/Codecs.h"
#include "zor/medialib/V4l2DualStreamCameraCapture.h"
#include "zor/platform/H264Sps.h"

namespace zor::medialib {

namespace {

class KitNalInspector final : public DualStreamNalInspector {
public:
    explicit KitNalInspector(v4d_nal_extractor_t x) : m_x(x) {}
    ~KitNalInspector() override {
        if (Codecs::v4d_nal_extractor_close)
            Codecs::v4d_nal_extractor_close(m_x);
    }

    bool Inspect(const std::uint8_t* data, std::size_t length, std::vector<Nal>& out) override {
        if (length > 0xFFFFFFFFu)
            return false;
        if (Codecs::v4d_nal_extractor_feed_data(m_x, data, static_cast<std::uint32_t>(length), 0) !=
            0) {
            return false;
        }
        drain(out);
        Codecs::v4d_nal_extractor_flush(m_x);
        drain(out);
        return true;
    }

private:
    void drain(std::vector<Nal>& out) {
        v4_media_sample_t* n = nullptr;
        while (Codecs::v4d_nal_extractor_get_nalu(m_x, &n) == 0 && n != nullptr) {
            if (n->data != nullptr && n->size > 0)
                out.push_back(inspect(n->data, n->size));
            Codecs::v4d_nal_extractor_put_nalu(m_x, n);
            n = nullptr;
        }
    }

    Nal inspect(const std::uint8_t* d, std::size_t n) {
        Nal nal;
        nal.type = d[0] & 31;
        if (nal.type == 7 || nal.type == 15)
            readSps(d, n);
        if (nal.type == 1 || nal.type == 5 || nal.type == 20) {
            const std::size_t header = nal.type == 20 ? 4 : 1;
            if (n <= header)
                return nal;
            zor::platform::H264RbspReader r(d + header, n - header);
            r.ue();  // first_mb_in_slice
            const std::uint32_t sliceType = r.ue();
            r.ue();  // pic_parameter_set_id
            if (m_separateColourPlanes)
                r.bits(2);
            const std::uint32_t frameNum = r.bits(m_frameNumBits);
            if (!r.failed() && sliceType <= 9) {
                nal.slice_type = static_cast<int>(sliceType);
                nal.frame_num = static_cast<std::uint16_t>(frameNum);
            }
        }
        return nal;
    }

    void readSps(const std::uint8_t* d, std::size_t n) {
        zor::platform::H264Sps sps;
        if (zor::platform::ParseH264Sps(d, n, sps)) {
            m_frameNumBits = static_cast<int>(sps.log2_max_frame_num);
            m_separateColourPlanes = sps.separate_colour_planes;
        }
    }

    v4d_nal_extractor_t m_x;
    int m_frameNumBits = 4;
    bool m_separateColourPlanes = false;
};

}  // namespace

std::unique_ptr<DualStreamNalInspector> MakeKitNalInspector() {
    if (!Codecs::is_loaded())
        return nullptr;
    v4d_nal_extractor_t x = nullptr;
    if (Codecs::v4d_nal_extractor_create(&x) != 0 || x == nullptr)
        return nullptr;
    return std::make_unique<KitNalInspector>(x);
}

}  // namespace zor::medialib
