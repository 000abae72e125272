#include "zor/base/SysInfoProvider.h"

#include <set>

#include "zor/base/Ascii.h"
#include "zor/base/ProcCPUInfo.h"
#include "zor/base/StringTokenizer.h"
#include "zor/base/StringUtils.h"
#include "zor/platform/Cpuid.h"
#include "zor/platform/Displays.h"
#include "zor/platform/Machine.h"
#include "zor/platform/OsRelease.h"
#include "zor/platform/Process.h"
#include "zor/platform/Processor.h"

using zor::base::stringprintf;

namespace platform = zor::platform;

namespace {

// TASK_COMM_LEN less its terminating NUL.
constexpr std::size_t kKernelNameLength = 15;

std::string ValueOf(const platform::KeyValues& values, const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

std::string FileNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bits per pixel of a pixel encoding, compared without regard to case.
int DepthOf(const std::string& encoding) {
    static const struct {
        const char* encoding;
        int depth;
    } kDepths[] = {
        {"PPPP", 4},
        {"PPPPPPPP", 8},
        {"-RRRRRGGGGGBBBBB", 16},
        {"--------RRRRRRRRGGGGGGGGBBBBBBBB", 32},
    };
    for (const auto& d : kDepths) {
        if (zor::base::ascii::EqualsIgnoreCase(encoding, d.encoding)) {
            return d.depth;
        }
    }
    return 0;
}

// Boot ROM versions "A.B.C.D" lose their second field; with fewer than four
// fields the text stays as it is. Runs of dots separate like one dot.
std::string BootRomVersion(const std::string& text) {
    zor::base::StringTokenizer tokens(text, ".");
    if (tokens.countTokens() < 4) {
        return text;
    }
    std::string fields[4];
    for (auto& field : fields) {
        field = tokens.nextToken();
    }
    return fields[0] + "." + fields[2] + "." + fields[3];
}

// "<name>, <state>, <serial>" of the last system battery or UPS, each part only
// when known; name stays as it is without one.
void FormatPowerScheme(const std::vector<platform::PowerSupply>& supplies, std::string& name) {
    // Whether the machine runs from the mains, when a mains supply says so.
    std::optional<bool> onMains;
    for (const auto& supply : supplies) {
        if ((supply.type == "Mains" || supply.type.rfind("USB", 0) == 0) && supply.online) {
            onMains = onMains.value_or(false) || *supply.online;
        }
    }
    for (const auto& supply : supplies) {
        if ((supply.type != "Battery" && supply.type != "UPS") || supply.scope == "Device" ||
            supply.present == false) {
            continue;  // adapters, and batteries of mice and headsets
        }
        std::optional<std::string> state;
        if (onMains) {
            state = *onMains ? "AC Power" : "Battery Power";
        } else if (supply.status == "Discharging") {
            state = "Battery Power";
        } else if (supply.status == "Charging" || supply.status == "Full" ||
                   supply.status == "Not charging") {
            state = "AC Power";
        }
        std::string serial = supply.serialNumber.value_or("");
        SysInfoProvider::string_trim(serial);

        std::string text = supply.name + ", ";
        if (state) {
            text += *state + ", ";
        }
        if (!serial.empty()) {
            text += serial + ", ";
        }
        name = text.substr(0, text.size() - 2);
    }
}

// Marks one function of this library for dladdr.
void Anchor() {}

}  // namespace

void SysInfoProvider::string_trim(std::string& text) {
    zor::base::ascii::TrimInPlace(text, " ");
}

void SysInfoProvider::GetOSName(std::string& name) const {
    if (auto os = platform::ReadOsRelease(m_paths.etc)) {
        name = ValueOf(*os, "NAME") + " " + ValueOf(*os, "VERSION_ID");
    }
}

void SysInfoProvider::GetCurrentVersionData(std::string& version, std::string&, std::string& build,
                                            std::string&) const {
    if (auto os = platform::ReadOsRelease(m_paths.etc)) {
        version = ValueOf(*os, "VERSION_ID");
    }
    if (auto kernelBuild = platform::ReadKernelVersion(m_paths.proc)) {
        build = *kernelBuild;
    }
}

void SysInfoProvider::GetKernelName(std::string& name) const {
    auto kernel = platform::ReadKernelName();
    name = kernel ? *kernel : "MacOS";
}

void SysInfoProvider::GetComputerName(std::string& name) const {
    std::string pretty;
    if (auto info = platform::ReadMachineInfo(m_paths.etc)) {
        pretty = ValueOf(*info, "PRETTY_HOSTNAME");
    }
    name = pretty + " (" + platform::ReadHostName().value_or("") + ")";
}

void SysInfoProvider::FormatScreenResolution(const platform::DisplayReport& report,
                                             std::string& text) {
    const platform::DisplayOutput* main = nullptr;
    for (const auto& output : report.outputs) {
        if (output.primary) {
            main = &output;
            break;
        }
    }
    if (!main) {
        return;
    }
    const int refresh = static_cast<int>(main->refreshHz);
    text = stringprintf("%sx%s@%shz (%sbpp)",
                        stringprintf("%1.1d", static_cast<int>(main->width)).c_str(),
                        stringprintf("%1.1d", static_cast<int>(main->height)).c_str(),
                        stringprintf("%1.1d", refresh).c_str(),
                        stringprintf("%1.1d", DepthOf(report.pixelEncoding)).c_str());
}

void SysInfoProvider::GetScreenResolution(std::string& text) const {
    if (auto report = platform::ReadDisplays()) {
        FormatScreenResolution(*report, text);
    }
}

void SysInfoProvider::GetCPUInfo(std::string& name, std::string& report) const {
    name.clear();
    if (auto info = platform::ReadCpuInfo(m_paths.proc)) {
        name = info->modelName.substr(0, 100);
    }
    string_trim(name);
    report.clear();
    if (platform::CpuidAvailable()) {
        CPUIDEXInfoType record;
        GetCPUIDInfo(record);
        report = CPUIDInfoToString(record);
    }
}

void SysInfoProvider::GetCurrentCPUSpeed(std::string& text) const {
    if (unsigned speed = GetCurrentCPUSpeed()) {
        text = stringprintf("%u", speed) + " MHz";
    }
}

unsigned SysInfoProvider::GetCurrentCPUSpeed() const {
    return ProcCPUInfo(m_paths).GetCPUSpeed();
}

std::uint64_t SysInfoProvider::GetTotalMemory() const {
    return platform::ReadTotalMemory(m_paths.proc).value_or(0);
}

void SysInfoProvider::GetBIOSData(std::string& bootROM, std::string& smc) const {
    if (auto version = platform::ReadDmiValue(m_paths.sys, "bios_version")) {
        bootROM = BootRomVersion(*version);
    }
    if (auto controller = platform::ReadDmiValue(m_paths.sys, "ec_firmware_release")) {
        smc = *controller;
    }
}

void SysInfoProvider::GetModelInfo(std::string& model, std::string& serial) const {
    if (auto product = platform::ReadDmiValue(m_paths.sys, "product_name")) {
        model = *product;
    }
    if (auto number = platform::ReadDmiValue(m_paths.sys, "product_serial")) {
        serial = *number;
    }
}

void SysInfoProvider::AppendDisplayData(const platform::DisplayReport& report,
                                        std::vector<DisplayData>& list) {
    int number = 0;
    for (std::size_t i = 0; i < report.outputs.size(); ++i) {
        const auto& output = report.outputs[i];
        // An output that shows what an earlier one shows mirrors it.
        bool mirror = false;
        for (std::size_t j = 0; j < i && !mirror; ++j) {
            const auto& other = report.outputs[j];
            mirror = other.crtc == output.crtc ||
                     (other.x == output.x && other.y == output.y && other.width == output.width &&
                      other.height == output.height);
        }
        if (mirror) {
            continue;
        }
        DisplayData data;
        data.number = stringprintf("%d", ++number);
        data.device = output.provider;
        auto edid = platform::ParseEdid(output.edid);
        if (edid && !edid->name.empty()) {
            data.monitor = edid->name;
            data.monitor += ", ";
        }
        data.monitor += stringprintf("Vendor: 0x%08X, Model: 0x%08X", edid ? edid->vendor : 0u,
                                     edid ? edid->product : 0u);
        // Built as std::string: assigning the literals trips GCC 12's -Wrestrict.
        data.primary = std::string(output.primary ? "1" : "0");
        data.acceleration = std::string(report.glx ? "YES" : "NO");
        list.push_back(std::move(data));
    }
}

void SysInfoProvider::GetDisplayData(std::vector<DisplayData>& list) const {
    if (auto report = platform::ReadDisplays()) {
        AppendDisplayData(*report, list);
    }
}

void SysInfoProvider::GetCurrentPowerScheme(std::string& name, std::string& description) const {
    name.clear();
    description.clear();
    FormatPowerScheme(platform::ReadPowerSupplies(m_paths.sys), name);
}

void SysInfoProvider::GetUsedFrameworks(std::vector<std::string>& list) const {
    std::set<std::string> names;
    for (const auto& path : platform::ListLoadedObjects()) {
        names.insert(FileNameOf(path));
    }
    list.insert(list.end(), names.begin(), names.end());
}

void SysInfoProvider::GetZelvaneDllsInfo(std::vector<std::string>& list) const {
    auto self = platform::ObjectPathOf(reinterpret_cast<const void*>(&Anchor));
    if (!self) {
        return;
    }
    auto slash = self->rfind('/');
    std::string directory = slash == std::string::npos ? "." : self->substr(0, slash);
    if (auto names = platform::ListSharedObjectFiles(directory.empty() ? "/" : directory)) {
        list.insert(list.end(), names->begin(), names->end());
    }
}

bool SysInfoProvider::GetExecutableInfo(const std::string& bundle, std::string& date, std::string&,
                                        std::string& name, std::string&, std::string& path) const {
    // No information dictionary here: the name is the process's own.
    std::optional<std::string> processName = platform::ReadProcessName(m_paths.proc);
    if (processName) {
        name = *processName;
    }
    std::optional<std::string> file =
        bundle.empty() ? platform::ReadExecutablePath(m_paths.proc) : bundle;
    if (!file || file->empty()) {
        return false;
    }
    path = *file;
    // The kernel keeps 15 bytes of the name: a cut name of the program's
    // own file gets the whole file name.
    if (bundle.empty() && processName && processName->size() == kKernelNameLength) {
        const std::string fileName = FileNameOf(path);
        if (fileName.size() > processName->size() && fileName.rfind(*processName, 0) == 0) {
            name = fileName;
        }
    }
    if (auto modified = platform::ReadModificationTime(path)) {
        date = platform::FormatLocalTime(*modified, "%x %X");
    }
    return true;
}

std::string SysInfoProvider::GetCurrentProcessName() const {
    std::string date, version, name, notice, path;
    if (!GetExecutableInfo(std::string(), date, version, name, notice, path)) {
        return {};
    }
    return FileNameOf(path);
}
