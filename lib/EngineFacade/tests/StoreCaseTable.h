#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "FacadeTestSupport.h"
#include "ScriptedSettingsStore.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"

namespace facade::test {

// The cases a settings facade answers over a scripted store.
enum StoreCase { Normal, NoEngine, EngineFalse, ParameterThrows, OtherThrows, RootGone, kCases };
inline const char* const kCaseNames[kCases] = {"normal",          "no engine object",
                                               "engine false",    "parameter exception",
                                               "other exception", "root gone"};

inline StoreMode ModeOf(StoreCase c) {
    switch (c) {
        case EngineFalse:
            return StoreMode::RefuseWrites;
        case ParameterThrows:
            return StoreMode::ParameterThrows;
        case OtherThrows:
            return StoreMode::OtherThrows;
        default:
            return StoreMode::Pass;
    }
}

// A context fixture with the mode its scripted stores share and the folders
// of their real stores.
struct ScriptedStoreTest : ContextTest {
    // A real store under `subkey` of a fresh file `file`.
    zor::base::SettingsIO FreshStore(const std::string& file, const std::string& subkey) {
        dirs.push_back(std::make_unique<zor::test::TempDir>());
        return zor::base::SettingsIO::CreateFileSettingsIO(dirs.back()->Path(file))
            .CreateSubkeySettingsIO(subkey);
    }

    ScriptedSettingsStore::Mode mode = std::make_shared<std::atomic<StoreMode>>(StoreMode::Pass);
    std::vector<std::unique_ptr<zor::test::TempDir>> dirs;
};

}  // namespace facade::test
