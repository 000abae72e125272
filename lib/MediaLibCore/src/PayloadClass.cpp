/*
 * Translates between payload classes, their RTP encoding names and their display names. One static
 * entry list fills a two-way map and two vectors indexed by class value, built once and only read
 * afterwards. Lookups by class index the vectors, lookups by encoding name use the map, and
 * display names come from a separate list that also knows names without a class, such as VP8. The
 * getters return references to static strings, so callers need not copy them.
 */
#include "zor/medialib/PayloadClass.h"

#include <boost/bimap.hpp>
#include <boost/bimap/unordered_multiset_of.hpp>
#include <boost/bimap/unordered_set_of.hpp>

#include <array>
#include <utility>
#include <vector>

namespace zor::medialib {
namespace {

// Function-local so callers from other translation units' static
// initialisation see it constructed.
const std::string& kNotAvailableText() {
    static const std::string text = "N/A";
    return text;
}

using ClassNameMap = boost::bimap<boost::bimaps::unordered_set_of<PayloadClass>,
                                  boost::bimaps::unordered_multiset_of<std::string>>;

struct Entry {
    PayloadClass payloadClass;
    const char* name;
};

// Filled in this order; "H264" belongs to two classes, so the name side repeats.
constexpr std::array<Entry, 18> kEntries = {{
    {PayloadClass::NONE, ""},
    {PayloadClass::PCMU, "PCMU"},
    {PayloadClass::PCMA, "PCMA"},
    {PayloadClass::G7221, "G7221"},
    {PayloadClass::SIREN, "SIREN"},
    {PayloadClass::G722, "G722"},
    {PayloadClass::SILK, "SILK"},
    {PayloadClass::OPUS, "opus"},
    {PayloadClass::CN, "CN"},
    {PayloadClass::TELEPHONE_EVENT, "telephone-event"},
    {PayloadClass::H264, "H264"},
    {PayloadClass::H264_SVC, "H264"},
    {PayloadClass::H224, "H224"},
    {PayloadClass::H264UC, "X-H264UC"},
    {PayloadClass::ULPFEC, "x-ulpfecuc"},
    {PayloadClass::XDATA, "x-data"},
    {PayloadClass::T140, "t140"},
    {PayloadClass::MJPG, "MJPG"},
}};

// Lookup tables derived from kEntries. The name vector points into the map, so the map must stay
// unchanged and in place while the vector is used.
struct Tables {
    ClassNameMap payload_class_and_name;
    std::vector<std::string> payload_class_to_friedly_name;
    // The bimap's own names by class; null for a class without one.
    std::vector<const std::string*> payload_class_to_name;

    // Runs in a fixed order: the map is filled and the largest class value found, then the vectors
    // are sized, then filled. With MJPG = 20 as the largest value, each vector gets 21 slots.
    Tables() {
        std::size_t largest = 0;
        for (const Entry& e : kEntries) {
            payload_class_and_name.insert(ClassNameMap::value_type(e.payloadClass, e.name));
            largest = std::max<std::size_t>(largest, static_cast<std::size_t>(e.payloadClass));
        }
        payload_class_to_friedly_name.resize(largest + 1);
        payload_class_to_name.resize(largest + 1, nullptr);
        for (const auto& pair : payload_class_and_name.left) {
            // Map elements are separate nodes, so the address of a name stays valid. NONE is in
            // the map too, with an empty name, and so does not count as a class without one.
            payload_class_to_name[static_cast<std::size_t>(pair.first)] = &pair.second;
        }
        for (const Entry& e : kEntries) {
            // A name missing from the display list gives "N/A", as for CN or t140, while slots 10
            // to 12 are not visited and stay empty. H264_SVC shows as "H.264" because its encoding
            // name is "H264".
            payload_class_to_friedly_name[static_cast<std::size_t>(e.payloadClass)] =
                encoding_friendly_name(e.name);
        }
    }
};

// The function-local static is built on first use, under the language's guarantee of a single
// initialisation, even if that use comes from another file's static initialisation.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Built at load time so later reads from any thread need no lock.
[[maybe_unused]] const Tables& kLoadTimeTables = tables();

}  // namespace

const std::string& encoding_friendly_name(const std::string& encodingName) {
    // Kept inside the function because the Tables constructor calls it during static
    // initialisation, when a namespace-level list might not be constructed yet. It must not call
    // tables(), which would re-enter that initialisation.
    static const std::array<std::pair<std::string, std::string>, 18> kDisplayNames = {{
        {"PCMU", "G.711"},
        {"PCMA", "G.711"},
        {"G722", "G.722"},
        {"G7221", "G.722.1"},
        {"SIREN", "Siren7"},
        {"opus", "Opus"},
        {"MP4A-LATM", "AAC-LC"},
        {"x-msrta", "RT Audio"},
        {"SILK", "SILK Audio"},
        {"telephone-event", "telephone-event"},
        {"H263", "H.263"},
        {"H263-1998", "H.263-1998"},
        {"H263-2000", "H.263-2000"},
        {"H264", "H.264"},
        {"H264-SVC", "H.264-SVC"},
        {"H224", "H.224"},
        {"VP8", "VP8"},
        {"X-H264UC", "H.264-UC"},
    }};
    for (const auto& [name, display] : kDisplayNames) {
        if (name == encodingName) {
            return display;
        }
    }
    return kNotAvailableText();
}

const std::string& get_encoding_name(PayloadClass payloadClass) {
    const auto& names = tables().payload_class_to_name;
    const auto index = static_cast<std::size_t>(payloadClass);
    // Two cases give "N/A": a value past the end, such as 21, and a gap in the enum, such as 11,
    // whose pointer is null.
    return index < names.size() && names[index] != nullptr ? *names[index] : kNotAvailableText();
}

const std::string& get_encoding_friendly_name(PayloadClass payloadClass) {
    const auto& names = tables().payload_class_to_friedly_name;
    auto index = static_cast<std::size_t>(payloadClass);
    // Unlike the encoding name, a gap such as 11 returns its empty slot here; only values from 21
    // up give "N/A".
    return index < names.size() ? names[index] : kNotAvailableText();
}

PayloadClass to_payload_class(const std::string& encodingName) {
    if (encodingName.empty()) {
        return PayloadClass::NONE;
    }
    const auto& byName = tables().payload_class_and_name.right;
    // "H264" names two classes; the lower one (packetisation of the plain encoder) wins.
    auto range = byName.equal_range(encodingName);
    // NONE doubles as "nothing found yet", so an unknown name leaves the loop unentered and
    // returns NONE.
    PayloadClass found = PayloadClass::NONE;
    for (auto it = range.first; it != range.second; ++it) {
        // The hashed name side promises no useful order among equal names, so the values are
        // compared: "H264" yields 13 (H264) rather than 14 (H264_SVC), whichever comes first.
        if (found == PayloadClass::NONE || it->second < found) {
            found = it->second;
        }
    }
    return found;
}

}  // namespace zor::medialib
