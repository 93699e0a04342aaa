#pragma once

#include <QCoro/QCoroTask>

#include <expected>
#include <utility>

// An asynchronous result. QCoro's Task compares coroutine handles, and with GCC 12 that
// comparison recurses through std::expected's operators whenever std::expected is a template
// argument of the promise; carrying it as a member keeps it out of that lookup.
// Read it as `(co_await call()).value`.
template <typename T, typename E> struct Outcome {
    std::expected<T, E> value;

    Outcome(std::expected<T, E> result)
        : value(std::move(result))
    {
    }
    Outcome(std::unexpected<E> error)
        : value(std::move(error))
    {
    }
    Outcome() requires std::is_void_v<T> { }
    template <typename U>
    requires std::is_constructible_v<T, U&&> &&(!std::is_void_v<T>)Outcome(U&& result)
        : value(std::forward<U>(result))
    {
    }
};

template <typename T, typename E> using AsyncExpected = QCoro::Task<Outcome<T, E>>;
