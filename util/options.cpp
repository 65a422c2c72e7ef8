#include "util/options.h"

#include <string>

#include "util/error.h"
#include "util/strings.h"

namespace {

[[noreturn]] void InvalidOption(int index, const std::string& word)
{
    Fail("error: invalid option #" + std::to_string(index) + " ``" + word + "''");
}

[[noreturn]] void MissingValue(int index, const std::string& word)
{
    Fail("error: missing value for option #" + std::to_string(index) + " ``" + word + "''");
}

// Walks the words from `start` as (option, value) pairs and hands each pair
// to `store`; throws on the first word that breaks the pairing.
template <typename Store>
void ScanPairs(const std::vector<std::string>& words, int start, Store store)
{
    const long long n = static_cast<long long>(words.size());
    for (long long i = start < 0 ? 0 : start; i < n; i += 2) {
        const std::string& opt = words[i];
        if (opt.empty() || opt[0] != '-')
            InvalidOption(static_cast<int>(i), opt);
        if (i + 1 >= n)
            MissingValue(static_cast<int>(i), opt);
        const std::string& val = words[i + 1];
        if (!val.empty() && val[0] == '-')
            MissingValue(static_cast<int>(i), opt);
        store(opt, val);
    }
}

}  // namespace

void FailUnknownOption(const std::string& word)
{
    Fail("error: unknown/invalid option passed: ``" + word + "''");
}

OptionMap ParseOptionMap(std::vector<std::string> words, int start)
{
    OptionMap map;
    ScanPairs(words, start, [&](const std::string& o, const std::string& v) { map[o] = v; });
    return map;
}

OptionPairs ParseOptionPairs(std::vector<std::string> words, int start)
{
    OptionPairs pairs;
    ScanPairs(words, start, [&](const std::string& o, const std::string& v) { pairs.emplace_back(o, v); });
    return pairs;
}

bool IsNumberValue(const std::string& value)
{
    return IsNumber(value) && value.find_first_of("0123456789") != std::string::npos;
}

bool IsIntegerValue(const std::string& value)
{
    return IsNumberValue(value) && value.find('.') == std::string::npos;
}
