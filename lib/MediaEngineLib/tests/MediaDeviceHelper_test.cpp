#include "MediaEngineLib/MediaDeviceHelper.h"

#include "zor/medialib/ZvMediaDevice.h"

#include <gtest/gtest.h>

namespace {

using H = MediaDeviceHelper;

std::shared_ptr<ZvDevice> device(const std::string& id, const std::string& name) {
    auto d = std::make_shared<ZvMediaDevice>(ZvDevice::AUDIO_CAPTURE, ZvMediaDevice::SOURCE_DEVICE);
    d->SetUniqueId(id);
    d->SetName(name);
    return d;
}

TEST(MediaDeviceHelper, TypesCategoriesAndKeys) {
    for (int v = -1; v <= 6; ++v) {
        const int expected = v >= 1 && v <= 4 ? v : 0;
        EXPECT_EQ(H::ToDeviceType(v), expected) << v;
        EXPECT_EQ(H::ToDeviceCategory(v), expected) << v;
    }
    const std::vector<std::tuple<int, std::string, std::string>> keys = {
        {1, "IdsExcludedVideoInputDev", "NamesExcludedVideoInputDev"},
        {2, "IdsExcludedAudioInputDev", "NamesExcludedAudioInputDev"},
        {3, "IdsExcludedAudioOutputDev", "NamesExcludedAudioOutputDev"},
        {4, "IdsExcludedHID", "NamesExcludedHID"},
        {0, "", ""},
        {5, "", ""},
    };
    for (const auto& [type, ids, names] : keys) {
        EXPECT_EQ(H::GetIdsExcludedDevicesRegistryKey(type), ids);
        EXPECT_EQ(H::GetNamesExcludedDevicesRegistryKey(type), names);
    }
    // References to texts made once.
    EXPECT_EQ(&H::GetIdsExcludedDevicesRegistryKey(2), &H::GetIdsExcludedDevicesRegistryKey(2));
}

TEST(MediaDeviceHelper, MembershipByDisposition) {
    struct Row {
        std::string ids, names;
        bool byId, byName, both, either;
    };
    // The device a / x.
    const std::vector<Row> rows = {
        {"p;a", "x;q", true, true, true, true},  // matches at different positions
        {"a", "y", true, false, false, true},
        {"A", "anything", true, false, false, true},
        {"b", "X", false, true, false, true},
        {";a;;b;", "", true, false, false, true},
        {";;", ";;", false, false, false, false},
        {"", "", false, false, false, false},
        {"ab;ba", "xx", false, false, false, false},
        {"%61", "x", false, true, false, true},  // "%61" is no escape of "a"
    };
    auto d = device("a", "x");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ids + " | " + row.names);
        EXPECT_EQ(H::IsDeviceInIDsAndOrNames(d, row.ids, row.names, H::FIND_BY_ID), row.byId);
        EXPECT_EQ(H::IsDeviceInIDsAndOrNames(d, row.ids, row.names, H::FIND_BY_NAME), row.byName);
        EXPECT_EQ(H::IsDeviceInIDsAndOrNames(d, row.ids, row.names, H::FIND_BY_ID_AND_NAME),
                  row.both);
        EXPECT_EQ(H::IsDeviceInIDsAndOrNames(d, row.ids, row.names, H::FIND_BY_ID_OR_NAME),
                  row.either);
    }
    // A device with an empty name never matches an empty entry.
    EXPECT_FALSE(H::IsDeviceInIDsAndOrNames(device("a", ""), "", ";;", H::FIND_BY_NAME));
}

TEST(MediaDeviceHelper, AddingAndRemoving) {
    struct Row {
        std::string op;  // "add" or "remove"
        std::string ids, names;
        bool result;
        std::string idsAfter, namesAfter;
    };
    const std::vector<Row> rows = {
        {"add", "", "", true, "a", "x"},
        {"add", "a", "x", false, "a", "x"},
        {"add", "a", "y", true, "a;a", "y;x"},  // known id, new name: both again
        {"add", "b", "x", true, "b;a", "x;x"},
        {"remove", "b;a;c", "y;x;z", true, "b;c", "y;z"},
        {"remove", "b;a", "y;x", true, "b", "y"},
        {"remove", "a", "x", true, "", ""},
        {"remove", "A;b", "", true, "b", ""},
        {"remove", ";a;;b;", "", true, ";;b;", ""},
        {"remove", "a;b;a", "", true, "b", ""},      // every match goes
        {"remove", "p;q", "y;x", true, "p;q", "y"},  // matched by name only
        {"remove", "p;q", "y;z", false, "p;q", "y;z"},
        {"remove", "", "", false, "", ""},
    };
    auto d = device("a", "x");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.op + " " + row.ids + " | " + row.names);
        std::string ids = row.ids, names = row.names;
        const bool result = row.op == "add" ? H::AddDeviceToIDsAndNames(d, ids, names)
                                            : H::RemoveDeviceFromIDsOrNames(d, ids, names);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(ids, row.idsAfter);
        EXPECT_EQ(names, row.namesAfter);
    }
    // Removing b from ;a;;b; leaves ;a;; (the entry and the separator after it).
    std::string ids = ";a;;b;", names;
    EXPECT_TRUE(H::RemoveDeviceFromIDsOrNames(device("b", "n"), ids, names));
    EXPECT_EQ(ids, ";a;;");
}

TEST(MediaDeviceHelper, NamesWithSeparatorsAndPercentSignsRoundTrip) {
    auto odd = device("usb;1%2", "Mic; USB 100%");
    auto plain = device("usb", "Mic");
    std::string ids = "usb", names = "Mic";
    ASSERT_TRUE(H::AddDeviceToIDsAndNames(odd, ids, names));
    EXPECT_EQ(ids, "usb;usb%3B1%252");
    EXPECT_EQ(names, "Mic;Mic%3B USB 100%25");
    EXPECT_TRUE(H::IsDeviceInIDsAndOrNames(odd, ids, names, H::FIND_BY_ID_AND_NAME));
    EXPECT_FALSE(H::AddDeviceToIDsAndNames(odd, ids, names));
    // Parts of the odd entries are no entries of their own.
    EXPECT_FALSE(
        H::IsDeviceInIDsAndOrNames(device("1%2", " USB 100%"), ids, names, H::FIND_BY_ID_OR_NAME));
    ASSERT_TRUE(H::RemoveDeviceFromIDsOrNames(odd, ids, names));
    EXPECT_EQ(ids, "usb");
    EXPECT_EQ(names, "Mic");
    EXPECT_TRUE(H::IsDeviceInIDsAndOrNames(plain, ids, names, H::FIND_BY_ID_AND_NAME));
    // Lists written before escaping read unchanged.
    EXPECT_TRUE(H::IsDeviceInIDsAndOrNames(device("old-id", "Old 50% Mic"), "old-id", "Old 50% Mic",
                                           H::FIND_BY_ID_AND_NAME));
    EXPECT_EQ(H::UnescapeEntry("%3b%3B%25%2"), ";;%%2");
    EXPECT_EQ(H::UnescapeEntry("%"), "%");
    EXPECT_EQ(H::EscapeEntry(H::UnescapeEntry("a%25b")), "a%25b");
}

}  // namespace
