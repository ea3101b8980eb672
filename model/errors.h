// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <stdexcept>
#include <string_view>

namespace quern {

// A text or value that cannot be converted (a date that does not exist, a number that
// does not parse). Callers that log errors by class name use ExceptionClassName.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that does not fit the field it is stored into (a byte, a 16-bit word).
class ERangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The class name written beside an error's message in error logs.
inline std::string_view ExceptionClassName(const std::exception& e) noexcept
{
    if (dynamic_cast<const EConvertError*>(&e) != nullptr) return "EConvertError";
    if (dynamic_cast<const ERangeError*>(&e) != nullptr) return "ERangeError";
    return "Exception";
}

} // namespace quern
