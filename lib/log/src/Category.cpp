#include "zor/log/Category.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "CategoryTree.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Appender.h"

namespace zor::log {

const char* const Category::ALL = "all";

struct Category::DebugOption {
    explicit DebugOption(const std::string& n) : name(n) {}
    const std::string name;
    std::atomic<bool> enabled{true};
    DebugOption* next = nullptr;
};

// --- process-wide state ---

CategoryTree& CategoryTree::Get() {
    // Never destroyed: categories and the registry stay usable by code that
    // logs during static destruction.
    static CategoryTree* tree = new CategoryTree;
    return *tree;
}

void CategoryTree::ClearInstanceCaches() {
    std::lock_guard lock(instanceLock);
    for (Category* c = instances; c != nullptr; c = c->m_nextInstance) {
        c->m_effectivePriority.store(Priority::NotSet);
    }
}

void CategoryTree::ThresholdsChanged() {
    epoch.fetch_add(1);
    ClearInstanceCaches();
}

namespace {

bool IsRootName(const char* name, std::size_t length) {
    return length == 4 && base::equalIgnoreCase(std::string(name, length), "root");
}

struct TagMakerState {
    std::mutex lock;
    std::set<std::uint32_t> inUse;
    std::uint32_t next = 0;
};

TagMakerState& Tags() {
    static TagMakerState* state = new TagMakerState;
    return *state;
}

void DetachAllAppendersAtExit() {
    std::vector<Category*> stack{&Category::GetRoot()};
    while (!stack.empty()) {
        Category* c = stack.back();
        stack.pop_back();
        c->remove_all_appenders();
        if (Category* child = CategoryTree::FirstChild(*c)) {
            stack.push_back(child);
        }
        if (Category* sibling = CategoryTree::NextSibling(*c)) {
            stack.push_back(sibling);
        }
    }
}

}  // namespace

// --- TagMaker ---

std::string TagMaker::CreateTag() {
    TagMakerState& state = Tags();
    std::lock_guard lock(state.lock);
    std::uint32_t n = state.next;
    while (state.inUse.count(n) != 0) {
        ++n;
    }
    state.inUse.insert(n);
    state.next = n + 1;
    return std::to_string(n);
}

void TagMaker::ReleaseTag(const std::string& tag) {
    try {
        // A tag that holds no number throws here and is ignored.
        std::int32_t value = base::ExtractInt(tag);
        TagMakerState& state = Tags();
        std::lock_guard lock(state.lock);
        state.inUse.erase(static_cast<std::uint32_t>(value));
    } catch (...) {
        // Releasing never fails for the caller.
    }
}

// --- construction ---

Category::Category(RootTag)
    : m_parent(nullptr),
      m_name(),
      m_fullName(MakeSharedString("root")),
      m_priority(Priority::Error),
      m_isInstance(false) {}

Category::Category(Category* parent, const std::string& name, bool linked)
    : m_parent(parent),
      m_name(name),
      m_fullName(MakeSharedString(
          parent->m_parent == nullptr ? name : concat(parent->GetFullName(), name))),
      m_priority(Priority::NotSet),
      m_isInstance(!linked) {}

Category::Category(const std::string& name)
    : Category(&GetInstance(parent_name(name)), remove_parent_name(name), false) {
    CategoryTree::Get().AddInstance(this);
}

Category::Category(const std::string& parentName, const std::string& name)
    : Category(&GetInstance(parentName), name, false) {
    CategoryTree::Get().AddInstance(this);
}

void CategoryTree::AddInstance(Category* c) {
    // Look the namesake up before the category becomes visible to threshold
    // changes; it may be created later, then the slow path finds it.
    c->m_namesake.store(c->FindNamesake());
    std::lock_guard lock(instanceLock);
    c->m_nextInstance = instances;
    if (instances != nullptr) {
        instances->m_prevInstance = c;
    }
    instances = c;
}

void CategoryTree::RemoveInstance(Category* c) {
    std::lock_guard lock(instanceLock);
    if (c->m_prevInstance != nullptr) {
        c->m_prevInstance->m_nextInstance = c->m_nextInstance;
    } else {
        instances = c->m_nextInstance;
    }
    if (c->m_nextInstance != nullptr) {
        c->m_nextInstance->m_prevInstance = c->m_prevInstance;
    }
}

Category::~Category() {
    if (m_isInstance) {
        CategoryTree::Get().RemoveInstance(this);
    }
    remove_all_appenders();
    DebugOption* option = m_debugOptions.load();
    while (option != nullptr) {
        DebugOption* next = option->next;
        delete option;
        option = next;
    }
    // Registered categories are never destroyed, so there are no children or
    // siblings to free here.
}

Category& Category::GetRoot() {
    static Category* root = new Category(RootTag{});
    return *root;
}

Category& Category::GetInstance(const char* name) {
    if (name == nullptr) {
        return GetRoot();
    }
    return Lookup(name, std::strlen(name));
}

Category& Category::GetInstance(const std::string& name) {
    return Lookup(name.data(), name.size());
}

Category& Category::Lookup(const char* name, std::size_t length) {
    if (length == 0 || IsRootName(name, length)) {
        return GetRoot();
    }
    // Split at the last '.' that is not the first character.
    std::size_t dot = length;
    for (std::size_t i = length; i-- > 1;) {
        if (name[i] == '.') {
            dot = i;
            break;
        }
    }
    Category* parent;
    std::string own;
    if (dot == length) {
        parent = &GetRoot();
        own.assign(name, length);
    } else {
        parent = &Lookup(name, dot);
        own.assign(name + dot + 1, length - dot - 1);
    }

    Category* found = parent->m_lastFound.load(std::memory_order_acquire);
    if (found != nullptr && found->m_name == own) {
        return *found;
    }
    Category* head = parent->m_firstChild.load(std::memory_order_acquire);
    for (Category* c = head; c != nullptr; c = c->m_nextSibling) {
        if (c->m_name == own) {
            parent->m_lastFound.store(c, std::memory_order_release);
            return *c;
        }
    }
    auto created = std::unique_ptr<Category>(new Category(parent, own, true));
    for (;;) {
        created->m_nextSibling = head;
        Category* expected = head;
        if (parent->m_firstChild.compare_exchange_strong(expected, created.get(),
                                                         std::memory_order_acq_rel)) {
            Category* c = created.release();
            parent->m_lastFound.store(c, std::memory_order_release);
            return *c;
        }
        // Another thread inserted first: look at the children added since.
        for (Category* c = expected; c != head; c = c->m_nextSibling) {
            if (c->m_name == own) {
                parent->m_lastFound.store(c, std::memory_order_release);
                return *c;
            }
        }
        head = expected;
    }
}

Category* Category::FindChild(const std::string& name) const noexcept {
    for (Category* c = m_firstChild.load(std::memory_order_acquire); c != nullptr;
         c = c->m_nextSibling) {
        if (c->m_name == name) {
            return c;
        }
    }
    return nullptr;
}

Category* Category::FindNamesake() const noexcept {
    return m_parent != nullptr ? m_parent->FindChild(m_name) : nullptr;
}

// --- thresholds ---

std::int32_t Category::ResolvePriority() const noexcept {
    std::int32_t own = m_priority.load();
    if (own != Priority::NotSet) {
        return own;
    }
    if (m_isInstance) {
        Category* namesake = m_namesake.load();
        if (namesake == nullptr) {
            namesake = FindNamesake();
            m_namesake.store(namesake);
        }
        if (namesake != nullptr) {
            return namesake->ResolvePriority();
        }
    }
    const Category* c = this;
    std::int32_t level = own;
    while (level == Priority::NotSet && c->m_parent != nullptr) {
        c = c->m_parent;
        level = c->m_priority.load();
    }
    return level;
}

Priority Category::ComputeEffectivePriority() const noexcept {
    CategoryTree& tree = CategoryTree::Get();
    for (;;) {
        std::uint64_t before = tree.epoch.load();
        std::int32_t level = ResolvePriority();
        m_effectivePriority.store(level);
        // A threshold change that raced with the walk may have cleared the
        // cache before the store above; then the value may be stale.
        if (tree.epoch.load() == before) {
            return level;
        }
        m_effectivePriority.store(Priority::NotSet);
    }
}

void Category::ClearCacheOfSubtree() {
    m_effectivePriority.store(Priority::NotSet);
    std::vector<Category*> stack;
    if (Category* child = m_firstChild.load(std::memory_order_acquire)) {
        stack.push_back(child);
    }
    while (!stack.empty()) {
        Category* c = stack.back();
        stack.pop_back();
        c->m_effectivePriority.store(Priority::NotSet);
        if (c->m_nextSibling != nullptr) {
            stack.push_back(c->m_nextSibling);
        }
        if (Category* child = c->m_firstChild.load(std::memory_order_acquire)) {
            stack.push_back(child);
        }
    }
}

void Category::SetPriority(Priority priority) {
    if (m_parent == nullptr && priority.GetLevel() == Priority::NotSet) {
        return;
    }
    m_priority.store(priority.GetLevel());
    CategoryTree::Get().epoch.fetch_add(1);
    ClearCacheOfSubtree();
    CategoryTree::Get().ClearInstanceCaches();
}

void Category::set_default_priority() {
    SetPriority(m_parent == nullptr ? Priority::Error : Priority::NotSet);
}

void Category::ResetOne() {
    m_priority.store(m_parent == nullptr ? Priority::Error : Priority::NotSet);
    m_effectivePriority.store(Priority::NotSet);
    m_additivity.store(true);
    remove_all_appenders();
    RemoveAllDebugOptions();
}

void Category::Reset() {
    std::vector<Category*> stack{this};
    while (!stack.empty()) {
        Category* c = stack.back();
        stack.pop_back();
        c->ResetOne();
        if (c->m_nextSibling != nullptr) {
            stack.push_back(c->m_nextSibling);
        }
        if (Category* child = c->m_firstChild.load(std::memory_order_acquire)) {
            stack.push_back(child);
        }
    }
    CategoryTree::Get().ThresholdsChanged();
    ClearCacheOfSubtree();
}

// --- names ---

std::string Category::parent_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string Category::remove_parent_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string Category::concat(const std::string& a, const std::string& b) {
    if (b.empty()) {
        return a;
    }
    if (a.empty()) {
        return b;
    }
    if (b.front() == '.') {
        return a + b;
    }
    return a + "." + b;
}

std::pair<std::string, std::string> Category::split2_module_and_category(const std::string& text) {
    std::size_t at = text.find('@');
    if (at == std::string::npos) {
        return {ALL, text};
    }
    return {text.substr(at + 1), text.substr(0, at)};
}

std::map<std::string, Priority> Category::GetNamePriorityMap() {
    std::map<std::string, Priority> result;
    std::vector<Category*> stack{&GetRoot()};
    while (!stack.empty()) {
        Category* c = stack.back();
        stack.pop_back();
        result[c->GetFullName()] = c->GetPriority();
        if (c->m_nextSibling != nullptr) {
            stack.push_back(c->m_nextSibling);
        }
        if (Category* child = c->m_firstChild.load(std::memory_order_acquire)) {
            stack.push_back(child);
        }
    }
    return result;
}

// --- appenders ---

void Category::AddAppender(std::unique_ptr<Appender> appender) {
    if (!appender) {
        return;
    }
    if (appender->GetTag().empty()) {
        appender->SetTag(TagMaker::CreateTag());
    }
    AppenderPtr shared(std::move(appender));
    {
        CategoryTree& tree = CategoryTree::Get();
        std::lock_guard lock(tree.registryLock);
        tree.registry[shared->GetTag()] = {this, shared};
    }
    {
        // A new list every time: a reader may still walk a snapshot of the
        // old one, and a use count of one does not order its reads before
        // this write.
        std::lock_guard lock(m_listLock);
        auto list = std::make_shared<AppenderList>();
        list->reserve((m_appenders ? m_appenders->size() : 0) + 1);
        if (m_appenders) {
            list->insert(list->end(), m_appenders->begin(), m_appenders->end());
        }
        list->push_back(std::move(shared));
        m_appenders = std::move(list);
    }
    m_hasAppenders.store(true, std::memory_order_release);

    // Appenders write and join their logger threads before the library's
    // static objects go away.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&DetachAllAppendersAtExit); });
}

void Category::UnregisterAppender(const AppenderPtr& appender) {
    const std::string tag = appender->GetTag();
    bool owned = false;
    {
        CategoryTree& tree = CategoryTree::Get();
        std::lock_guard lock(tree.registryLock);
        auto it = tree.registry.find(tag);
        // A tag re-pointed to a newer appender stays with that one.
        if (it != tree.registry.end() && it->second.appender.lock() == appender) {
            tree.registry.erase(it);
            owned = true;
        }
    }
    if (owned) {
        TagMaker::ReleaseTag(tag);
    }
}

AppenderList Category::remove_all_appenders() {
    std::shared_ptr<AppenderList> former;
    {
        std::lock_guard lock(m_listLock);
        former.swap(m_appenders);
    }
    if (!former) {
        return {};
    }
    for (const AppenderPtr& appender : *former) {
        UnregisterAppender(appender);
    }
    return *former;
}

AppenderPtr Category::remove_appender_by_type(const std::string& type) {
    AppenderPtr removed;
    {
        std::lock_guard lock(m_listLock);
        if (!m_appenders) {
            return nullptr;
        }
        for (std::size_t i = 0; i < m_appenders->size(); ++i) {
            if (type == (*m_appenders)[i]->getType()) {
                removed = (*m_appenders)[i];
                if (m_appenders->size() == 1) {
                    m_appenders.reset();
                } else {
                    // A new list, as in AddAppender.
                    auto list = std::make_shared<AppenderList>(*m_appenders);
                    list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
                    m_appenders = std::move(list);
                }
                break;
            }
        }
    }
    if (removed) {
        UnregisterAppender(removed);
    }
    return removed;
}

AppenderList Category::GetAllAppenders() const {
    std::shared_ptr<AppenderList> snapshot;
    {
        std::lock_guard lock(m_listLock);
        snapshot = m_appenders;
    }
    return snapshot ? *snapshot : AppenderList();
}

AppenderPtr Category::find_first_appender_by_type(const std::string& type) const {
    std::shared_ptr<AppenderList> snapshot;
    {
        std::lock_guard lock(m_listLock);
        snapshot = m_appenders;
    }
    if (snapshot) {
        for (const AppenderPtr& appender : *snapshot) {
            if (type == appender->getType()) {
                return appender;
            }
        }
    }
    return nullptr;
}

AppenderPtr Category::FindAppenderByTag(const std::string& tag) {
    CategoryTree& tree = CategoryTree::Get();
    std::lock_guard lock(tree.registryLock);
    auto it = tree.registry.find(tag);
    return it == tree.registry.end() ? nullptr : it->second.appender.lock();
}

void Category::call_appenders(const EventPtr& event) const {
    for (const Category* c = this; c != nullptr; c = c->m_parent) {
        if (c->m_hasAppenders.load(std::memory_order_acquire)) {
            std::shared_ptr<AppenderList> snapshot;
            {
                std::lock_guard lock(c->m_listLock);
                snapshot = c->m_appenders;
            }
            if (snapshot) {
                for (const AppenderPtr& appender : *snapshot) {
                    appender->Append(event);
                }
            }
        }
        if (!c->m_additivity.load(std::memory_order_relaxed)) {
            break;
        }
    }
}

// --- debug options ---

void Category::AddDebugOption(const std::string& name) {
    DebugOption* head = m_debugOptions.load(std::memory_order_acquire);
    for (DebugOption* o = head; o != nullptr; o = o->next) {
        if (o->name == name) {
            o->enabled.store(true);
            return;
        }
    }
    auto created = std::make_unique<DebugOption>(name);
    for (;;) {
        created->next = head;
        DebugOption* expected = head;
        if (m_debugOptions.compare_exchange_strong(expected, created.get(),
                                                   std::memory_order_acq_rel)) {
            created.release();
            return;
        }
        for (DebugOption* o = expected; o != head; o = o->next) {
            if (o->name == name) {
                o->enabled.store(true);
                return;
            }
        }
        head = expected;
    }
}

bool Category::HasDebugOption(const std::string& name) const {
    for (DebugOption* o = m_debugOptions.load(std::memory_order_acquire); o != nullptr;
         o = o->next) {
        if (o->enabled.load() && o->name == name) {
            return true;
        }
    }
    return false;
}

void Category::RemoveAllDebugOptions() {
    for (DebugOption* o = m_debugOptions.load(std::memory_order_acquire); o != nullptr;
         o = o->next) {
        o->enabled.store(false);
    }
}

std::vector<std::string> CategoryTree::EnabledDebugOptions(const Category& c) {
    std::vector<std::string> names;
    for (Category::DebugOption* o = c.m_debugOptions.load(std::memory_order_acquire); o != nullptr;
         o = o->next) {
        if (o->enabled.load()) {
            names.push_back(o->name);
        }
    }
    return names;
}

// --- emitting ---

void Category::LogFormat(Priority priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogFormatV(priority, format, args);
    va_end(args);
}

void Category::LogFormatV(Priority priority, const char* format, va_list args) {
    call_appenders(loging_event_factory::create(m_fullName, priority, format, args));
}

void Category::LogHexDump(Priority priority, const void* bytes, std::uint32_t length,
                          std::uint8_t group, std::uint8_t line) {
    if (group == 0 || line == 0 || length == 0 || !IsEnabledFor(priority)) {
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string text;
    for (std::uint32_t i = 0; i < length; ++i) {
        text += kHex[p[i] >> 4];
        text += kHex[p[i] & 0x0f];
        text += (i % group == static_cast<std::uint32_t>(group - 1)) ? "  " : " ";
        if (i % line == static_cast<std::uint32_t>(line - 1)) {
            LogText(priority, std::move(text));
            text.clear();
        }
    }
    if (!text.empty()) {
        LogText(priority, std::move(text));
    }
}

}  // namespace zor::log
