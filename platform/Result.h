// How the platform layer and the engine return a failure: a value, or the errno with the name of
// the operation that failed. A caller handles every failure one way, and the reason travels with
// it.
//
//   kavex::platform::Result<kavex::platform::File> file = File::Open(path, File::Mode::Read);
//   if (!file) return Report(file.Failure().code);  // the errno; .operation is "open", ...
//   file->Read(...);
#pragma once

#include <cerrno>
#include <optional>
#include <utility>
#include <variant>

// Windows has no stale file handles; the value is named so code that tells of one builds there.
#if defined(_WIN32) && !defined(ESTALE)
#define ESTALE 116
#endif

namespace kavex::platform {

struct Error {
    int code = 0;                // the errno; 0 where no call set one (a file that ended early)
    const char* operation = "";  // what failed: "open", "write", "rename", ...
};

// The failure of the call that just returned, from errno.
[[nodiscard]] inline Error LastError(const char* operation) { return Error{errno, operation}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    Result(Error error) : m_state(std::in_place_index<1>, error) {}         // NOLINT: implicit

    [[nodiscard]] bool Ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return Ok(); }

    // The value; only when Ok().
    [[nodiscard]] T& operator*() & { return std::get<0>(m_state); }
    [[nodiscard]] const T& operator*() const& { return std::get<0>(m_state); }
    [[nodiscard]] T&& operator*() && { return std::get<0>(std::move(m_state)); }
    [[nodiscard]] T* operator->() { return &std::get<0>(m_state); }
    [[nodiscard]] const T* operator->() const { return &std::get<0>(m_state); }
    [[nodiscard]] T ValueOr(T fallback) const& { return Ok() ? **this : std::move(fallback); }

    // The failure; only when !Ok().
    [[nodiscard]] const Error& Failure() const { return std::get<1>(m_state); }
    // The errno of the failure, 0 on success.
    [[nodiscard]] int Code() const { return Ok() ? 0 : Failure().code; }

private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(error) {}  // NOLINT: implicit

    [[nodiscard]] bool Ok() const { return !m_error; }
    explicit operator bool() const { return Ok(); }
    [[nodiscard]] const Error& Failure() const { return *m_error; }
    [[nodiscard]] int Code() const { return Ok() ? 0 : m_error->code; }

private:
    std::optional<Error> m_error;
};

// Success of a Result<void>.
[[nodiscard]] inline Result<void> Success() { return {}; }

}  // namespace kavex::platform
