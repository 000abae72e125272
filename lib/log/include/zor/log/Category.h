#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zor/log/Event.h"
#include "zor/log/FormatString.h"
#include "zor/log/Priority.h"
#include "zor/log/SharedString.h"

namespace zor::base::json {
class Object;
}

namespace zor::log {

class Appender;

using AppenderPtr = std::shared_ptr<Appender>;
using AppenderList = std::vector<AppenderPtr>;

// Decimal tags for appenders attached without one: the smallest free number
// at or after the last one handed out.
class TagMaker {
public:
    static std::string CreateTag();
    // Gives the number back; a tag that holds no number is ignored.
    static void ReleaseTag(const std::string& tag);
};

// A named node of the process-wide log category tree ("sip.transaction").
//
// Categories obtained by name (GetInstance) are created on first use and live
// until the process ends, so components look theirs up once and keep the
// reference. Instance categories, built with the constructors, are not linked
// into the tree: they log under their own name, inherit through their parent
// and follow the threshold of their registered namesake.
//
// Every log statement tests the threshold first; only then is an event made:
//     if (cat.IsEnabledFor(Priority::Debug)) { ... }   or   cat.Debug("x=%d", x);
class Category {
public:
    // Module name of a category text that names none ("name" without "@module").
    static const char* const ALL;

    // The registered category of a dotted name, created with its missing
    // ancestors. "" and "root" (any case) are the root.
    static Category& GetInstance(const char* name);
    static Category& GetInstance(const std::string& name);
    static Category& GetRoot();

    // An instance category named `name`, a child of the registered category
    // parent_name(name).
    explicit Category(const std::string& name);
    // An instance category `name` below the registered category `parentName`.
    Category(const std::string& parentName, const std::string& name);
    ~Category();

    Category(const Category&) = delete;
    Category& operator=(const Category&) = delete;

    // --- thresholds ---

    // The own threshold; NotSet when inherited.
    Priority GetPriority() const noexcept { return m_priority.load(std::memory_order_relaxed); }
    // The threshold that applies. Two field reads once computed.
    Priority GetEffectivePriority() const noexcept {
        std::int32_t own = m_priority.load(std::memory_order_relaxed);
        if (own != Priority::NotSet) {
            return own;
        }
        std::int32_t cached = m_effectivePriority.load(std::memory_order_relaxed);
        if (cached != Priority::NotSet) {
            return cached;
        }
        return ComputeEffectivePriority();
    }
    // True when an event of this level would be made (level 1..threshold).
    bool IsEnabledFor(Priority priority) const noexcept {
        return static_cast<std::uint32_t>(priority.GetLevel() - 1) <
               static_cast<std::uint32_t>(GetEffectivePriority().GetLevel());
    }
    // NotSet restores inheritance; ignored on the root.
    void SetPriority(Priority priority);
    // Root: error; any other category: NotSet.
    void set_default_priority();
    // Defaults (priority, additivity, no appenders, no debug options) for this
    // category, its later siblings and all their descendants.
    void Reset();

    bool GetAdditivity() const noexcept { return m_additivity.load(std::memory_order_relaxed); }
    void SetAdditivity(bool additivity) noexcept {
        m_additivity.store(additivity, std::memory_order_relaxed);
    }

    // --- names ---

    const std::string& GetName() const noexcept { return m_name; }
    // The dotted path without the root; "root" for the root.
    const std::string& GetFullName() const noexcept { return *m_fullName; }
    const SharedString& GetSharedFullName() const noexcept { return m_fullName; }
    Category* GetParent() const noexcept { return m_parent; }

    // The part before the last '.', or empty.
    static std::string parent_name(const std::string& name);
    // The part after the last '.', or the name itself.
    static std::string remove_parent_name(const std::string& name);
    // a + "." + b, with the empty and leading-dot cases.
    static std::string concat(const std::string& a, const std::string& b);
    // "category@module" -> (module, category); module "all" without '@'.
    static std::pair<std::string, std::string> split2_module_and_category(const std::string& text);

    // --- appenders ---

    // Takes ownership; gives the appender a tag when it has none and
    // registers the tag.
    void AddAppender(std::unique_ptr<Appender> appender);
    // Detaches every appender and returns them; they are destroyed with the
    // last reference.
    AppenderList remove_all_appenders();
    AppenderPtr remove_appender_by_type(const std::string& type);
    AppenderPtr find_first_appender_by_type(const std::string& type) const;
    // A snapshot of the attached appenders.
    AppenderList GetAllAppenders() const;
    // The appender attached under the tag anywhere in the process, or none.
    static AppenderPtr FindAppenderByTag(const std::string& tag);

