// velmora-secret-helper lookup|store|clear
//
// One Secret Service call through libsecret for the protected store. Standard
// input holds the item's profile, its name and, for store, the secret, each
// ended by a NUL byte. lookup prints the secret; exit status 0 when the call
// succeeded (lookup: an item was found; clear: the service answered), 1 when
// it did not, 2 on bad arguments or input, 3 when lookup's service answered
// that it holds no such item.
//
// It runs in a process of its own because GLib keeps its D-Bus connection and
// worker threads for the rest of any process that used them: the engine
// leaves nothing behind, and kills this process when the service is too slow.

#include <libsecret/secret.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zor/platform/FileDescriptor.h"

namespace {

// Items match on the attributes alone, so items filed by other tools with
// the same attributes are found too.
const SecretSchema* Schema() {
    static const SecretSchema schema = {
        "org.velmora.ProtectedStore",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

constexpr const char* kApplication = "velmora";
constexpr int kNoItem = 3;
constexpr std::size_t kMaxInput = 1 << 20;

bool ReadInput(std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxInput) {
            return false;
        }
    }
}

// The NUL-ended fields of the input; false unless it is made of them alone.
bool SplitFields(const std::string& text, std::vector<std::string>& fields) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            return false;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

void Wipe(std::string& text) {
    ::explicit_bzero(text.data(), text.size());
}

int Run(const std::string& operation, std::vector<std::string>& fields) {
    const std::string& profile = fields[0];
    const std::string& name = fields[1];
    GError* error = nullptr;
    int status = 1;
    if (operation == "lookup" && fields.size() == 2) {
        gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "application",
                                                    kApplication, "profile", profile.c_str(),
                                                    "name", name.c_str(), nullptr);
        if (secret != nullptr) {
            status = zor::platform::WriteAll(STDOUT_FILENO, secret, std::strlen(secret)) ? 0 : 1;
            secret_password_free(secret);
        } else if (error == nullptr) {
            status = kNoItem;
        }
    } else if (operation == "store" && fields.size() == 3) {
        const std::string label = std::string(kApplication) + " " + profile + " " + name;
        status = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            fields[2].c_str(), nullptr, &error, "application",
                                            kApplication, "profile", profile.c_str(), "name",
                                            name.c_str(), nullptr)
                     ? 0
                     : 1;
        Wipe(fields[2]);
    } else if (operation == "clear" && fields.size() == 2) {
        secret_password_clear_sync(Schema(), nullptr, &error, "application", kApplication,
                                   "profile", profile.c_str(), "name", name.c_str(), nullptr);
        // No error: the service answered, with or without an item.
        status = error == nullptr ? 0 : 1;
    } else {
        status = 2;
    }
    if (error != nullptr) {
        g_error_free(error);
        status = status == 2 ? 2 : 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input;
    std::vector<std::string> fields;
    if (argc != 2 || !ReadInput(input) || !SplitFields(input, fields) || fields.size() < 2 ||
        fields[0].empty() || fields[1].empty()) {
        Wipe(input);
        ::_exit(2);
    }
    Wipe(input);
    const int status = Run(argv[1], fields);
    // GLib's threads and connection end with the process; no exit handlers.
    ::_exit(status);
}
