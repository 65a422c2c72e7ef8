/*
 * Turns the words of a command line into the settings a network is loaded with.
 * LoadNetworkWithOptions gives the loader a callback that takes over the loader's defaults, lets
 * the options overwrite them through ApplyNetLoadOption, and writes the outcome back into the
 * loader's options and request. That order matters, because defaults taken later would wipe out
 * the options. A bad value ends the step before anything is written back.
 */
#include "netfile/loadopts.h"

#include <cmath>
#include <iostream>

#include "netfile/analysis_loader.h"
#include "util/error.h"
#include "util/format.h"
#include "util/options.h"

// Overwrites just the four loading fields; the name, output, PDB and labels file settings keep
// what they hold.
void NetLoadSettings::TakeDefaults(const AnalysisOptions& opts)
{
    fMinFreq = opts.fMinFreq;
    fMinCons = opts.fMinCons;
    sMergeClust = opts.sMergeClust;
    bGlyFlag = opts.bGlyFlag;
}

// The mirror of TakeDefaults: a loading field added to one must be added to the other, or its
// option never reaches the load.
void NetLoadSettings::PutInto(AnalysisOptions& opts) const
{
    opts.fMinFreq = fMinFreq;
    opts.fMinCons = fMinCons;
    opts.sMergeClust = sMergeClust;
    opts.bGlyFlag = bGlyFlag;
}

float RealOptionValue(const std::string& word, const std::string& value)
{
    return static_cast<float>(RealValue(value, "error: " + word + " needs a real number: ``" + value + "`` passed"));
}

// Both ends are allowed, so 0 and 100 pass and 100.5 fails. The negated test below would also
// refuse a NaN, which fails every comparison.
float PercentOptionValue(const std::string& word, const std::string& value)
{
    const float x = RealOptionValue(word, value);
    // The range holds for the value as stored, a float.
    if (!(x >= 0.0f && x <= 100.0f))
        Fail("error: " + word + " needs a real number from 0 to 100: ``" + value + "`` passed");
    return x;
}

std::string MergeClustOptionValue(const std::string& word, const std::string& value)
{
    return ChoiceValue(value, {"no", "freq", "imin", "imin2"},
                       "error: invalid value passed to " + word + ": ``" + value +
                           "'', valid values are: no, freq, imin");
}

bool GlyOptionValue(const std::string& word, const std::string& value)
{
    return YesNoValue(value, "error: invalid values passed to " + word + " option; ``" + value + "''",
                      word == "-gly2" ? 2 : 1);
}

// Words are compared whole, so -freq2 is not taken for -freq and gives false; the caller then
// decides whether the word is an error.
bool ApplyNetLoadOption(NetLoadSettings& s, const std::string& word, const std::string& value)
{
    if (word == "-name") {
        s.sName = value;
    } else if (word == "-outval") {
        s.sOutVal = value;
    } else if (word == "-pdb") {
        s.sPdb = value;
    } else if (word == "-labfile") {
        s.sLabFile = value;
    } else if (word == "-freq" || word == "-cons") {
        (word == "-freq" ? s.fMinFreq : s.fMinCons) = PercentOptionValue(word, value);
    } else if (word == "-mergeclust") {
        s.sMergeClust = ChoiceValue(value, {"no", "freq", "imin", "imin2"},
                                    "error: invalid value passed to -mergeclust: ``" + value +
                                        "'', valid values are: no, freq, imin, imin2");
    } else if (word == "-gly") {
        s.bGlyFlag = YesNoValue(value, "error: invalid values passed to -gly option: valid values are: yes, no, "
                                       "true and false; ``" + value + "''");
    } else {
        return false;
    }
    return true;
}


namespace {

// A threshold of the debug line; one that is not finite is written as 0.
void PutThreshold(std::string& out, float value)
{
    AppendDefaultFormat(out, std::isfinite(value) ? static_cast<double>(value) : 0.0);
}

}  // namespace

// Without a -pdb value the line ends in a comma and a blank.
std::string LoadParamsDebugLine(const NetLoadSettings& s)
{
    std::string line = "[i] calling vgrNet.LoadNetwork with params: " + s.sFile + ", ";
    PutThreshold(line, s.fMinFreq);
    line += ", ";
    PutThreshold(line, s.fMinCons);
    line += ", " + s.sMergeClust + ", " + (s.bGlyFlag ? "1" : "0") + ", " + s.sPdb;
    return line;
}

NetLoadSettings LoadNetworkWithOptions(VGRClass& net, const std::vector<std::string>& words, const OwnOption& own,
                                       const std::function<void()>& check, bool bDebug)
{
    NetLoadSettings s;
    // An empty word list throws std::out_of_range here, before any file is touched.
    s.sFile = words.at(0);
    // The loader reads the file and picks the defaults of its kind before it
    // asks for the overrides, so an unreadable file is reported before any
    // option; the mapping PDB and labels file are read from the request after
    // the overrides ran.
    LoadRequest request;
    request.bDebug = bDebug;
    request.bTrjStatsPair = false;  // neither command reads them
    // The callback holds references to s and request, so it must run while this function is still
    // active.
    request.applyOverrides = [&](AnalysisOptions& opts) {
        s.TakeDefaults(opts);
        if (words.size() > 1) {
            for (const auto& [word, value] : ParseOptionMap(words, 1)) {
                // A word that `own` accepts never reaches the shared settings, even if they know
                // it too.
                if (own && own(word, value)) continue;
                if (!ApplyNetLoadOption(s, word, value)) FailUnknownOption(word);
            }
        }
        // Runs once all options are in, so it can judge them together, and before opts is changed.
        if (check) check();
        s.PutInto(opts);
        request.sMapPdb = s.sPdb;
        request.sLabFile = s.sLabFile;
        if (bDebug) std::cerr << LoadParamsDebugLine(s) << '\n';
    };
    LoadAnalysisNetwork(net, s.sFile, request);
    return s;
}
