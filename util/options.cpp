/*
 * Turns command words into option pairs and option values into typed values, ending the command
 * through Fail on the first one that does not fit. The three parsers share ScanPairs, which checks
 * the pairing, and differ in how they store a pair. The numeric readers test the spelling of a
 * value before they convert it, then check the range of the result, so a word that is only partly
 * a number is refused and not cut short.
 */
#include "util/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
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

// A value word that begins with "-" is taken for the next option word,
// unless it is a number: then the option was given a negative value, which
// no option takes.
[[noreturn]] void ValueBeginsWithMinus(int index, const std::string& word, const std::string& value)
{
    // "-5" is reported as negative, while "-o" or a lone "-" is no number and is reported as a
    // missing value.
    if (!IsNumberValue(value)) MissingValue(index, word);
    Fail("error: value for option #" + std::to_string(index) + " ``" + word + "'' must not be negative: ``" + value +
         "'' passed");
}

// Walks the words from `start` as (option, value) pairs and hands each pair
// to `store`; throws on the first word that breaks the pairing.
template <typename Store>
void ScanPairs(const std::vector<std::string>& words, int start, Store store)
{
    const long long n = static_cast<long long>(words.size());
    // A negative start counts as 0. The step of two keeps i on option words, and the index shown
    // in messages is the position in the whole word list, not the number of the pair.
    for (long long i = start < 0 ? 0 : start; i < n; i += 2) {
        const std::string& opt = words[i];
        if (opt.empty() || opt[0] != '-')
            InvalidOption(static_cast<int>(i), opt);
        if (i + 1 >= n)
            MissingValue(static_cast<int>(i), opt);
        const std::string& val = words[i + 1];
        // An empty value passes the pairing test and reaches store; refusing it is left to the
        // value readers.
        if (!val.empty() && val[0] == '-')
            ValueBeginsWithMinus(static_cast<int>(i), opt, val);
        store(opt, val);
    }
}

}  // namespace

void FailUnknownOption(const std::string& word)
{
    Fail("error: unknown/invalid option passed: ``" + word + "''");
}

void RequireTwoNetworks(bool haveFirst, bool haveSecond, const std::string& lead)
{
    std::string missing;
    if (!haveFirst) missing = "-vgr1";
    // std::string is needed around the literal because two character pointers cannot be added.
    if (!haveSecond) missing += (missing.empty() ? "" : " and ") + std::string("-vgr2");
    if (!missing.empty()) Fail("error: " + lead + ", " + missing + " missing");
}

void RequireTwoNetworkOptions(const OptionMap& options, const std::string& lead)
{
    // Only the presence of the option word counts here, so an option given with an empty value is
    // not reported as missing.
    RequireTwoNetworks(options.count("-vgr1") > 0, options.count("-vgr2") > 0, lead);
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

OptionPairs ParseOptionsByWord(std::vector<std::string> words, int start,
                               std::initializer_list<std::string_view> repeatable)
{
    std::map<std::string, std::vector<std::string>> byWord;
    ScanPairs(words, start, [&](const std::string& o, const std::string& v) {
        std::vector<std::string>& values = byWord[o];
        bool many = false;
        for (std::string_view r : repeatable) many = many || r == o;
        // Emptying the list first lets a later value replace the earlier one. With -a repeatable,
        // the words -b 1 -a 2 -b 3 -a 4 come out as -a 2, -a 4, -b 3, since the map orders the
        // options by word.
        if (!many) values.clear();
        values.push_back(v);
    });
    OptionPairs pairs;
    for (const auto& [option, values] : byWord)
        for (const std::string& v : values) pairs.emplace_back(option, v);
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

// flag is written only when the word is recognised; on false it keeps the caller's value.
bool IsYesNoWord(const std::string& value, bool& flag)
{
    if (value == "yes" || value == "true") {
        flag = true;
        return true;
    }
    if (value == "no" || value == "false") {
        flag = false;
        return true;
    }
    return false;
}

bool YesNoValue(const std::string& value, const std::string& message, int status)
{
    bool flag = false;
    if (!IsYesNoWord(value, flag)) Fail(message, status);
    return flag;
}

double RealValue(const std::string& value, const std::string& message, double low, double high, int status)
{
    if (!IsNumberValue(value)) Fail(message, status);
    const double x = std::strtod(value.c_str(), nullptr);
    // A very long run of digits passes the spelling test but overflows to infinity in strtod,
    // which the finite test refuses whatever the limits are.
    if (!std::isfinite(x) || x < low || x > high) Fail(message, status);
    return x;
}

std::int64_t IntegerValue(const std::string& value, const std::string& message, std::int64_t low, std::int64_t high,
                          int status)
{
    if (!IsIntegerValue(value)) Fail(message, status);
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // refuse a good value. The test is needed because an overflowing value is clamped to the limit
    // of long long, which the default range would accept.
    errno = 0;
    const long long x = std::strtoll(value.c_str(), nullptr, 10);
    if (errno == ERANGE || x < low || x > high) Fail(message, status);
    return x;
}

std::int64_t CountValue(const std::string& value, const std::string& message, std::int64_t low, std::int64_t high,
                        int status)
{
    // Stricter than IsIntegerValue, as even a leading sign is refused. The empty test is separate
    // because the character search finds nothing wrong in an empty string.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) Fail(message, status);
    errno = 0;
    const long long x = std::strtoll(value.c_str(), nullptr, 10);
    if (errno == ERANGE || x < low || x > high) Fail(message, status);
    return x;
}

// Returns a reference to the caller's own string, not to the list entry, so the argument must
// outlive the use of the result.
const std::string& ChoiceValue(const std::string& value, std::initializer_list<std::string_view> words,
                               const std::string& message, int status)
{
    for (std::string_view w : words)
        if (value == w) return value;
    Fail(message, status);
}
