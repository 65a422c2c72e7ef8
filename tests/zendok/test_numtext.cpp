// Number text of the large outputs: the to_chars/from_chars forms against the
// printf and iostream forms they replace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>

#include "contacts/contacts.h"
#include "util/format.h"
#include "zendok/numtext.h"
#include "zendok/vgr_run.h"

namespace {

std::string PrintfText(const char* fmt, int prec, double v)
{
    char b[512];
    std::snprintf(b, sizeof b, fmt, prec, v);
    return b;
}

// The strength rounding as the stream form does it.
float StreamRound(int decimals, float v)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << static_cast<double>(v);
    return static_cast<float>(std::strtod(out.str().c_str(), nullptr));
}

// Random values of every kind the outputs see: small and large magnitudes,
// both signs, zeros, exact halves of the last decimal (rounding ties) and the
// values next to them.
std::vector<double> Values()
{
    std::vector<double> v = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, -0.625, 1e-7, -1e-7, 123456789.125,
                             1e20, -3e15, 1e300, std::numeric_limits<double>::denorm_min(), 0.005, 0.015, 0.025, 1.005};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> e(-12, 12);
    for (int i = 0; i < 20000; ++i) v.push_back(u(rng) * std::pow(10.0, e(rng)));
    for (int i = 0; i < 5000; ++i) {
        // k / 2^m for small m: ties of two and six decimals are exact here.
        double t = static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) / static_cast<double>(1 << (rng() % 12));
        v.push_back(t);
        v.push_back(std::nextafter(t, 1e300));
        v.push_back(std::nextafter(t, -1e300));
    }
    return v;
}

}  // namespace

TEST(NumberText, FixedAndScientificEqualPrintf)
{
    for (double v : Values())
        for (int prec : {0, 2, 6}) {
            std::string fixed, sci;
            AppendFixed(fixed, v, prec);
            AppendScientific(sci, v, prec);
            ASSERT_EQ(fixed, PrintfText("%.*f", prec, v)) << v;
            ASSERT_EQ(sci, PrintfText("%.*e", prec, v)) << v;
        }
    std::string special;
    AppendFixed(special, std::numeric_limits<double>::infinity(), 2);
    AppendFixed(special, -std::numeric_limits<double>::infinity(), 2);
    AppendFixed(special, std::numeric_limits<double>::quiet_NaN(), 2);
    EXPECT_EQ(special, "inf-infnan");
    std::string ints;
    for (uint64_t i : {uint64_t{0}, uint64_t{7}, uint64_t{18446744073709551615u}}) AppendInt(ints, i);
    EXPECT_EQ(ints, "0718446744073709551615");
}

TEST(NumberText, RoundingEqualsTheStreamForm)
{
    for (double d : Values()) {
        const float v = static_cast<float>(d);
        if (!std::isfinite(v)) continue;
        for (int dec : {0, 2, 6}) ASSERT_EQ(RoundFloat(dec, v), StreamRound(dec, v)) << v << " " << dec;
    }
}

TEST(NumberText, ContactStrengthEqualsTheStreamForm)
{
    // The strength of a link as written: n * 100 / sqrt(f1 * f2) in float,
    // rounded through the two-decimal text of an iostream.
    auto literal = [](int32_t n, float f1, float f2) {
        float product = f1 * f2;
        float root = std::sqrt(product);
        float q = static_cast<float>(n) / root;
        return StreamRound(2, q * 100.0f);
    };
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> n(0, 400);
    std::uniform_real_distribution<float> f(0.5f, 160.0f);
    for (int i = 0; i < 200000; ++i) {
        int32_t c = n(rng);
        float a = f(rng), b = f(rng);
        ASSERT_EQ(ContactStrength(c, a, b), literal(c, a, b)) << c << " " << a << " " << b;
    }
    EXPECT_EQ(ContactStrength(3, 0.0f, 5.0f), literal(3, 0.0f, 5.0f));  // a zero factor: infinite
}

// The fixed form of every precision up to nine on the values of the
// correlation files and their neighbours: magnitudes up to a million, the
// decimal halves of the last digit (ties and the doubles beside them) and
// the magnitudes where the rounding is decided at the last bits.
TEST(NumberText, FixedEqualsPrintfAtEveryPrecisionNearItsTies)
{
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> values = {1.0, -1.0, 0.9999995, -0.9999995, 0.0000005, 999999.9999995, 999999.5, 1e6,
                                  -1e6, 1e6 - 1e-9, 5e-10, -5e-10, 0.05, 0.15, 0.45, 0.55};
    for (int i = 0; i < 20000; ++i) {
        values.push_back(u(rng));
        values.push_back(u(rng) * 1e6);
    }
    for (int prec = 0; prec <= 9; ++prec)
        for (int i = 0; i < 3000; ++i) {
            // A decimal tie of the precision, as the nearest double, and its neighbours.
            const double tie = (static_cast<double>(static_cast<int64_t>(rng() % 4000000) - 2000000) + 0.5) /
                               std::pow(10.0, prec);
            values.insert(values.end(), {tie, std::nextafter(tie, 1e300), std::nextafter(tie, -1e300)});
        }
    for (int prec = 0; prec <= 9; ++prec)
        for (double v : values) {
            std::string fixed;
            AppendFixed(fixed, v, prec);
            ASSERT_EQ(fixed, PrintfText("%.*f", prec, v)) << std::hexfloat << v << " prec " << prec;
        }
}
