// The calculator's arithmetic: an entry being typed, an accumulator and the operation waiting for its second
// number, worked out from left to right as a pocket calculator does.
#pragma once

#include <string>

namespace calc {

class Calculator {
  public:
    // One key: '0'..'9', '.', '+', '-', '*', '/', '=' or 'C'; anything else is ignored. False for an
    // ignored key.
    bool Press(char16_t key);
    // What the display shows: the entry while one is typed, else the last result; "Error" after a division
    // by zero or a result out of range, until C.
    std::u16string Display() const;

  private:
    void Apply();

    double acc_ = 0;
    char16_t op_ = 0;      // the operation waiting for its second number
    std::string entry_;    // the number being typed, as typed
    bool result_ = false;  // the display shows a result of =, so a digit starts afresh
    bool error_ = false;
};

// A number as the display shows it: at most twelve significant digits, no exponent where it fits.
std::u16string FormatNumber(double value);

}  // namespace calc
