// Similarity of two networks over a set of links.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"

// The similarity of net2 to net1 (the reference) by sSimilType ("cos",
// "lratio", "wratio", "lwratio" or "isdiff") over the link set of sTestMode
// ("both": the selected links of either network; any other word: those of
// net1), limited to vsPreselLinks when that list is not empty; the values of
// the links are by sValueType ("pres", "freq" or "force"). Sums run in the
// order of the link set, in single precision.
//
// Degenerate cases give numbers, never NaN: an empty link set gives 0 (with
// "warning: no links to compare" on standard error); a zero-over-zero ratio
// of "wratio" counts as 1; "isdiff" is 1 when every difference is 0 and 0 when
// every difference is the same other value; "cos" is 1 when both value
// vectors are zero and 0 when only one is.
//
// Membership of a link in a network is answered by the network's own hash
// index of its selected links, so a network compared many times (the
// reference against every frame of a trajectory) is hashed once.
float CalcNetSimil(const std::string& sTestMode, const std::string& sSimilType, const std::string& sValueType,
                   const std::vector<std::string>& vsPreselLinks, const VGRClass& net1, const VGRClass& net2);

// The links named by a links file, each once, in order of first mention:
// one link per line, its two node names as the first two words; empty lines
// and lines beginning with "#" are skipped, and so is a line of fewer than two
// words, with a warning naming its line number. A file that cannot be opened
// gives "error: unable to open links file: <name>" (FatalError).
std::vector<std::string> ReadLinksFile(const std::string& fileName);
