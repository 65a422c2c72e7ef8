// The inflating reader with and without its read-ahead thread: the same bytes
// in the same pieces of what is taken, and the same error at the same place,
// for sound, damaged, cut and over-long streams.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "netfile/archive_stream.h"
#include "netfile/zlibtext.h"

namespace {

// What a reader taking `step` bytes at a time gets: the bytes, then the
// error that ends it (the end of a sound stream is "cut short" too).
struct Taken {
    std::string bytes, error;
};

Taken TakeAll(const std::string& packed, bool readAhead, std::size_t step, std::uint64_t limit)
{
    std::istringstream in(packed);
    Taken t;
    try {
        InflatingReader reader(in, limit, readAhead);
        for (;;) {
            const char* p = reader.Take(step);
            t.bytes.append(p, step);
        }
    } catch (const std::runtime_error& e) {
        t.error = e.what();
    }
    return t;
}

}  // namespace

TEST(InflatingReader, ReadAheadGivesTheBytesAndErrorsOfInflatingInPlace)
{
    std::mt19937 rng(39);
    std::string text;
    for (int i = 0; i < 600000; ++i) text += "A:ALA:" + std::to_string(rng() % 5000) + " ";
    const std::string packed = CompressString(text);
    std::vector<std::string> streams = {packed, packed.substr(0, packed.size() / 2), packed.substr(0, 100)};
    for (std::size_t at : {std::size_t{20}, packed.size() / 3, packed.size() - 10}) {
        std::string damaged = packed;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
        streams.push_back(damaged);
    }
    for (const std::string& s : streams)
        for (std::size_t step : {std::size_t{1000}, std::size_t{777777}})
            for (std::uint64_t limit : {std::uint64_t{UINT64_MAX}, std::uint64_t{3} << 20})
            {
                const Taken ahead = TakeAll(s, true, step, limit), inPlace = TakeAll(s, false, step, limit);
                EXPECT_TRUE(ahead.bytes == inPlace.bytes) << s.size() << " bytes, step " << step << ", limit " << limit;
                EXPECT_EQ(ahead.error, inPlace.error) << s.size() << " bytes, step " << step << ", limit " << limit;
                EXPECT_FALSE(inPlace.error.empty());
            }
}
