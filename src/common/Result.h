#pragma once

#include <QString>

#include <optional>
#include <utility>

/// A failure as a value: a numeric code (the server's or the terminal's) and a
/// readable description.
struct Error
{
    qint64 code = 0;
    QString message;
};

/// The outcome of an operation that can fail. Holds either a value or an Error.
/// A result that nobody looks at is a failure that nobody sees: ignoring one is
/// a compile error.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const T& operator*() const& { return *m_value; }
    const T* operator->() const { return &*m_value; }

    const Error& error() const { return m_error; }

private:
    std::optional<T> m_value;
    Error m_error;
};

/// Result of an operation that yields nothing but success or failure.
template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_ok(false), m_error(std::move(error)) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

private:
    bool m_ok = true;
    Error m_error;
};
