#include "zor/medialib/PutBufferPinSplitter.h"

#include "zor/log/Category.h"
#include "zor/medialib/Media.h"

#include <algorithm>

namespace zor::medialib {

namespace {

// Entry and exit lines of each call, at trace.
class call_trace {
public:
    call_trace(zor::log::Category& category, const char* function)
        : m_category(category), m_function(function) {
        m_category.Trace("%s(): enter", function);
    }
    call_trace(zor::log::Category& category, const char* function, const std::string& name)
        : m_category(category), m_function(function) {
        m_category.Trace("%s(): enter - %s", function, name.c_str());
    }
    call_trace(zor::log::Category& category, const char* function, const std::string& name,
               bool enable)
        : m_category(category), m_function(function) {
        m_category.Trace("%s(): enter - %s, %u", function, name.c_str(),
                         static_cast<unsigned>(enable));
    }
    ~call_trace() { m_category.Trace("%s(): exit", m_function); }
    call_trace(const call_trace&) = delete;
    call_trace& operator=(const call_trace&) = delete;

private:
    zor::log::Category& m_category;
    const char* m_function;
};

}  // namespace

PutBufferPinSplitter::PutBufferPinSplitter(const char* categoryName)
    : category(zor::log::Category::GetInstance(categoryName)), input(this) {
    AddPin(IN_PIN_NAME, &input);
}

PutBufferPinSplitter::~PutBufferPinSplitter() {
    std::lock_guard lock(mutex);
    for (auto& output : outputs) {
        output->pin.connect(nullptr);
        RemovePin(&output->pin);
    }
    outputs.clear();
    RemovePin(&input);
}

PutBufferPinSplitter::output_ptr PutBufferPinSplitter::find_output(const std::string& name) const {
    auto it = std::find_if(outputs.begin(), outputs.end(),
                           [&](const output_ptr& o) { return o->name == name; });
    return it != outputs.end() ? *it : nullptr;
}

Error PutBufferPinSplitter::add_pin(const std::string& name, bool enable, bool front) {
    std::lock_guard lock(mutex);
    auto output = std::make_shared<output_pin_t>(this, name);
    AddPin(name, &output->pin);
    if (front) {
        outputs.push_front(output);
    } else {
        outputs.push_back(output);
    }
    return enable ? enable_output(output) : Error::Success;
}

Error PutBufferPinSplitter::add_pin_to_front(const std::string& name, bool enable) {
    call_trace trace(category, __func__, name, enable);
    return add_pin(name, enable, true);
}

Error PutBufferPinSplitter::add_pin_to_back(const std::string& name, bool enable) {
    call_trace trace(category, __func__, name, enable);
    return add_pin(name, enable, false);
}

Error PutBufferPinSplitter::enable(const std::string& name) {
    call_trace trace(category, __func__, name);
    std::lock_guard lock(mutex);
    auto output = find_output(name);
    return output ? enable_output(output) : Error::NoSuchPin;
}

Error PutBufferPinSplitter::enable_output(const output_ptr& output) {
    call_trace trace(category, __func__, output->name);
    std::lock_guard lock(mutex);
    if (output->enabled) {
        category.Trace("pin already enabled");
        return Error::Success;
    }
    const char* name = output->name.c_str();
    if (media) {
        category.Trace("pin \"%s\" send OnMediaChange", name);
        if (Error e = output->pin.OnMediaChange(*media); e != Error::Success) {
            return e;
        }
    }
    if (started) {
        category.Trace("pin \"%s\" send OnStart", name);
        if (Error e = output->pin.OnStart(); e != Error::Success) {
            return e;
        }
        output->started = true;
    }
    output->enabled = true;
    return Error::Success;
}

void PutBufferPinSplitter::disable(const std::string& name) {
    call_trace trace(category, __func__, name);
    std::lock_guard lock(mutex);
    auto output = find_output(name);
    if (!output) {
        return;
    }
    if (output->started) {
        category.Trace("pin \"%s\" started, send OnStop", output->name.c_str());
        output->pin.OnStop();
        output->started = false;
    }
    output->enabled = false;
}

void PutBufferPinSplitter::stop_and_remove(output_ptr output) {
    if (output->started) {
        category.Trace("pin \"%s\" started, send OnStop", output->name.c_str());
        output->pin.OnStop();
        output->started = false;
    }
    output->pin.connect(nullptr);
    outputs.remove(output);
    RemovePin(&output->pin);
}

void PutBufferPinSplitter::delete_pin(const std::string& name) {
    call_trace trace(category, __func__, name);
    std::lock_guard lock(mutex);
    if (auto output = find_output(name)) {
        stop_and_remove(output);
    }
}

void PutBufferPinSplitter::delete_all_pins() {
    call_trace trace(category, __func__);
    std::lock_guard lock(mutex);
    while (!outputs.empty()) {
        stop_and_remove(outputs.front());
    }
}

Error PutBufferPinSplitter::OnMediaChange(IMediaPin*, const Media& newMedia) {
    call_trace trace(category, __func__);
    std::lock_guard lock(mutex);
    media.reset(newMedia.Clone());
    for (const auto& output : outputs) {
        const char* name = output->name.c_str();
        if (!output->enabled) {
            category.Trace("pin \"%s\" disabled, do not send OnMediaChange", name);
            continue;
        }
        category.Trace("pin \"%s\" send OnMediaChange", name);
        if (Error e = output->pin.OnMediaChange(*media); e != Error::Success) {
            return e;
        }
    }
    return Error::Success;
}

Error PutBufferPinSplitter::OnStart(IMediaPin*) {
    call_trace trace(category, __func__);
    std::lock_guard lock(mutex);
    for (const auto& output : outputs) {
        const char* name = output->name.c_str();
        if (!output->enabled || output->started) {
            category.Trace("pin \"%s\" disabled or already started, do not send OnStart", name);
            continue;
        }
        category.Trace("pin \"%s\" send OnStart", name);
        if (Error e = output->pin.OnStart(); e != Error::Success) {
            return e;
        }
        output->started = true;
    }
    started = true;
    return Error::Success;
}

void PutBufferPinSplitter::OnStop(IMediaPin*) {
    call_trace trace(category, __func__);
    std::lock_guard lock(mutex);
    started = false;
    for (const auto& output : outputs) {
        const char* name = output->name.c_str();
        if (!output->enabled || !output->started) {
            category.Trace("pin \"%s\" disabled or not started, do not send OnStop", name);
            continue;
        }
        category.Trace("pin \"%s\" send OnStop", name);
        output->pin.OnStop();
        output->started = false;
    }
}

Error PutBufferPinSplitter::OnFrame(IPutBufferPin*, mem_block* block) {
    call_trace trace(category, __func__);
    std::lock_guard lock(mutex);
    Error result = Error::Success;
    for (const auto& output : outputs) {
        const char* name = output->name.c_str();
        if (!output->enabled || !output->started) {
            category.Trace("pin \"%s\" disabled or not started, do not send OnFrame", name);
            continue;
        }
        category.Trace("pin \"%s\" send OnFrame", name);
        if (!can_send_frame_on_error(output->pin.OnFrame(block), result)) {
            break;
        }
    }
    return result;
}

bool PutBufferPinSplitter::can_send_frame_on_error(Error error, Error& result) {
    switch (error) {
        case Error::Success:
        case Error::NotPassedOn:
            return true;
        case Error::SkipFrames:
            result = Error::SkipFrames;
            return true;
        default:
            result = error;
            return false;
    }
}

}  // namespace zor::medialib