    // Hands the event to this category's appenders and, while additivity is
    // on, to those of its ancestors. No threshold test here.
    void call_appenders(const EventPtr& event) const;

    // --- debug options ---

    void AddDebugOption(const std::string& name);
    bool HasDebugOption(const std::string& name) const;
    void RemoveAllDebugOptions();

    // --- configuration of the whole tree ---

    // Resets the tree and applies a configuration object keyed by category
    // name; bad entries are reported on stderr and skipped.
    static void setConfiguration(const base::json::Object& config);
    static base::json::Object getConfiguration();
    static void setEmptyConfiguration();
    // Full name of every registered category -> its own priority.
    static std::map<std::string, Priority> GetNamePriorityMap();

    // --- emitting ---

    // Formats at once; nothing when the level is 0 or above the threshold.
    // The format is checked against the arguments at compile time (see
    // FormatString.h); a format made at run time is passed as RuntimeFormat{}.
    template <class... Args>
    void Log(Priority priority, FormatString<Args...> format, const Args&... args) {
        if (IsEnabledFor(priority)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            LogFormat(priority, format.c_str(), details::printf_arg(args)...);
#pragma GCC diagnostic pop
        }
    }
    template <class... Args>
    void Fatal(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Fatal, format, args...);
    }
    template <class... Args>
    void Critical(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Critical, format, args...);
    }
    template <class... Args>
    void Error(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Error, format, args...);
    }
    template <class... Args>
    void Warn(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Warn, format, args...);
    }
    template <class... Args>
    void Notice(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Notice, format, args...);
    }
    template <class... Args>
    void Info(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Info, format, args...);
    }
    template <class... Args>
    void Debug(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Debug, format, args...);
    }
    template <class... Args>
    void Trace(FormatString<Args...> format, const Args&... args) {
        Log(Priority::Trace, format, args...);
    }

    // Formats and delivers without a threshold test (the caller made it).
    void LogFormat(Priority priority, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void LogFormatV(Priority priority, const char* format, va_list args);

    // A ready text: a literal (never copied), a string (copied or moved) or a
    // shared string; with the threshold test.
    template <class Text>
    void LogText(Priority priority, Text&& text) {
        if (IsEnabledFor(priority)) {
            call_appenders(
                loging_event_factory::create(m_fullName, priority, std::forward<Text>(text)));
        }
    }

    // Keeps the format and copies of the arguments; the text is made by the
    // first appender that reads it. The caller has made the threshold test.
    template <class... Args>
    void LogLazy(Priority priority, LazyFormatString<Args...> format, Args&&... args) {
        call_appenders(MakeLazyEvent(m_fullName, priority, format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void TraceLazy(LazyFormatString<Args...> format, Args&&... args) {
        if (IsEnabledFor(Priority::Trace)) {
            LogLazy(Priority::Trace, format, std::forward<Args>(args)...);
        }
    }

    // Two lowercase hex digits per byte, an extra space after every `group`
    // bytes, one event per `line` bytes. Group or line size 0 logs nothing.
    void LogHexDump(Priority priority, const void* bytes, std::uint32_t length, std::uint8_t group,
                    std::uint8_t line);

private:
    struct DebugOption;
    struct RootTag {};

    explicit Category(RootTag);
    Category(Category* parent, const std::string& name, bool linked);

    Priority ComputeEffectivePriority() const noexcept;
    std::int32_t ResolvePriority() const noexcept;
    Category* FindChild(const std::string& name) const noexcept;
    Category* FindNamesake() const noexcept;
    void ClearCacheOfSubtree();
    void ResetOne();
    void UnregisterAppender(const AppenderPtr& appender);
    static Category& Lookup(const char* name, std::size_t length);

    Category* const m_parent;
    Category* m_nextSibling = nullptr;  // fixed before the category is published
    std::atomic<Category*> m_firstChild{nullptr};
    mutable std::atomic<Category*> m_lastFound{nullptr};
    const std::string m_name;
    const SharedString m_fullName;
    std::atomic<std::int32_t> m_priority;
    mutable std::atomic<std::int32_t> m_effectivePriority{Priority::NotSet};
    std::atomic<bool> m_additivity{true};
    std::atomic<bool> m_hasAppenders{false};
    std::shared_ptr<AppenderList> m_appenders;
    mutable std::mutex m_listLock;
    std::atomic<DebugOption*> m_debugOptions{nullptr};

    // Instance categories: linked into a process-wide list so that threshold
    // changes reach their caches; the registered category of the same name.
    const bool m_isInstance;
    mutable std::atomic<Category*> m_namesake{nullptr};
    Category* m_prevInstance = nullptr;
    Category* m_nextInstance = nullptr;

    friend struct CategoryTree;
};

}  // namespace zor::log
