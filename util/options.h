// Option scanning for command handlers: the words after the command word are
// read as strict pairs of an option word (beginning with "-") and a value word.
#pragma once

#include <map>
#include <string>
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
OptionMap ParseOptionMap(std::vector<std::string> words, int start);
OptionPairs ParseOptionPairs(std::vector<std::string> words, int start);

// Ends the command on an option word it does not know:
// "error: unknown/invalid option passed: ``<word>''", status 1.
[[noreturn]] void FailUnknownOption(const std::string& word);

// The number test of option values: IsNumber (digits, at most one ".", a
// sign only in front, no exponent) with at least one digit. An empty value,
// a lone sign or a lone point is no number, so that it is refused with the
// option's own message instead of standing for 0.
bool IsNumberValue(const std::string& value);
// IsNumberValue and no ".".
bool IsIntegerValue(const std::string& value);
