// The network-loading options shared by the structure-graph and 2D-shell
// commands: -name, -outval, -pdb, -labfile, -freq, -cons, -mergeclust, -gly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "network/analysis_options.h"
#include "network/vgrclass.h"
#include "util/options.h"

struct NetLoadSettings {
    std::string sFile;        // the network file
    float fMinFreq = 0.0f;
    float fMinCons = 0.0f;
    std::string sMergeClust;
    bool bGlyFlag = true;
    std::string sName;        // -name
    std::string sOutVal;      // -outval
    std::string sPdb;         // -pdb
    std::string sLabFile;     // -labfile

    // Starts from the loading fields of the defaults of the network's kind.
    void TakeDefaults(const AnalysisOptions& opts);
    // Copies the loading fields back into the options of the load.
    void PutInto(AnalysisOptions& opts) const;
};

// Applies one network-loading option, `word` being its word without any
// suffix. Returns false when the word is none of them; a bad value ends the
// step with its message (status 1).
bool ApplyNetLoadOption(NetLoadSettings& s, const std::string& word, const std::string& value);

// The value of a real-number option: "error: <word> needs a real number:
// ``<value>`` passed" when it is not a finite number.
float RealOptionValue(const std::string& word, const std::string& value);

// The value of a percentage option (a minimum frequency, consensus or share
// of a path's nodes): the message of RealOptionValue when it is no finite
// number, else "error: <word> needs a real number from 0 to 100: ``<value>``
// passed" when it lies outside 0..100.
float PercentOptionValue(const std::string& word, const std::string& value);

// The value of a per-network -mergeclust option `word` (-mergeclust,
// -mergeclust1, ...): no, freq, imin or imin2, else the command's error.
std::string MergeClustOptionValue(const std::string& word, const std::string& value);

// The value of a per-network -gly option `word`: yes/no, else the command's
// error, with status 2 for -gly2 and 1 otherwise.
bool GlyOptionValue(const std::string& word, const std::string& value);


// The debug line written before a network is loaded.
std::string LoadParamsDebugLine(const NetLoadSettings& s);

// A command's options beyond the loading ones: returns false for a word it
// does not know either.
using OwnOption = std::function<bool(const std::string& word, const std::string& value)>;

// Loads words[0] into net: the defaults of the file's kind (the file is read
// once, an unreadable one ends the step before any option is looked at), then
// the options from words[1] on in ascending byte order of their words (own
// options first asked of `own`), then `check` (may be empty), the debug line
// (with bDebug, the global debug flag, as are the logged defaults), and the
// load with the chosen values. Returns the settings used.
NetLoadSettings LoadNetworkWithOptions(VGRClass& net, const std::vector<std::string>& words, const OwnOption& own,
                                       const std::function<void()>& check, bool bDebug);
