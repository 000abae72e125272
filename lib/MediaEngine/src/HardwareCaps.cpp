/*
 * Builds three XML reports, about the machine, the media devices and the program, and returns them
 * as strings. The system and program reports pull most values from m_provider through output
 * parameters, while the device report reads the media controls reached through the engine's
 * endpoint. Each report starts its own document, adds groups and values under the root with the
 * helpers below and prints it last, so calls share no document. The device and program reports
 * return an empty string without an engine; the system report can do without one.
 */
#include "MediaEngine/HardwareCaps.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "MediaEngine/MediaEngine.h"
#include "MediaEngineLib/KDDeviceType.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/MediaControls.h"
#include "zor/base/CPUInfo.h"
#include "zor/base/MediaVersion.h"
#include "zor/medialib/ZvDevice.h"
#include "zor/platform/OpenGLInfo.h"
#include "zor/webapi/XmlDocument.h"
#include "zor/webapi/XmlNamespace.h"
#include "zor/webapi/XmlWriter.h"

using zor::webapi::appendNameValue;
using zor::webapi::MEDIAENGINE_NS;
using zor::webapi::XmlDocument;
using zor::webapi::XmlElement;

namespace {

// Mode 0 is the only one with a text of its own; every other number reads "Unknown".
const char* RemoteModeText(std::uint32_t mode) {
    return mode == 0 ? "NONE" : "Unknown";
}

// A child made by name only: it prints without prefix inside the default
// namespace.
XmlElement* Group(const std::shared_ptr<XmlDocument>& doc, XmlElement* parent,
                  const std::string& name) {
    auto node = doc->createElement(name);
    auto* element = node->asElement();
    parent->add(node);
    // The returned pointer owns nothing. Callers use it after the local node is gone, so it relies
    // on the tree keeping the element alive.
    return element;
}

void Value(XmlElement* parent, const std::string& name, const std::string& value) {
    appendNameValue(parent, MEDIAENGINE_NS, name, value);
}

std::string Print(const std::shared_ptr<XmlDocument>& doc) {
    zor::webapi::XmlStringWriter writer;
    writer.m_omitEncoding = true;  // the short declaration
    writer.write(doc);
    return writer.m_string;
}

std::string Unsigned(unsigned value) {
    // Sixteen characters are enough for the longest 32-bit value, 4294967295, with its ten digits
    // and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

}  // namespace

// Keeps at most the last four characters. "AB12CD34" becomes "****CD34", while "1234" becomes just
// "****", since showing its last four would reveal all of it. An empty serial stays empty, so a
// missing one can still be told from a masked one.
std::string HardwareCaps::MaskSerialNumber(const std::string& serial) {
    if (serial.empty()) {
        return serial;
    }
    return serial.size() <= 4 ? std::string("****") : "****" + serial.substr(serial.size() - 4);
}

std::string HardwareCaps::GetSystemEnvironment() const {
    return SystemEnvironment(false);
}

// Differs from GetSystemEnvironment only in the serial number, which is masked here.
std::string HardwareCaps::GetSystemEnvironmentForLog() const {
    return SystemEnvironment(true);
}

// The provider fills strings that start out empty, and its results are not checked, so a value it
// leaves untouched goes into the report as empty text rather than stopping it.
std::string HardwareCaps::SystemEnvironment(bool maskSerial) const {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = zor::webapi::createRootElement(doc, MEDIAENGINE_NS, "SystemInformation");
    XmlElement* env = Group(doc, root, "SystemEnvironment");

    // Without an engine the mode counts as 0, which is reported as "NONE".
    Value(env, "RemoteMode",
          RemoteModeText(m_pMediaEngine != nullptr ? m_pMediaEngine->GetRemoteMode() : 0));
    std::string computer;
    m_provider.GetComputerName(computer);
    Value(env, "ComputerName", computer);
    std::string kernel;
    m_provider.GetKernelName(kernel);
    Value(env, "OSName", kernel);
    std::string product, version, second, build, fourth;
    m_provider.GetOSName(product);
    // The provider hands back four version fields, of which the report uses the first and third:
    // the version and the build.
    m_provider.GetCurrentVersionData(version, second, build, fourth);
    // The product name goes in front only when there is one, which avoids a leading space: "macOS"
    // and "14.5" give "macOS 14.5", and an empty name gives "14.5".
    Value(env, "OSVersion", product.empty() ? version : product + " " + version);
    Value(env, "OSVersion3", "Build: " + build);
    std::string screen;
    m_provider.GetScreenResolution(screen);
    Value(env, "ScreenResolution", screen);
    std::string cpu, cpuid;
    m_provider.GetCPUInfo(cpu, cpuid);
    Value(env, "MainCPU", cpu);
    Value(env, "CPUIDInfo", cpuid);
    unsigned cores = 0;
    // Anything thrown while counting is caught here, so one unreadable value does not cost the
    // caller the whole report.
    try {
        cores = CPUInfo::GetNumberOfCPUCores();
    } catch (...) {
        cores = 0;  // unreadable: reported as 0
    }
    Value(env, "NumCPUCores", Unsigned(cores));
    std::string speed;
    m_provider.GetCurrentCPUSpeed(speed);
    Value(env, "CurrentCPUSpeed", speed);
    char memory[32];
    // Shifting right by 20 bits divides by 1048576 and drops the remainder, so 17179869184 bytes
    // are printed as "16384 MB".
    std::snprintf(memory, sizeof memory, "%lld MB",
                  static_cast<long long>(m_provider.GetTotalMemory() >> 20));
    Value(env, "TotalMemory", memory);
    std::string bootRom, smc;
    m_provider.GetBIOSData(bootRom, smc);
    Value(env, "BootROMVersion", bootRom);
    Value(env, "SMCVersion", smc);
    std::string model, serial;
    m_provider.GetModelInfo(model, serial);
    Value(env, "ModelIdentifier", model);
    Value(env, "SerialNumber", maskSerial ? MaskSerialNumber(serial) : serial);

    std::vector<SysInfoProvider::DisplayData> displays;
    m_provider.GetDisplayData(displays);
    // Each display gets its own group, with number and primary flag as attributes; an empty list
    // adds no Display group at all.
    for (const auto& display : displays) {
        XmlElement* group = Group(doc, env, "Display");
        group->add(doc->createAttribute("DeviceID", display.number));
        group->add(doc->createAttribute("primary", display.primary));
        Value(group, "Device", display.device);
        Value(group, "Monitor", display.monitor);
        Value(group, "AccelerationLevel", display.acceleration);
    }
    std::string powerName, powerDescription;
    m_provider.GetCurrentPowerScheme(powerName, powerDescription);
    XmlElement* power = Group(doc, env, "PowerScheme");
    Value(power, "Name", powerName);
    Value(power, "Description", powerDescription);
    return Print(doc);
}

// Returns an empty string when a link of the chain is missing: no engine, no endpoint, or media
// controls that are not an endpoint::MediaControls. The local shared pointers keep the endpoint
// and its controls alive while the report is built.
std::string HardwareCaps::GetDevicesInformation() const {
    if (m_pMediaEngine == nullptr) {
        return std::string();
    }
    const std::shared_ptr<EndpointBase> endpoint = m_pMediaEngine->GetEndpoint();
    if (!endpoint) {
        return std::string();
    }
    const auto controls =
        std::dynamic_pointer_cast<endpoint::MediaControls>(endpoint->GetMediaControls());
    return controls ? DevicesReport(*controls) : std::string();
}

std::string HardwareCaps::DevicesReport(const endpoint::MediaControls& controls) {
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = zor::webapi::createRootElement(doc, MEDIAENGINE_NS, "DevicesInfo");
    XmlElement* available = Group(doc, root, "AvailableDevices");
    // One table drives both the available and the active section, so the two list the kinds in the
    // same order. A new kind needs one row here.
    const struct {
        KDDeviceType type;
        const char* group;
        const char* active;
    } kinds[] = {{KDDeviceType_VideoCapture, "VideoInputDevices", "VideoInputDevice"},
                 {KDDeviceType_AudioCapture, "AudioInputDevices", "AudioInputDevice"},
                 {KDDeviceType_AudioRender, "AudioOutputDevices", "AudioOutputDevice"}};
    endpoint::MediaControls::DeviceList devices;
    for (const auto& kind : kinds) {
        // The list is reused for all kinds and must be emptied, so that devices of the previous
        // kind cannot show up under the next.
        devices.clear();
        controls.GetAvailableDevices(kind.type, devices);
        XmlElement* group = Group(doc, available, kind.group);
        for (const auto& device : devices) {
            // The list may hold null entries, which are left out rather than dereferenced.
            if (!device) {
                continue;
            }
            XmlElement* entry = Group(doc, group, "Device");
            Value(entry, "Name", device->GetName());
            Value(entry, "DriverVersion", device->GetDriverVersion());
        }
    }
    XmlElement* active = Group(doc, root, "ActiveDevices");
    for (const auto& kind : kinds) {
        const std::shared_ptr<ZvDevice> device = controls.active_device(kind.type);
        // A kind without an active device is still passed on, with an empty name, so the report
        // does not depend on which devices are in use.
        Value(active, kind.active, device ? device->GetName() : std::string());
    }
    XmlElement* volumes = Group(doc, root, "VolumeSettings");
    const auto Long = [](long value) {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator,
        // which fits in 24.
        char text[24];
        std::snprintf(text, sizeof text, "%ld", value);
        return std::string(text);
    };
    Value(volumes, "MasterVolume", Long(controls.GetAudioMainOutputVolume()));
    Value(volumes, "WaveVolume", Long(controls.GetAudioOutputVolume()));
    Value(volumes, "MicVolume", Long(controls.GetAudioInputVolume()));
    return Print(doc);
}

std::string HardwareCaps::GetProgramInformation() const {
    // The engine is dereferenced below for its version, build date and settings path, so without
    // one there is no report, not even the executable's part.
    if (m_pMediaEngine == nullptr) {
        return std::string();
    }
    auto doc = std::make_shared<XmlDocument>();
    XmlElement* root = zor::webapi::createRootElement(doc, MEDIAENGINE_NS, "ProgramInfo");

    std::string date, version, name, notice, path;
    m_provider.GetExecutableInfo(std::string(), date, version, name, notice, path);
    XmlElement* exe = Group(doc, root, "ExeInfo");
    Value(exe, "ExeName", name);
    // An executable that carries no version of its own is reported with the media library's
    // version.
    Value(exe, "ExeVersion", version.empty() ? MediaVersion::GetVersionString() : version);
    Value(exe, "ExeDate", date);
    Value(exe, "ExeCopyright", notice);
    Value(exe, "ExePath", path);

    XmlElement* engine = Group(doc, root, "MediaEngineInfo");
    Value(engine, "Version", m_pMediaEngine->GetVersion());
    Value(engine, "Build", m_pMediaEngine->GetBuildDate());
    Value(engine, "ApplicationProfile", m_pMediaEngine->GetSettingsFilePath());

    // The whole group is missing when OpenGL cannot be queried. Within it the three texts are
    // optional, while the four limits are written whenever the group exists.
    if (const auto gl = zor::platform::QueryOpenGLInfo()) {
        XmlElement* group = Group(doc, root, "OpenGLInfo");
        if (gl->renderer) {
            Value(group, "OpenGLRenderer", *gl->renderer);
        }
        if (gl->vendor) {
            Value(group, "OpenGLVendor", *gl->vendor);
        }
        if (gl->version) {
            Value(group, "OpenGLVersion", *gl->version);
        }
        Value(group, "OpenGLMaxTextureUnits", Unsigned(gl->maxTextureUnits));
        Value(group, "OpenGLMaxTextureSize", Unsigned(gl->maxTextureSize));
        Value(group, "OpenGLMax3DTextureSize", Unsigned(gl->max3DTextureSize));
        Value(group, "OpenGLMaxCubeMapTextureSize", Unsigned(gl->maxCubeMapTextureSize));
    }

    std::vector<std::string> frameworks;
    m_provider.GetUsedFrameworks(frameworks);
    // The group is made before the loop, so an empty list leaves an empty Frameworks group. The
    // library group below works the same way.
    XmlElement* frameworkGroup = Group(doc, root, "Frameworks");
    for (const auto& framework : frameworks) {
        Value(frameworkGroup, "Framework", framework);
    }
    std::vector<std::string> libraries;
    m_provider.GetZelvaneDllsInfo(libraries);
    XmlElement* libraryGroup = Group(doc, root, "DynamicLibraries");
    for (const auto& library : libraries) {
        Value(libraryGroup, "dylib", library);
    }
    return Print(doc);
}
