// Utils: numeric conversions with the platform's rules, random numbers, number tests.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "src/storage/TextDecode.h"
#include "src/storage/UnicodeClass.h"
#include "src/utils/Utils.h"

namespace game {
namespace {

// Turns loosely typed script values into int32, int64 or float32, draws random numbers and tests
// texts for digits. Int and Long share one template that picks a branch by the kind of value and
// hands text to a strict integer parser; Float has its own branches and a more lenient parser for
// reals. Failures leave as exceptions that carry the name of the public method, so a script error
// tells which conversion was asked for. The only state is a random generator kept per thread.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The result is a view into the caller's text, so it must not outlive that text. Text made of
// blanks alone gives an empty view, which both parsers then reject.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The parsers pass their untrimmed argument here, so the message quotes the text just as the
// script gave it.
[[noreturn]] void NotANumber(const char* op, std::string_view text) {
    throw std::invalid_argument(std::string(op) + ": \"" + std::string(text) + "\" is not a number");
}

[[noreturn]] void TooLarge(const char* op) {
    throw std::out_of_range(std::string(op) + ": the value does not fit");
}

// [blanks][sign]digits[blanks], no fraction and no separators.
int64_t ParseInteger(const char* op, const std::string& text, int64_t min, int64_t max) {
    std::string_view s = TrimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) NotANumber(op, text);
    // Magnitudes up to 2^63 fit in the unsigned accumulator; anything above is out of range.
    uint64_t mag = 0;
    bool overflow = false;
    for (char c : s) {
        // Scanning goes on after an overflow, so a stray character later in the text is still
        // reported as "not a number" and not as a range error.
        if (c < '0' || c > '9') NotANumber(op, text);
        // Tested before multiplying, because the accumulator would wrap silently. A magnitude that
        // fails here would pass 2^63 with its next digit, so it is out of range for either sign.
        if (mag > (std::numeric_limits<uint64_t>::max() - 9) / 10)
            overflow = true;
        else
            mag = mag * 10 + static_cast<uint64_t>(c - '0');
    }
    // The negative side reaches one further than the positive: for int32, -(min + 1) is 2147483647
    // and adding 1 gives 2147483648. Negating min directly would overflow.
    const uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
    if (overflow || mag > limit) TooLarge(op);
    // Negating in unsigned arithmetic lets a magnitude of 2^63 become the int64 minimum without
    // signed overflow.
    return negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

// Where the first significant digit of a plain decimal ("0.00012e-5") stands: 1 for the units,
// 0 for the tenths, -1 for the hundredths, ... (saturated; 0 for zero).
int64_t DecimalMagnitude(std::string_view plain) {
    const size_t e = plain.find_first_of("eE");
    const std::string_view mantissa = plain.substr(0, e);
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = plain.substr(e + 1);
        const bool minus = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        // The cap keeps a very long exponent from overflowing int64, and its sign still decides
        // the outcome.
        for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
        if (minus) exponent = -exponent;
    }
    // Without a point the units digit is the last one, so the point is taken to stand at the end
    // of the mantissa.
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return 0;
    // "0.00012e-5" has its point at 1 and its first significant digit at 5, which gives -3, and
    // the exponent makes it -8. "1e400" gives 1 + 400 = 401.
    const int64_t position =
        first < point ? static_cast<int64_t>(point - first) : -static_cast<int64_t>(first - point - 1);
    return position + exponent;
}

// [blanks][sign](digits with "," separators)[.digits][e[sign]digits][blanks], or Infinity / NaN.
double ParseReal(const char* op, const std::string& text) {
    std::string_view s = TrimBlanks(text);
    // Collects the number without sign and separators, since std::from_chars accepts neither a
    // leading plus nor commas.
    std::string plain;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only the text is lowered, so the word passed in must already be lower case.
    auto sameWord = [&](std::string_view word) {
        if (s.size() != word.size()) return false;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
        return true;
    };
    if (sameWord("infinity") || s == "\u221E") return negative ? -INFINITY : INFINITY;
    if (sameWord("nan")) return NAN;
    size_t i = 0;
    size_t digits = 0;
    // A comma counts only after a digit, and group sizes are not checked: "1,234.5" and "12,34.5"
    // both become "1234.5", while ",5" is refused.
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || (s[i] == ',' && digits > 0)); ++i)
        if (s[i] != ',') {
            plain += s[i];
            ++digits;
        }
    if (i < s.size() && s[i] == '.') {
        plain += s[i++];
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) plain += s[i];
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass and a lone "." does
    // not.
    if (digits == 0) NotANumber(op, text);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain += s[i++];
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
        size_t expDigits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits) plain += s[i];
        if (expDigits == 0) NotANumber(op, text);
    }
    if (i != s.size()) NotANumber(op, text);
    double v = 0;
    auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // Overflow reads as infinity, underflow as zero, as the platform's parser does.
    if (r.ec == std::errc::result_out_of_range) v = DecimalMagnitude(plain) > 0 ? INFINITY : 0.0;
    return negative ? -v : v;
}

