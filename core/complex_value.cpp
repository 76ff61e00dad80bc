/*
 * Splits a packed int into an integer part and a fraction, calculates with the two separately, and
 * joins them again in ToInt. The divisors travel with each value: integerDivisor separates the two
 * parts, and decimalDivisor scales the remainder to a fraction. The operators never carry between
 * the parts, so a fraction may grow past what the packed form can hold; ToInt checks for that.
 * Results that have no int throw, except that adding, subtracting and negating integer parts wraps
 * around.
 */
#include "core/complex_value.h"

#include "core/text_units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace Framework {

namespace {

// Float to int toward zero; a value that has no int (NaN, infinity, out of range) is an error rather
// than an unspecified conversion.
int TruncToInt(float f) {
    // Double holds every int exactly, so the range test is exact; in float the upper limit would
    // round up to 2147483648. The negated condition also catches NaN, for which every comparison
    // is false.
    const double t = std::trunc(static_cast<double>(f));
    if (!(t >= std::numeric_limits<int>::min() && t <= std::numeric_limits<int>::max()))
        throw std::overflow_error("ComplexValue: " + TextUnits::FloatText(f) + " does not fit in an int");
    return static_cast<int>(t);
}

// Nearest int, halves to the even neighbour.
int64_t RoundHalfEven(float f) {
    // 2.5 gives 2 and 3.5 gives 4. Rounding also absorbs float error: a product just under 29
    // still gives 29.
    const double r = std::nearbyint(static_cast<double>(f)); // default rounding: to nearest, ties to even
    if (!(r >= static_cast<double>(std::numeric_limits<int>::min()) && r <= static_cast<double>(std::numeric_limits<int>::max())))
        throw std::overflow_error("ComplexValue: " + TextUnits::FloatText(f) + " does not fit in an int");
    return static_cast<int64_t>(r);
}

// Unsigned arithmetic wraps where signed overflow would be undefined: the largest int plus 1 gives
// the smallest.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int WrapSub(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

} // namespace

ComplexValue::ComplexValue(int value) : integerDivisor(1000), decimalDivisor(100) { Pack(value); }

ComplexValue::ComplexValue(int value, int fixedDivisor, int percentDivisor)
    : integerDivisor(fixedDivisor), decimalDivisor(percentDivisor) {
    if (fixedDivisor == 0 || percentDivisor == 0) throw std::invalid_argument("ComplexValue: a divisor is 0");
    Pack(value);
}

void ComplexValue::Pack(int value) {
    // The smallest int divided by -1 has no int result, and the division would be undefined
    // behaviour.
    if (integerDivisor == -1 && value == std::numeric_limits<int>::min())
        throw std::overflow_error("ComplexValue: the value does not fit the divisor -1");
    // Both operations truncate toward zero, so the parts share the sign of the value: 5050 gives 5
    // and 50 / 100 = 0.5, -5050 gives -5 and -0.5.
    integerValue = value / integerDivisor;
    decimalValue = static_cast<float>(value % integerDivisor) / static_cast<float>(decimalDivisor);
}

void ComplexValue::Reset(int value) {
    // Divisors given to a constructor survive a Reset; if either is 0, both are replaced.
    if (integerDivisor == 0 || decimalDivisor == 0) {
        integerDivisor = 1000;
        decimalDivisor = 100;
    }
    Pack(value);
}

int ComplexValue::ToInt() const {
    if (decimalDivisor == 0) throw std::domain_error("ComplexValue: division by zero (divisors not set)");
    // With the default divisors the limit is 1000 / 100 = 10: a fraction of 10 would become 1000
    // and spill into the integer digits.
    if (decimalValue >= static_cast<float>(integerDivisor / decimalDivisor))
        throw std::overflow_error("the percent=" + TextUnits::FloatText(decimalValue) +
                                  " convert to int will cause overflow !!!");
    // Summed in 64 bits so that the range check below sees the true result. For 5 and 0.5 this is
    // 50 + 5000 = 5050.
    const int64_t result = RoundHalfEven(decimalValue * static_cast<float>(decimalDivisor)) +
                           static_cast<int64_t>(integerDivisor) * integerValue;
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
        throw std::overflow_error("ComplexValue: " + std::to_string(result) + " does not fit in an int");
    return static_cast<int>(result);
}

std::string ComplexValue::ToString() const {
    // A positive fraction hides the integer part: 5050 gives "50%", 5000 gives "5".
    if (IsPercentage()) return std::to_string(RoundHalfEven(decimalValue * static_cast<float>(decimalDivisor))) + "%";
    return std::to_string(integerValue);
}

ComplexValue ComplexValue::operator-() const {
    // The private constructor sets the divisors without packing or checking them, so a
    // default-constructed value with zero divisors can be negated too.
    ComplexValue r(integerDivisor, decimalDivisor, true);
    r.integerValue = WrapSub(0, integerValue);
    r.decimalValue = -decimalValue;
    return r;
}

ComplexValue operator+(const ComplexValue& a, const ComplexValue& b) {
    // Taking the larger divisors lets a default-constructed operand, whose divisors are 0, adopt
    // those of the other. 5050 + 5060 gives 10 and 1.1, which ToInt packs as 10110.
    ComplexValue r(std::max(a.integerDivisor, b.integerDivisor), std::max(a.decimalDivisor, b.decimalDivisor), true);
    r.integerValue = WrapAdd(a.integerValue, b.integerValue);
    r.decimalValue = a.decimalValue + b.decimalValue;
    return r;
}

ComplexValue operator-(const ComplexValue& a, const ComplexValue& b) {
    ComplexValue r(std::max(a.integerDivisor, b.integerDivisor), std::max(a.decimalDivisor, b.decimalDivisor), true);
    r.integerValue = WrapSub(a.integerValue, b.integerValue);
    r.decimalValue = a.decimalValue - b.decimalValue;
    return r;
}

ComplexValue operator*(const ComplexValue& a, float d) {
    ComplexValue r(a.integerDivisor, a.decimalDivisor, true);
    // What truncation cuts off is not moved into the fraction: 5050 times 1.5 gives 7 (from 7.5)
    // and 0.75.
    r.integerValue = TruncToInt(static_cast<float>(a.integerValue) * d);
    r.decimalValue = a.decimalValue * d;
    return r;
}

ComplexValue operator/(const ComplexValue& a, float d) {
    ComplexValue r(a.integerDivisor, a.decimalDivisor, true);
    // Dividing by 0 gives infinity or NaN here, which TruncToInt rejects with std::overflow_error.
    r.integerValue = TruncToInt(static_cast<float>(a.integerValue) / d);
    r.decimalValue = a.decimalValue / d;
    return r;
}

} // namespace Framework
