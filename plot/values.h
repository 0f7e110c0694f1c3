// The numbers of a report as text: reading them strictly, and printing them back as frmcmp does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Ratios are kept as the report prints them, in ten-thousandths of a decibel, and SSIM in
// millionths: nothing is rounded, and a million frames of three planes take 12 MB.
constexpr int32_t IDENTICAL = 999900;  // 99.9900, what frmcmp prints for a plane without error
constexpr int32_t NO_VALUE = INT32_MIN;  // an SSIM that does not exist (a plane without block)
constexpr int RATIO_DECIMALS = 4;
constexpr int SSIM_DECIMALS = 6;
constexpr int64_t RATIO_LIMIT = 999999999;  // 99999.9999 dB; frmcmp's never exceed about 140
constexpr int64_t SSIM_LIMIT = 1000000;     // SSIM lies between -1 and 1

// Reads a number as printf's "%.*f" prints it from the front of s: an optional minus, 1 to
// max_whole digits, a point and exactly decimals digits (both at most 9). value is in units
// of 10^-decimals. Inline: a TSV report of a million frames reads three million of them.
inline bool read_fixed(std::string_view& s, int max_whole, int decimals, int64_t& value)
{
    constexpr int64_t POWERS[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    i += negative;
    int64_t whole = 0, fraction = 0;
    const size_t whole_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (i - whole_start == size_t(max_whole))
            return false;
        whole = whole * 10 + (s[i++] - '0');
    }
    if (i == whole_start || i == s.size() || s[i] != '.')
        return false;
    const size_t fraction_start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (i - fraction_start == size_t(decimals))
            return false;
        fraction = fraction * 10 + (s[i++] - '0');
    }
    if (i - fraction_start != size_t(decimals))
        return false;
    value = whole * POWERS[decimals] + fraction;
    if (negative)
        value = -value;
    s.remove_prefix(i);
    return true;
}

// The whole of s is a count: decimal digits without sign or leading zero, at most 18.
bool read_count(std::string_view s, int64_t& value);

// The whole of s is a number in JSON's grammar (RFC 8259), which "%.17g" and "%g" also write.
bool is_json_number(std::string_view s);

// The value of the JSON number s in units of 10^-decimals, when it is exact there and its
// magnitude is at most limit: "48.13", "48.1300" and "4.813e1" are all 481300 at 4 decimals.
bool json_fixed(std::string_view s, int decimals, int64_t limit, int64_t& value);

// "45.1234" from 451234 and "0.987654" from 987654: "%.4f" and "%.6f" of the value.
std::string ratio_text(int32_t ratio);
std::string ssim_text(int32_t ssim);
