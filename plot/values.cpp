// Strict readers for the numbers of the three report formats, and their texts.
#include "values.h"

#include <algorithm>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads decimal digits from the front of s into value; false when there are none, or more
// than max_digits (at most 18, so that value cannot overflow).
bool read_digits(std::string_view& s, int max_digits, int64_t& value)
{
    // The limit is checked before a digit is added, so value stays below 10^18; when the limit is
    // hit, s keeps all its digits.
    size_t n = 0;
    value = 0;
    while (n < s.size() && is_digit(s[n])) {
        if (int(n) == max_digits)
            return false;
        value = value * 10 + (s[n] - '0');
        n++;
    }
    s.remove_prefix(n);
    return n > 0;
}

std::string fixed_text(int32_t v, int decimals)
{
    // v is widened before negation so that INT32_MIN has a magnitude. For example, v -457170 with
    // 4 decimals gives unit 10000, fraction 7170 and text -45.7170, and v 5 gives 0.0005, its
    // fraction padded with zeros.
    const int64_t magnitude = v < 0 ? -int64_t(v) : v;
    int64_t unit = 1;
    for (int i = 0; i < decimals; i++)
        unit *= 10;
    std::string fraction = std::to_string(magnitude % unit);
    fraction.insert(0, size_t(decimals) - fraction.size(), '0');
    std::string out = v < 0 ? "-" : "";
    out += std::to_string(magnitude / unit);
    out += '.';
    out += fraction;
    return out;
}

}  // namespace

bool read_count(std::string_view s, int64_t& value)
{
    // Leading zeros are refused except in "0" itself, and an empty string, a sign, any trailing
    // byte or a 19th digit also fail.
    if (s.size() > 1 && s[0] == '0')
        return false;
    return read_digits(s, 18, value) && s.empty();
}

bool is_json_number(std::string_view s)
{
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < s.size() && is_digit(s[i]))
            i++;
        return i > start;
    };
    // The input must be a lone 0 or digits starting at 1 to 9, so "01", "+1", ".5", "1." and "1e"
    // all fail.
    if (i < s.size() && s[i] == '-')
        i++;
    if (i < s.size() && s[i] == '0')
        i++;
    else if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        i++;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            i++;
        if (!digits())
            return false;
    }
    return i == s.size();
}

bool json_fixed(std::string_view s, int decimals, int64_t limit, int64_t& value)
{
    if (!is_json_number(s))
        return false;
    // value = significant * 10^exponent, with significant's digits in text
    std::string significant;
    // The value is built exactly, with no floating point. For example, "45.7170" with 4 decimals
    // gives significant 457170 and exponent -4, which become 45717 and -3, then scale 1 and value
    // 457170.
    int64_t exponent = 0;
    size_t i = 0;
    const bool negative = s[0] == '-';
    if (negative)
        i++;
    for (; i < s.size() && is_digit(s[i]); i++)
        if (!significant.empty() || s[i] != '0')
            significant += s[i];
    if (i < s.size() && s[i] == '.') {
        for (i++; i < s.size() && is_digit(s[i]); i++) {
            if (!significant.empty() || s[i] != '0')
                significant += s[i];
            exponent--;
        }
    }
    if (i < s.size()) {  // the exponent, held below a bound that no exact value reaches
        // is_json_number leaves only an exponent here, so s[i] is e or E. Clamping e at a million
        // keeps it from overflowing, and such an exponent still fails below unless the value is
        // zero.
        i++;
        const bool down = s[i] == '-';
        if (s[i] == '+' || s[i] == '-')
            i++;
        int64_t e = 0;
        for (; i < s.size(); i++)
            e = std::min<int64_t>(e * 10 + (s[i] - '0'), 1000000);
        exponent += down ? -e : e;
    }
    // Trailing zeros move into the exponent, so "1000" becomes 1 times 10^3.
    while (!significant.empty() && significant.back() == '0') {
        significant.pop_back();
        exponent++;
    }
    // Any zero, "-0" and "0e5" included, reads as 0.
    if (significant.empty()) {
        value = 0;
        return true;
    }
    const int64_t scale = exponent + decimals;
    // More decimals than asked for fail rather than round, as "1.23456" does with 4, and at most
    // 18 digits keep v within int64.
    if (scale < 0 || int64_t(significant.size()) + scale > 18)
        return false;
    int64_t v = 0;
    for (const char c : significant)
        v = v * 10 + (c - '0');
    for (int64_t k = 0; k < scale; k++)
        v *= 10;
    // limit bounds the magnitude, since the sign is applied after.
    if (v > limit)
        return false;
    value = negative ? -v : v;
    return true;
}

std::string ratio_text(int32_t ratio)
{
    return fixed_text(ratio, RATIO_DECIMALS);
}

std::string ssim_text(int32_t ssim)
{
    return fixed_text(ssim, SSIM_DECIMALS);
}
