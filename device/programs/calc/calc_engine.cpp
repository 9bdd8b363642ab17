// The calculator's arithmetic.
#include "calc_engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace calc {

namespace {

// Matches the twelve significant digits FormatNumber prints, so a full entry is shown unrounded as
// a result.
constexpr size_t kMaxDigits = 12;

bool IsOperator(char16_t key) {
    return key == u'+' || key == u'-' || key == u'*' || key == u'/';
}

}  // namespace

std::u16string FormatNumber(double value) {
    if (value == 0) value = 0;  // no "-0"
    char text[32];
    // Twelve digits hide binary rounding: 0.1 + 0.2 shows as 0.3. 999999999999 prints in full,
    // while one more gives 1e+12.
    std::snprintf(text, sizeof text, "%.12g", value);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Callers make sure entry_ is not empty. With no operation waiting, the entry simply becomes the
// accumulator. For 2 + 3 * 4 =, acc_ goes 2, 5, 20.
void Calculator::Apply() {
    const double operand = std::strtod(entry_.c_str(), nullptr);
    switch (op_) {
        case u'+': acc_ += operand; break;
        case u'-': acc_ -= operand; break;
        case u'*': acc_ *= operand; break;
        case u'/':
            if (operand == 0) error_ = true;
            else acc_ /= operand;
            break;
        default: acc_ = operand; break;
    }
    if (!std::isfinite(acc_)) error_ = true;
    entry_.clear();
}

bool Calculator::Press(char16_t key) {
    if (key == u'C' || key == u'c') {
        *this = Calculator();
        return true;
    }
    // Known keys count as handled but change nothing; only C, tested above, leaves the error
    // state.
    if (error_) return (key >= u'0' && key <= u'9') || key == u'.' || IsOperator(key) || key == u'=';
    if ((key >= u'0' && key <= u'9') || key == u'.') {
        // An operator after = skips this and carries on from the result: 2 + 3 = * 4 = gives 20.
        if (result_) {  // a new calculation after =
            acc_ = 0;
            op_ = 0;
            result_ = false;
        }
        if (key == u'.') {
            if (entry_.find('.') != std::string::npos) return true;
            if (entry_.empty()) entry_ = "0";
        } else {
            size_t digits = 0;
            for (char c : entry_) digits += c != '.';
            if (digits >= kMaxDigits) return true;
            if (entry_ == "0") entry_.clear();  // no leading zeros
        }
        entry_.push_back(char(key));
        return true;
    }
    if (IsOperator(key)) {
        // Without a new entry nothing is computed, so 5 + - 2 = gives 3.
        if (!entry_.empty()) Apply();
        op_ = key;  // a second operator in a row replaces the first
        result_ = false;
        return true;
    }
    if (key == u'=') {
        if (!entry_.empty()) Apply();
        op_ = 0;
        result_ = true;
        return true;
    }
    return false;
}

// Once an operator has emptied the entry, the running total shows.
std::u16string Calculator::Display() const {
    if (error_) return u"Error";
    if (!entry_.empty()) return std::u16string(entry_.begin(), entry_.end());
    return FormatNumber(acc_);
}

}  // namespace calc
