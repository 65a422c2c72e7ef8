// Option scanning for command handlers: the words after the command word are
// read as strict pairs of an option word (beginning with "-") and a value word.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Option word -> value; a repeated option keeps its last value.
using OptionMap = std::map<std::string, std::string>;
// (option word, value) in command-line order; repeats are kept.
using OptionPairs = std::vector<std::pair<std::string, std::string>>;

// Both scanners start at word `start` and end the process with status 1 on
// the first word that breaks the pairing:
//   "error: invalid option #<i> ``<word>''"
//   "error: missing value for option #<i> ``<option word>''"
// A value may not begin with "-"; one that is a number (IsNumberValue) is
// refused as negative instead of missing:
//   "error: value for option #<i> ``<option word>'' must not be negative:
//   ``<value>'' passed"
OptionMap ParseOptionMap(std::vector<std::string> words, int start);
OptionPairs ParseOptionPairs(std::vector<std::string> words, int start);
// The options of a command that applies them in the order of their words
// (that of an OptionMap): an option named in `repeatable` keeps every value it
// was given, in command-line order; any other keeps its last value.
OptionPairs ParseOptionsByWord(std::vector<std::string> words, int start,
                               std::initializer_list<std::string_view> repeatable);

// Ends the command on an option word it does not know:
// "error: unknown/invalid option passed: ``<word>''", status 1.
[[noreturn]] void FailUnknownOption(const std::string& word);

// The two network files of a command of two networks, -vgr1 and -vgr2:
// ends the command with "error: <lead>, <missing> missing", <missing> being
// -vgr1, -vgr2 or "-vgr1 and -vgr2", when the map lacks either of them.
void RequireTwoNetworkOptions(const OptionMap& options, const std::string& lead);
// The same, for a command that names its networks by other words too: whether
// the first and the second network were given.
void RequireTwoNetworks(bool haveFirst, bool haveSecond, const std::string& lead);

// The number test of option values: IsNumber (digits, at most one ".", a
// sign only in front, no exponent) with at least one digit. An empty value,
// a lone sign or a lone point is no number, so that it is refused with the
// option's own message instead of standing for 0.
bool IsNumberValue(const std::string& value);
// IsNumberValue and no ".".
bool IsIntegerValue(const std::string& value);

// Value readers for command handlers. Each returns the value it reads or ends
// the command with the handler's own `message` and `status` (the text is
// printed as given, so every command keeps its wording).

// "yes" or "true" is true, "no" or "false" is false.
bool YesNoValue(const std::string& value, const std::string& message, int status = 1);
// Tells whether the value is one of the four yes/no words, and which.
bool IsYesNoWord(const std::string& value, bool& flag);
// A number by IsNumberValue whose value is finite and within [low, high].
double RealValue(const std::string& value, const std::string& message,
                 double low = std::numeric_limits<double>::lowest(), double high = std::numeric_limits<double>::max(),
                 int status = 1);
// A number by IsIntegerValue within [low, high].
std::int64_t IntegerValue(const std::string& value, const std::string& message,
                          std::int64_t low = std::numeric_limits<std::int64_t>::min(),
                          std::int64_t high = std::numeric_limits<std::int64_t>::max(), int status = 1);
// A count written in decimal digits alone (no sign, point, blank or exponent)
// within [low, high]: the thread counts of both programs (tarvelix's -tnum,
// zendok's --THREADS) are read by this one rule.
std::int64_t CountValue(const std::string& value, const std::string& message, std::int64_t low, std::int64_t high,
                        int status = 1);
// One of the listed words, returned as written.
const std::string& ChoiceValue(const std::string& value, std::initializer_list<std::string_view> words,
                               const std::string& message, int status = 1);
