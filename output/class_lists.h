// The colour and size classes of a list of items, one per entry in list
// order (the drawings walk their lists with them instead of looking every
// item up in a class map). An entry equals the item's value in the map that
// GetColorClasses or GetSizeClasses gives.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"

std::vector<std::string> ColorClassList(const std::vector<std::string>& items, const VGRClass& network,
                                        const std::string& kind, const std::string& mode);
// The cluster or community number behind each entry's number class, as it
// is before the colour wraps onto the palette (0 for an item without one);
// empty when the mode key selects no numbers ("cls" and "comm" do).
std::vector<long long> ColorNumberList(const std::vector<std::string>& items, const VGRClass& network,
                                       const std::string& kind, const std::string& mode);
std::vector<std::string> SizeClassList(const std::vector<std::string>& items, const VGRClass& network,
                                       const std::string& kind, const std::string& mode);
