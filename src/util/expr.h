// Expression evaluator for the arithmetic that list URLs and page-count rules carry.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace torvane {

// Raised by evaluation errors (division by zero, arithmetic on a text that is not a number, ...).
class ExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Evaluates text and returns its value as text: empty gives "", integers their decimal form,
// floating point values the shortest decimal form with "." (3.0 gives "3"), texts themselves.
// Throws ExprError.
std::string EvalExpression(std::string_view text);

}  // namespace torvane
