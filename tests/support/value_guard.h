// Gives a process-wide variable a value for the life of the guard and puts back what it held, so
// that a failing check cannot leave the next test with the changed setting.
#pragma once

#include <utility>

namespace qmtest {

template <class T>
class ValueGuard {
public:
    ValueGuard(T& variable, T value) : variable_(variable), saved_(std::exchange(variable, std::move(value))) {}
    ~ValueGuard() { variable_ = std::move(saved_); }
    ValueGuard(const ValueGuard&) = delete;
    ValueGuard& operator=(const ValueGuard&) = delete;

private:
    T& variable_;
    T saved_;
};

}  // namespace qmtest
