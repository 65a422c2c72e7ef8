// Random texts for the readers of numbers: decimals as a table or a
// structure writes them, each followed by a text of the characters a number
// is made of, in any order.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tvtest {

// Appends `count` pairs to `out`: a value drawn from [lo, hi) written as
// "%*.*f" writes it with `width` and 0..maxDecimals decimals, then a text of
// 0..maxNoise characters of " 0123456789+-.eE".
inline void AppendNumberTexts(std::mt19937& random, int count, int width, int maxDecimals, double lo, double hi,
                              int maxNoise, std::vector<std::string>& out)
{
    std::uniform_int_distribution<int> decimals(0, maxDecimals), length(0, maxNoise), pick(0, 15);
    std::uniform_real_distribution<double> value(lo, hi);
    char text[64];
    for (int k = 0; k < count; ++k) {
        const double v = value(random);
        const int d = decimals(random);
        std::snprintf(text, sizeof text, "%*.*f", width, d, v);
        out.emplace_back(text);
        std::string noise;
        for (int n = length(random); n > 0; --n) noise.push_back(" 0123456789+-.eE"[pick(random)]);
        out.push_back(noise);
    }
}

}  // namespace tvtest
