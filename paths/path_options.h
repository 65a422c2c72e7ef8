// The options of the path commands: a network file followed by option pairs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/analysis_options.h"
#include "network/vgrclass.h"
#include "paths/paths_filter.h"

// What a path command keeps beside its filter.
struct PathsRunSettings {
    std::string sNetFile;
    std::string sBaseName;   // -name
    std::string sMapPdb;     // -pdb
    std::string sLabFile;    // -labfile
    std::string sOutValFile; // -outval
    std::string sMergeClust;
    bool bGlyFlag = true;
    float fMinFreq = 0.0f;
    float fMinCons = 0.0f;
    float fMinRec = 0.0f;
    std::string sTableMode = "auto";  // "true", "false" or "auto"
    bool bDrawMetaPath = false;       // -mp2d
};

struct PathsScan {
    PathsFilter filter;
    PathsRunSettings settings;
};

// Scans words (words[0] is the network file, the rest option pairs) on top of
// the analysis options of the network's kind. Options are applied in byte
// order of their words; the first bad one throws its message (status 1).
// The caller has already refused an empty word list. `extra` adds the option
// words of a command built on the path run; they are applied in the same
// order as the others.
using PathsExtraOptions = std::map<std::string, std::function<void(const std::string&)>>;
PathsScan ScanPathsOptions(const std::vector<std::string>& words, const AnalysisOptions& opts,
                           const PathsExtraOptions& extra = {});

// Writes "warning: node <id> is not in the network" on standard error, once
// per id, for every end of the filter's pairs and every tail and pass node
// that the network lacks (a search from or through it finds no path).
void WarnUnknownPathNodes(const VGRClass& net, const PathsFilter& filter);

// Value tests of the path command options; each failure throws its message
// naming `option` (status 1).
namespace pathopt {
bool Contains(const std::vector<std::string>& list, const std::string& s);
void AppendUnique(std::vector<std::string>& list, const std::string& s);
float RealOption(const std::string& value, const char* option);
int IntegerOf(const std::string& value);
const std::string& ModeOption(const std::string& value, const std::vector<std::string>& allowed,
                              const char* option);
bool YesNoOption(const std::string& value, const char* option);
}  // namespace pathopt
