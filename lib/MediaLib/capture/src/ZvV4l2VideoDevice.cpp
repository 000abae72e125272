/*
 * Finds video4linux cameras through sysfs and their device nodes and answers questions about them.
 * A scan walks the videoN nodes in number order, opens each to check that it captures, and adds
 * USB identity where it finds one, in which case the USB path replaces the node path as the unique
 * id. The finder caches nothing: enumeration, the default camera and lookups by id each repeat the
 * scan, so the answers follow devices that come and go. A device object keeps the place the scan
 * found and uses it later to query resolutions and H.264 support. Static initialization at the end
 * registers both factories.
 */
#include "zor/medialib/ZvV4l2VideoDevice.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>

#include "fecc/FECC.h"
#include "zor/log/Category.h"
#include "zor/medialib/LinuxUsbUtility.h"
#include "zor/medialib/UVCCameraDriver.h"
#include "zor/medialib/ZvV4l2VideoDeviceFinder.h"
#include "zor/platform/SysfsTree.h"
#include "zor/platform/V4l2Device.h"
#include "zor/platform/V4l2Ops.h"

namespace {

using zor::medialib::AvailableCaptureResolution;
using zor::medialib::AvailableCaptureResolutions;

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A place may carry a null ops pointer; the system implementation is put in here, at the point of
// use.
std::shared_ptr<zor::platform::V4l2Ops> opsOr(const std::shared_ptr<zor::platform::V4l2Ops>& ops) {
    return ops ? ops : zor::platform::SystemV4l2Ops();
}

// Frames per second of an interval, rounded; 0 for an empty one.
std::uint32_t rateOf(const zor::platform::V4l2Fraction& interval) {
    // The rate is the inverse of the interval: 1/30 s gives 30, and 1001/30000 s gives 29.97,
    // which rounds to 30. A zero numerator would divide by zero.
    if (interval.numerator == 0)
        return 0;
    return static_cast<std::uint32_t>(
        std::lround(static_cast<double>(interval.denominator) / interval.numerator));
}

// Merges one size with a rate range: a known size widens its range.
void mergeMode(AvailableCaptureResolutions& modes, std::uint32_t w, std::uint32_t h,
               std::uint32_t minRate, std::uint32_t maxRate, zor::log::Category& log) {
    // A top rate of 0 means that no interval was usable, so the size is not listed.
    if (maxRate == 0)
        return;
    // One size can turn up under several pixel formats. 640x480 at 15-30 followed by 640x480 at
    // 5-20 ends as a single entry with 5-30.
    for (auto& m : modes) {
        if (m.width == w && m.height == h) {
            m.min_frame_rate = std::min(m.min_frame_rate, minRate);
            m.max_frame_rate = std::max(m.max_frame_rate, maxRate);
            return;
        }
    }
    modes.push_back({w, h, minRate, maxRate});
    log.Trace("%s: Adding camera resolution: width x height: %dx%d, range: %d-%d",
              "getInternalCameraResolutions", static_cast<int>(w), static_cast<int>(h),
              static_cast<int>(minRate), static_cast<int>(maxRate));
}

// The video4linux node names of a tree in node order (video2 before video10).
std::vector<std::string> videoNodes(const std::string& sysRoot) {
    std::vector<std::string> names;
    for (auto& n : zor::platform::SysfsTree(sysRoot).ClassNodes("video4linux")) {
        // Accepts "video" followed by one to six digits, so "video10" passes while "video" and
        // "videox" do not. The length limit also keeps the stoul calls in the sort below from
        // overflowing.
        if (n.rfind("video", 0) == 0 && n.size() > 5 && n.size() < 12 &&
            std::all_of(n.begin() + 5, n.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            names.push_back(std::move(n));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a.substr(5)) < std::stoul(b.substr(5));
    });
    return names;
}

// Reads up to 256 bytes of the node's sysfs name and trims trailing white space such as the final
// newline. If the file is missing, gcount is 0 and the result is empty, which scan takes as a sign
// to try other names.
std::string nodeName(const std::string& sysRoot, const std::string& node) {
    std::ifstream in(std::filesystem::path(sysRoot) / "class" / "video4linux" / node / "name");
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

}  // namespace

// Used by the device factory, which has no scan result to pass on, so m_place keeps its defaults.
ZvV4l2VideoDevice::ZvV4l2VideoDevice()
    : m_log(zor::log::Category::GetInstance("devicefinder.ZvV4l2VideoDevice")) {}

ZvV4l2VideoDevice::ZvV4l2VideoDevice(std::string uniqueId, std::string name,
                                     ZvV4l2CameraPlace place)
    : ZvVideoDevice(std::move(uniqueId), std::move(name)),
      m_log(zor::log::Category::GetInstance("devicefinder.ZvV4l2VideoDevice")),
      m_place(std::move(place)) {}

ZvV4l2VideoDevice::~ZvV4l2VideoDevice() = default;

// Shared by both public queries, which differ only in the operation name that is logged: the
// answer is yes when the driver finds an H.264 GUID. A camera that is not USB gets false without a
// driver being built.
bool ZvV4l2VideoDevice::acceleration(const char* operation) const {
    bool result = false;
    if (isUsbCamera()) {
        // Building the driver and querying it are both inside the try, so a std exception from
        // either becomes a logged false instead of reaching the caller.
        try {
            zor::medialib::UVCCameraDriver driver(
                m_place.vendorId, m_place.productId,
                zor::medialib::MakeSysfsUvcOps(m_place.sysRoot, m_place.devRoot));
            result = driver.findH264GUID();
        } catch (const std::exception& e) {
            m_log.Error(
                "%s: someone (looks like UVCCameraDriver) threw an unhandled std exception! \"%s\"",
                operation, e.what());
            result = false;
        }
    }
    m_log.Trace("%s: camera unique id: %s result: %d", operation, GetUniqueId().c_str(),
                result ? 1 : 0);
    return result;
}

bool ZvV4l2VideoDevice::HasAcceleratedH264Support() const {
    return acceleration("HasAcceleratedH264Support");
}

bool ZvV4l2VideoDevice::HasDualStreamSupport() const {
    return acceleration("HasDualStreamSupport");
}

// Uses one of two sources. The USB driver's list replaces what modes held, while the V4L2 listing
// merges into it. If the node cannot be opened, modes is left as it came in.
void ZvV4l2VideoDevice::GetVideoCaptureResolutions(AvailableCaptureResolutions& modes) const {
    m_log.Trace("%s: camera unique id = %s", "GetVideoCaptureResolutions", GetUniqueId().c_str());
    // Both ids must differ from these values, so a match on either one alone sends a USB camera to
    // the V4L2 listing. Lowering the text makes the test independent of the case of the hex
    // letters.
    if (isUsbCamera() && lower(m_place.vendorId) != "05ac" && lower(m_place.productId) != "8600") {
        m_log.Trace("%s: camera unique id = %s, device PID = %s, VID = %s",
                    "getUsbCameraResolutions", GetUniqueId().c_str(), m_place.productId.c_str(),
                    m_place.vendorId.c_str());
        try {
            zor::medialib::UVCCameraDriver driver(
                m_place.vendorId, m_place.productId,
                zor::medialib::MakeSysfsUvcOps(m_place.sysRoot, m_place.devRoot));
            // An empty list from the driver is still taken as the answer; only an exception leads
            // on to the V4L2 listing below.
            modes = driver.getResolutions();
            return;
        } catch (const std::exception& e) {
            m_log.Error("%s: UVCCameraDriver threw an unhandled std exception! \"%s\"",
                        "getUsbCameraResolutions", e.what());
        }
    }
    zor::platform::V4l2Device device(opsOr(m_place.ops));
    if (m_place.nodePath.empty() || device.Open(m_place.nodePath) != 0) {
        m_log.Trace("%s: device not found!", "GetVideoCaptureResolutions");
        return;
    }
    const auto formats = device.ListFormats();
    m_log.Trace("%s: retrieved %d capture formats from device '%s'", "getInternalCameraResolutions",
                static_cast<int>(formats.size()), GetName().c_str());
    for (const auto& format : formats) {
        for (const auto& size : format.sizes) {
            std::uint32_t minRate = 0, maxRate = 0;
            bool any = false;
            // The any flag marks the first rate, because a minimum that started from the initial 0
            // would stay 0. Rates 30 and then 15 give a minimum of 15 and a maximum of 30.
            auto take = [&](std::uint32_t rate) {
                minRate = any ? std::min(minRate, rate) : rate;
                maxRate = any ? std::max(maxRate, rate) : rate;
                any = true;
            };
            for (const auto& interval : size.intervals)
                take(rateOf(interval));
            // The ends of the range are intervals, so the shortest one gives the highest rate:
            // 1/30 s to 1/5 s becomes 5-30. take sorts out which end is which.
            if (size.range) {
                take(rateOf(size.range->min));
                take(rateOf(size.range->max));
            }
            // A size that reports neither intervals nor a range has no rate to offer and is
            // skipped.
            if (any)
                mergeMode(modes, size.width, size.height, minRate, maxRate, m_log);
        }
    }
}

void ZvV4l2VideoDevice::GetH264CaptureResolutions(AvailableCaptureResolutions& modes) const {
    m_log.Trace("%s: camera unique id: %s", "GetH264CaptureResolutions", GetUniqueId().c_str());
    // Old entries must go first, because the V4L2 listing adds to the list it is given. The result
    // is then the same list that GetVideoCaptureResolutions produces.
    modes.clear();
    GetVideoCaptureResolutions(modes);
}

ZvV4l2VideoDeviceFinder::ZvV4l2VideoDeviceFinder(ZvDevice::DeviceCategory category,
                                                 std::shared_ptr<ZvDeviceConfig> config,
                                                 Roots roots)
    : ZvDeviceFinder(category, std::move(config)),
      m_log(zor::log::Category::GetInstance("devicefinder.ZvV4l2VideoDeviceFinder")),
      m_roots(std::move(roots)) {}

ZvV4l2VideoDeviceFinder::ZvV4l2VideoDeviceFinder(ZvDevice::DeviceCategory category,
                                                 std::shared_ptr<ZvDeviceConfig> config)
    : ZvV4l2VideoDeviceFinder(category, std::move(config), Roots{}) {}

ZvV4l2VideoDeviceFinder::~ZvV4l2VideoDeviceFinder() = default;

// Builds new device objects on each call, ordered by node number, so the front one is the default
// camera. Where several nodes share one unique id, the first usable node represents the camera.
std::vector<std::shared_ptr<ZvV4l2VideoDevice>> ZvV4l2VideoDeviceFinder::scan() const {
    std::vector<std::shared_ptr<ZvV4l2VideoDevice>> cameras;
    const zor::platform::SysfsTree tree(m_roots.sysRoot);
    const auto ops = opsOr(m_roots.ops);
    for (const auto& node : videoNodes(m_roots.sysRoot)) {
        // The last three members are the USB ones; they stay empty unless a USB device with a path
        // is found below.
        ZvV4l2CameraPlace place{m_roots.sysRoot,
                                m_roots.devRoot,
                                m_roots.ops,
                                m_roots.devRoot + "/" + node,
                                {},
                                {},
                                {}};
        zor::platform::V4l2Device device(ops);
        zor::platform::V4l2Capability cap;
        // A node that cannot be opened or queried is left out of the list altogether, whatever the
        // reason.
        if (device.Open(place.nodePath) != 0 || device.QueryCapability(cap) != 0)
            continue;
        // Only the capabilities were needed, so the node is not held open during the sysfs lookups
        // that follow.
        device.Close();
        if ((cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) == 0)
            continue;  // metadata and output nodes
        // The node path is the fallback id; a USB camera gets its USB path instead.
        std::string uniqueId = place.nodePath;
        std::string name = nodeName(m_roots.sysRoot, node);
        std::string composite;
        if (auto usb = LinuxUsbUtility::findDeviceFor(ZvDevice::VIDEO_CAPTURE, node, tree)) {
            const std::string path = LinuxUsbUtility::getUsbPath(tree, *usb);
            // Without a path the camera is treated as not being USB: its USB fields stay empty and
            // its id remains the node path.
            if (!path.empty()) {
                place.usbDevice = *usb;
                place.vendorId = LinuxUsbUtility::getVid(tree, *usb);
                place.productId = LinuxUsbUtility::getPid(tree, *usb);
                uniqueId = path;
                // Names are tried in order: the sysfs name, the GUID for a USB camera, and then
                // the card name. A node that is still nameless after that is dropped.
                if (name.empty())
                    name = LinuxUsbUtility::getGuid(tree, *usb);
                if (LinuxUsbUtility::isCompositeDevice(tree, *usb)) {
                    composite = path;
                    m_log.Trace("%s: Found composite id for USB video camera", "EnumerateDevices");
                }
            }
        }
        if (name.empty())
            name = cap.card;
        // A second capture node of one USB camera is the same camera.
        const bool known = std::any_of(cameras.begin(), cameras.end(),
                                       [&](const auto& c) { return c->IsSameUniqueId(uniqueId); });
        if (known || name.empty())
            continue;
        // place is moved away here, so the node path is read back through camera->Place()
        // afterwards. uniqueId and name are copied because they are used again below.
        auto camera = std::make_shared<ZvV4l2VideoDevice>(uniqueId, name, std::move(place));
        if (!composite.empty())
            camera->SetCompositeIdentifier(composite);
        // A VISCA camera: a serial adapter on its USB hub (none otherwise).
        camera->SetFECCInfo(fecc::FECC::CreateCamInfo({camera->Place().nodePath, name}, tree));
        m_log.Trace("%s: Found video camera %s", "EnumerateDevices", uniqueId.c_str());
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

// Appends to devices and keeps what the caller already had in it.
void ZvV4l2VideoDeviceFinder::EnumerateDevices(
    std::vector<std::shared_ptr<ZvDevice>>& devices) const {
    m_log.Trace("%s", "EnumerateDevices");
    for (auto& camera : scan()) {
        // Must come before the push, which moves the camera pointer away.
        m_log.Info("%s: Added video camera: %s, device id: %s", "EnumerateDevices",
                   camera->GetName().c_str(), camera->GetUniqueId().c_str());
        devices.push_back(std::move(camera));
    }
}

std::shared_ptr<ZvDevice> ZvV4l2VideoDeviceFinder::GetDefaultDevice() const {
    m_log.Debug("GetDefaultDevice");
    auto cameras = scan();
    if (cameras.empty()) {
        m_log.Debug("%s: no devices found.", "GetDefaultDevice");
        return nullptr;
    }
    // scan has just made this object, so clearing its identifier does not touch devices handed out
    // by EnumerateDevices.
    cameras.front()->SetCompositeIdentifier({});  // the default camera carries none
    return cameras.front();
}

// Costs a full scan, which opens the nodes again, and returns a device object of its own or null
// when no id matches.
std::shared_ptr<ZvV4l2VideoDevice> ZvV4l2VideoDeviceFinder::find(
    const std::string& uniqueId) const {
    for (auto& camera : scan())
        if (camera->IsSameUniqueId(uniqueId))
            return camera;
    return nullptr;
}

bool ZvV4l2VideoDeviceFinder::isUsbCamera(const std::string& uniqueId) const {
    m_log.Trace("%s. Look for usb camera", uniqueId.c_str());
    auto camera = find(uniqueId);
    if (!camera || !camera->isUsbCamera())
        return false;
    m_log.Trace("%s. usb camera %s found", uniqueId.c_str(), camera->GetName().c_str());
    return true;
}

// The node number of a USB camera can change while its id stays the same, so the path is looked up
// afresh on each call.
std::optional<std::string> ZvV4l2VideoDeviceFinder::NodeOf(const std::string& uniqueId) const {
    auto camera = find(uniqueId);
    if (!camera)
        return std::nullopt;
    return camera->Place().nodePath;
}

// Gives the id of the same camera that GetDefaultDevice returns: the first one of a scan.
std::optional<std::string> ZvV4l2VideoDeviceFinder::DefaultCamera() const {
    auto cameras = scan();
    if (cameras.empty())
        return std::nullopt;
    return cameras.front()->GetUniqueId();
}

std::optional<zor::medialib::CameraLookup::UsbId> ZvV4l2VideoDeviceFinder::UsbIdOf(
    const std::string& uniqueId) const {
    auto camera = find(uniqueId);
    if (!camera || !camera->isUsbCamera())
        return std::nullopt;
    // The ids are hex text, so "001f" becomes 31. Both must hold hex digits, since stoul throws on
    // text it cannot convert.
    return UsbId{static_cast<std::uint16_t>(std::stoul(camera->Place().vendorId, nullptr, 16)),
                 static_cast<std::uint16_t>(std::stoul(camera->Place().productId, nullptr, 16))};
}

// Like UsbIdOf this answers for USB cameras only, but it keeps the ids as text and adds the node
// path.
std::optional<zor::medialib::DualStreamCameraLookup::Camera> ZvV4l2VideoDeviceFinder::Find(
    const std::string& uniqueId) {
    auto camera = find(uniqueId);
    if (!camera || !camera->isUsbCamera())
        return std::nullopt;
    return Camera{camera->Place().nodePath, camera->Place().vendorId, camera->Place().productId};
}

// Both factories serve only the video capture category and return null for others. They hand out
// raw pointers from new, so the caller takes ownership.
void ZvV4l2VideoDeviceFinder::Install() {
    InstallVideoDeviceFinderFactory([](ZvDevice::DeviceCategory category,
                                       std::shared_ptr<ZvDeviceConfig> config) -> ZvDeviceFinder* {
        if (category != ZvDevice::VIDEO_CAPTURE) {
            zor::log::Category::GetInstance("devicefinder.ZvV4l2VideoDeviceFinder")
                .Error("%s: Failed to create video device finder", "CreateVideoDeviceFinder");
            return nullptr;
        }
        return new ZvV4l2VideoDeviceFinder(category, std::move(config));
    });
    InstallVideoDeviceFactory([](ZvDevice::DeviceCategory category) -> ZvVideoDevice* {
        return category == ZvDevice::VIDEO_CAPTURE ? new ZvV4l2VideoDevice() : nullptr;
    });
}

namespace {

// The process's camera finder and devices are the video4linux ones from the start.
const bool g_installed = [] {
    // Initializing the constant is what makes this call; the value itself carries no meaning.
    ZvV4l2VideoDeviceFinder::Install();
    return true;
}();

}  // namespace
