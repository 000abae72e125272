#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "zor/medialib/UVCCameraDriver.h"
#include "zor/medialib/UVCPlatformOps.h"
#include "zor/platform/SysfsTree.h"

namespace zor::medialib {

namespace {

// The USB device from sysfs; requests as UVCIOC_CTRL_QUERY on the first
// video4linux node of its interfaces.
class SysfsUvcOps final : public UVCPlatformOps {
public:
    SysfsUvcOps(const std::string& sysRoot, std::string devRoot)
        : m_tree(sysRoot), m_devRoot(std::move(devRoot)) {}
    ~SysfsUvcOps() override { CloseControlInterface(); }

    bool FindDevice(std::uint16_t vendor, std::uint16_t product) override {
        auto device = m_tree.FindUsbDevice(vendor, product);
        if (!device)
            return false;
        m_device = *device;
        const auto nodes = m_tree.VideoNodes(m_device);
        m_node = nodes.empty() ? std::string() : m_devRoot + "/" + nodes.front();
        return true;
    }
    std::vector<std::uint8_t> RawDescriptors() override { return m_tree.Descriptors(m_device); }
    bool HasControlInterface() override { return !m_node.empty(); }
    int OpenControlInterface() override {
        if (m_fd >= 0)
            return 0;
        m_fd = ::open(m_node.c_str(), O_RDWR | O_CLOEXEC);
        return m_fd < 0 ? -errno : 0;
    }
    int CloseControlInterface() override {
        if (m_fd < 0)
            return 0;
        const int r = ::close(m_fd);
        m_fd = -1;
        return r < 0 ? -errno : 0;
    }
    int ControlRequest(std::uint8_t request, std::uint8_t unit, std::uint8_t selector,
                       std::uint8_t* data, std::uint16_t length, std::uint32_t& done) override {
        done = 0;
        // The version read runs without an opened interface: open the node
        // for the one request.
        const bool temporary = m_fd < 0;
        if (temporary) {
            if (const int r = OpenControlInterface(); r != 0)
                return r;
        }
        uvc_xu_control_query query{};
        query.unit = unit;
        query.selector = selector;
        query.query = request;
        query.size = length;
        query.data = data;
        const int r = ::ioctl(m_fd, UVCIOC_CTRL_QUERY, &query) < 0 ? -errno : 0;
        if (r == 0)
            done = length;
        if (temporary)
            CloseControlInterface();
        return r;
    }

private:
    zor::platform::SysfsTree m_tree;
    std::string m_devRoot;
    std::string m_device;
    std::string m_node;
    int m_fd = -1;
};

}  // namespace

std::unique_ptr<UVCPlatformOps> MakeSysfsUvcOps(const std::string& sysRoot,
                                                const std::string& devRoot) {
    return std::make_unique<SysfsUvcOps>(sysRoot, devRoot);
}

}  // namespace zor::medialib
