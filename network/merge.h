// Cluster merging: the links below the cut-off that join the clusters of the
// kept links again, strongest level first.
#pragma once

#include <map>
#include <string>
#include <vector>

// Adds, pass by pass, every below-cut link (value < fCut, value > 0) tied at
// the highest value among those joining two different clusters of the kept
// links plus the links added so far. vsAdded is emptied first and receives
// the added links in order. vsKept and mValues are only read. A link added
// whose ends still lie in different clusters afterwards (an end missing from
// the node list) ends the program with status 1 after its message.
void MergeClusters(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                   const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                   std::vector<std::string>& vsAdded, float fCut);

// MergeClusters followed by a post-pass: every link of vsLinks whose value is
// at least the lowest pass maximum, not yet added, and with an end that had
// no kept link, is added as well.
void MergeClustersImin2(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                        const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                        std::vector<std::string>& vsAdded, float fCut);

// Same results as MergeClustersImin2; its pass-check failure line is that of
// MergeClusters.
void MergeClustersImin2Alt(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                           const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                           std::vector<std::string>& vsAdded, float fCut);
