#include "zendok/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

void AppendInt(std::string& out, uint64_t v)
{
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
}

namespace {

constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                    100000, 1000000, 10000000, 100000000, 1000000000};

// v in fixed notation with `prec` (at most 9) decimals when |v| < 1e6 and
// the rounding is certain: x = |v| * 10^prec is within |x| * 2^-52 of the
// exact product, so unless its fraction lies that close to one half the
// nearest integer of x is that of the exact value, which printf prints.
// Returns false, having appended nothing, when it cannot say.
bool AppendFixedFast(std::string& out, double v, int prec)
{
    const double a = std::fabs(v);
    if (!(a < 1e6) || prec < 0 || prec > 9) return false;
    const std::uint64_t scale = kPow10[prec];
    const double x = a * static_cast<double>(scale);
    const double whole = std::floor(x);
    const double frac = x - whole;  // exact: x and whole are below 2^53
    if (std::fabs(frac - 0.5) <= 4.0 * x * 0x1p-53 + 0x1p-60) return false;
    const std::uint64_t n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
    char b[40];
    char* p = b;
    if (std::signbit(v)) *p++ = '-';
    p = std::to_chars(p, b + sizeof b, n / scale).ptr;
    if (prec > 0) {
        *p++ = '.';
        std::uint64_t f = n % scale;
        for (int k = prec - 1; k >= 0; --k) {
            p[k] = static_cast<char>('0' + f % 10);
            f /= 10;
        }
        p += prec;
    }
    out.append(b, p);
    return true;
}

}  // namespace

void AppendFixed(std::string& out, double v, int prec)
{
    if (AppendFixedFast(out, v, prec)) return;
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
        return;
    }
    char b[400];  // the longest double in fixed notation has 309 digits before the point
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, prec);
    out.append(b, r.ptr);
}

void AppendScientific(std::string& out, double v, int prec)
{
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
        return;
    }
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific, prec);
    out.append(b, r.ptr);
}
