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

// A network of up to this many nodes gets the paths table under the table
// mode "auto".
inline constexpr int kAutoPathsTableMaxNodes = 699;

// Scans words (words[0] is the network file, the rest option pairs) on top of
// the analysis options of the network's kind. Options are applied in byte
// order of their words; the first bad one throws its message (status 1).
// The caller has already refused an empty word list. `extra` adds the option
// words of a command built on the path run; they are applied in the same
// order as the others.
using PathsExtraOptions = std::map<std::string, std::function<void(const std::string&)>>;
PathsScan ScanPathsOptions(const std::vector<std::string>& words, const AnalysisOptions& opts,
                           const PathsExtraOptions& extra = {});

// The filter fields and load settings of `scan` that the analysis options of
// a network file give.
void TakeAnalysisDefaults(PathsScan& scan, const AnalysisOptions& opts);

// An option of one network's path run, applied with its value, the option
// word as typed (the one its messages name) and the network suffix of that
// word ("" when it has none, else "1" or "2").
using NetworkPathOption = void (*)(const std::string& value, const std::string& word, const std::string& suffix,
                                   PathsScan& scan);
// The options that -paths and each network of -pathsdiff take alike, by their
// word without suffix. -pair is not among them: each command reads it its own
// way.
const std::map<std::string, NetworkPathOption>& NetworkPathOptions();

// Writes "warning: node <id> is not in the network" on standard error, once
// per id, for every end of the filter's pairs and every tail and pass node
// that the network lacks (a search from or through it finds no path).
void WarnUnknownPathNodes(const VGRClass& net, const PathsFilter& filter);

// Value readers of the path command options; each failure throws its message
// naming `option` (status 1).
namespace pathopt {
bool Contains(const std::vector<std::string>& list, const std::string& s);
void AppendUnique(std::vector<std::string>& list, const std::string& s);
float RealOption(const std::string& value, const std::string& option);
// The integer reading of a number (sign and digits; a fractional part is
// ignored, so 2.9 gives 2) that must be at least 1:
// "error: <option> needs an integer number > 0: ``<value>`` passed".
int StepOption(const std::string& value, const std::string& option);
// An integer (no fractional part) of 0 or more, 0 being the automatic stride:
// "error: <option> needs an integer number >= 0: ``<value>`` passed".
int PairStepOption(const std::string& value, const std::string& option);
const std::string& ModeOption(const std::string& value, const std::vector<std::string>& allowed,
                              const std::string& option);
bool YesNoOption(const std::string& value, const std::string& option, int status = 1);
// -writeptable: "true" for true or yes, "false" for false or no, or "auto".
std::string TableModeOption(const std::string& value);
}  // namespace pathopt