// Rounds to the nearest integer, halves to the even one (the current rounding mode is the default).
double RoundHalfEven(double v) {
    return std::nearbyint(v);
}

template <class T>
T IntegerOf(const char* op, const engine::Value& value) {
    constexpr int64_t min = std::numeric_limits<T>::min();
    constexpr int64_t max = std::numeric_limits<T>::max();
    if (value.isNil()) return 0;
    if (value.isBool()) return value.asBool() ? 1 : 0;
    // Integers are handled before doubles, so an int64 beyond 2^53 keeps all its digits.
    if (value.isInt()) {
        const int64_t v = value.asInt();
        if (v < min || v > max) TooLarge(op);
        return static_cast<T>(v);
    }
    if (value.isNumber()) {
        // Rounding comes before the range test: for Int, 2147483647.5 becomes 2147483648 and is
        // refused, while 2.5 becomes 2 and 3.5 becomes 4.
        const double r = RoundHalfEven(value.asNumber());
        // Both bounds are exact doubles (-2^31 .. 2^31, -2^63 .. 2^63); NaN fails the test.
        if (!(r >= static_cast<double>(min) && r < -static_cast<double>(min))) TooLarge(op);
        return static_cast<T>(r);
    }
    if (value.isString()) return static_cast<T>(ParseInteger(op, value.asString(), min, max));
    throw std::invalid_argument(std::string(op) + ": a value of that kind is not a number");
}

// Each thread seeds its own generator on first use, so draws need no lock and cannot be replayed
// from a fixed seed.
std::mt19937& Generator() {
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

}  // namespace

int32_t Utils::Int(const engine::Value& value) {
    return IntegerOf<int32_t>("Int", value);
}

int64_t Utils::Long(const engine::Value& value) {
    return IntegerOf<int64_t>("Long", value);
}

float Utils::Float(const engine::Value& value) {
    float f = 0;
    if (value.isNil()) {
        f = 0;
    } else if (value.isBool()) {
        f = value.asBool() ? 1.0f : 0.0f;
    } else if (value.isInt()) {
        f = static_cast<float>(value.asInt());
    } else if (value.isNumber()) {
        f = static_cast<float>(value.asNumber());
    } else if (value.isString()) {
        f = static_cast<float>(ParseReal("Float", value.asString()));
    } else {
        throw std::invalid_argument("Float: a value of that kind is not a number");
    }
    // Two decimals on the float32 widened to double: scale, round half to even, scale back.
    // Values this large have no decimals left to round.
    double d = f;
    // 0.125 scales to 12.5 and gives 0.12, while 0.375 scales to 37.5 and gives 0.38. NaN and the
    // infinities fail the comparison and pass through unchanged.
    if (std::abs(d) < 1e16) d = RoundHalfEven(d * 100.0) / 100.0;
    return static_cast<float>(d);
}

int32_t Utils::Random(int32_t min, int32_t max) {
    // The distribution includes both its ends and needs them in order, so equal bounds must leave
    // before 1 is subtracted.
    if (min == max) return min;
    // Random(4, 1) draws from 2 to 4. Adding 1 cannot overflow, because max is below min here.
    if (max < min) return std::uniform_int_distribution<int32_t>(max + 1, min)(Generator());
    return std::uniform_int_distribution<int32_t>(min, max - 1)(Generator());
}

float Utils::Random(float min, float max) {
    // 2^24 + 1 equally spaced steps from 0 to 1 inclusive.
    constexpr uint32_t kSteps = 1u << 24;
    const double t =
        static_cast<double>(std::uniform_int_distribution<uint32_t>(0, kSteps)(Generator())) / kSteps;
    // Worked out in double, so the span between two far apart floats does not overflow.
    const double v = static_cast<double>(min) + (static_cast<double>(max) - static_cast<double>(min)) * t;
    const float lo = std::min(min, max);
    const float hi = std::max(min, max);
    // Rounding could carry the result just past an end; std::clamp needs its bounds in order,
    // hence lo and hi.
    return std::clamp(static_cast<float>(v), lo, hi);
}

bool Utils::IsNumeric(const std::string& text) {
    if (text.empty()) return false;
    for (char16_t u : text::Utf16FromUtf8(text))
        if (!text::IsNumberUnit(u)) return false;
    return true;
}

bool Utils::IsNumber(const std::string& text) {
    // Bytes can be compared without decoding, as no byte of a multi-byte UTF-8 character falls
    // between "0" and "9".
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace game
