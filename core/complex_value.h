#pragma once
// An integer or a percentage packed into one int, as game tables store them: with the default
// divisors the lowest three decimal digits hold a percentage (0..999, 1.0 = 100 per cent) and the
// digits above them an integer. 5050 is 5 and 50 %.

#include <string>

namespace Framework {

class ComplexValue {
public:
    int integerValue = 0;
    float decimalValue = 0.0f;
    int integerDivisor = 0;
    int decimalDivisor = 0;

    // All zero, divisors included; Reset gives it the default divisors.
    ComplexValue() = default;
    explicit ComplexValue(int value);
    // Neither divisor may be 0 (std::invalid_argument).
    ComplexValue(int value, int fixedDivisor, int percentDivisor);

    void Reset(int value);
    int IntegerValue() const { return integerValue; }
    float DecimalValue() const { return decimalValue; }
    bool IsPercentage() const { return decimalValue > 0; }
    // Packs the value back into one int; throws std::overflow_error when it does not fit.
    int ToInt() const;
    std::string ToString() const;
    bool Equals(const ComplexValue& other) const { return *this == other; }
    int GetHashCode() const { return ToInt(); }

    ComplexValue operator-() const;
    friend ComplexValue operator+(const ComplexValue& a, const ComplexValue& b);
    friend ComplexValue operator-(const ComplexValue& a, const ComplexValue& b);
    friend ComplexValue operator*(const ComplexValue& a, float d);
    friend ComplexValue operator*(float d, const ComplexValue& a) { return a * d; }
    friend ComplexValue operator/(const ComplexValue& a, float d);
    // Divisors are not compared.
    friend bool operator==(const ComplexValue& a, const ComplexValue& b) {
        return a.integerValue == b.integerValue && a.decimalValue == b.decimalValue;
    }

private:
    ComplexValue(int integerDivisor, int decimalDivisor, bool /*zeroValue*/)
        : integerDivisor(integerDivisor), decimalDivisor(decimalDivisor) {}
    void Pack(int value);
};

} // namespace Framework
