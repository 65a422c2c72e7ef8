#include "zendok/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

void AppendInt(std::string& out, uint64_t v)
{
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
}

void AppendFixed(std::string& out, double v, int prec)
{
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
