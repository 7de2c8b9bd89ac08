#pragma once
// The boundary at which exceptions stop. Engines may throw (std::bad_alloc from a buffer that
// cannot grow, most often); no exception may leave a facade. Every public member of a facade runs
// its work through `runNoThrow` (facades with a log do so through `ClsBase::CallFrame::run`, which
// also writes the reason into the log), so a failure inside becomes the member's documented failure
// value.

#include <exception>
#include <new>
#include <utility>

namespace varnock {

// What escaped: "Out of memory." for std::bad_alloc, the exception's own text for any other
// std::exception, and null for anything else.
enum class EscapeKind { OutOfMemory, Exception, Unknown };

// Runs body() and returns its result; when it throws, calls onEscape(kind, what) (what is the
// exception's text or null) and returns failure. onEscape itself may throw: that is swallowed.
template <class Result, class Body, class OnEscape>
Result runNoThrow(Result failure, Body&& body, OnEscape&& onEscape) noexcept
{
    auto report = [&](EscapeKind kind, const char* what) noexcept {
        try {
            onEscape(kind, what);
        } catch (...) {
        }
    };
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        report(EscapeKind::OutOfMemory, nullptr);
    } catch (const std::exception& e) {
        report(EscapeKind::Exception, e.what());
    } catch (...) {
        report(EscapeKind::Unknown, nullptr);
    }
    return failure;
}

// The same for facades without a log: the failure value is all the caller learns.
template <class Result, class Body> Result runNoThrow(Result failure, Body&& body) noexcept
{
    return runNoThrow(std::move(failure), std::forward<Body>(body), [](EscapeKind, const char*) {});
}

// A member that returns nothing: body() runs, and when it throws, onEscape(kind, what) runs
// (to empty an output that must not be left half-written, say).
template <class Body, class OnEscape> void runNoThrowVoid(Body&& body, OnEscape&& onEscape) noexcept
{
    runNoThrow(
        0,
        [&] {
            std::forward<Body>(body)();
            return 0;
        },
        std::forward<OnEscape>(onEscape));
}

// The same where an escaping exception is simply dropped.
template <class Body> void runNoThrowVoid(Body&& body) noexcept
{
    runNoThrowVoid(std::forward<Body>(body), [](EscapeKind, const char*) {});
}

} // namespace varnock
