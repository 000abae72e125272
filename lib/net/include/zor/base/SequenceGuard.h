#pragma once

// A check that an object bound to one event loop is only called there, in the
// manner of WebRTC's SequenceChecker. A dispatcher-bound class holds a guard
// and starts each public entry with the check:
//
//     class Channel {
//     public:
//         explicit Channel(zor::base::Dispatcher& d) : m_sequence(d) {}
//         void Send() {
//             ZOR_DCHECK_SEQUENCE(m_sequence);
//             ...
//         }
//     private:
//         zor::base::SequenceGuard m_sequence;
//     };
//
// A call from any other thread writes "Channel::Send called off its
// dispatcher" (the qualified name of the calling function) to stderr and
// aborts. With NDEBUG the check compiles to nothing, so release code pays
// neither time nor branches; the class itself is the same in every build, so
// code built with another NDEBUG setting than the library shares its objects.
//
// What a guard is bound to:
// - A loop, normally a dispatcher (zor/base/Dispatcher.h): its own thread, as
//   IOChannelDispatcher::IsOwnThread tells (for a plain asio loop, the thread
//   running it).
// - A SequenceLock (zor/base/SequenceLock.h): whichever thread holds it.
// - Nothing (default construction, Detach, a null loop): the first check
//   binds it to the calling thread's current dispatcher, or to the calling
//   thread itself when it has none (a test calling directly).
// An object made on one thread and handed to another calls Detach or Bind at
// the hand-over; the hand-over itself must be ordered by the caller.
//
// The guard's own state is a relaxed atomic: it adds no ordering between
// threads, so it hides no race from ThreadSanitizer.

#include <atomic>
#include <cstdint>

namespace boost::asio {
class io_context;
}

namespace zor::base {

class SequenceLock;

class SequenceGuard {
public:
    // Unbound: the first check binds.
    SequenceGuard() = default;
    explicit SequenceGuard(boost::asio::io_context& loop) { Bind(&loop); }
    explicit SequenceGuard(boost::asio::io_context* loop) { Bind(loop); }
    SequenceGuard(const SequenceGuard&) = delete;
    SequenceGuard& operator=(const SequenceGuard&) = delete;

    // True on the bound dispatcher or thread; an unbound guard binds to the
    // caller and is true.
    bool IsCurrent() const;
    // Binds to the loop; null unbinds.
    void Bind(boost::asio::io_context* loop);
    // Binds to the lock: true on a thread holding it; null unbinds.
    void Bind(const SequenceLock* lock);
    void Detach() { m_bound.store(0, std::memory_order_relaxed); }

    // The calling thread's number: never 0 and never handed out twice in the
    // process, unlike a thread id or a thread-local's address.
    static std::uintptr_t ThreadNumber();

    // Writes "<qualified name> called off its dispatcher" to stderr, the name
    // taken from a __PRETTY_FUNCTION__ text, and aborts.
    [[noreturn]] static void Fail(const char* prettyFunction);

private:
    // A loop's address, a thread's token with the low bit set, or a lock's
    // address with the second bit set; 0 while unbound.
    mutable std::atomic<std::uintptr_t> m_bound{0};
};

#ifndef NDEBUG
#define ZOR_DCHECK_SEQUENCE(guard) \
    ((guard).IsCurrent() ? (void)0 : ::zor::base::SequenceGuard::Fail(__PRETTY_FUNCTION__))
#else
#define ZOR_DCHECK_SEQUENCE(guard) ((void)sizeof(guard))
#endif

}  // namespace zor::base
