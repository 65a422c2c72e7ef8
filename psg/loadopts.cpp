/*
 * Reads the options that commands working on a single network share, and loads that network with
 * them. Values flow from the loader's defaults into NetLoadSettings, are overridden by option
 * words, and go back to the loader through PutInto. The finished settings are returned, so a
 * command can still use the names and files given in them.
 */
#include "psg/loadopts.h"

#include <cstdlib>
#include <iostream>

#include "netfile/analysis_loader.h"
#include "psg/tabletext.h"
#include "util/error.h"
#include "util/options.h"
#include "util/globalenv.h"
#include "util/strings.h"

// Overwrites the four analysis settings, so it has to run before options are applied; names and
// file paths are left alone.
void NetLoadSettings::TakeDefaults(const AnalysisOptions& opts)
{
    fMinFreq = opts.fMinFreq;
    fMinCons = opts.fMinCons;
    sMergeClust = opts.sMergeClust;
    bGlyFlag = opts.bGlyFlag;
}

void NetLoadSettings::PutInto(AnalysisOptions& opts) const
{
    opts.fMinFreq = fMinFreq;
    opts.fMinCons = fMinCons;
    opts.sMergeClust = sMergeClust;
    opts.bGlyFlag = bGlyFlag;
}

float RealOptionValue(const std::string& word, const std::string& value)
{
    // strtod gives 0 for text that is no number, so the text is checked first.
    if (!IsNumberValue(value)) Fail("error: " + word + " needs a real number: ``" + value + "`` passed");
    return static_cast<float>(std::strtod(value.c_str(), nullptr));
}

// Returns false for a word it does not know and leaves the reaction to the caller; a known word
// with a bad value fails here.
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
        (word == "-freq" ? s.fMinFreq : s.fMinCons) = RealOptionValue(word, value);
    } else if (word == "-mergeclust") {
        // The comparison is exact, so "Freq" is refused.
        if (value != "no" && value != "freq" && value != "imin" && value != "imin2")
            Fail("error: invalid value passed to -mergeclust: ``" + value +
                 "'', valid values are: no, freq, imin, imin2");
        s.sMergeClust = value;
    } else if (word == "-gly") {
        if (value == "yes" || value == "true")
            s.bGlyFlag = true;
        else if (value == "no" || value == "false")
            s.bGlyFlag = false;
        else
            Fail("error: invalid values passed to -gly option: valid values are: yes, no, true and false; ``" +
                 value + "''");
    } else {
        return false;
    }
    return true;
}


std::string LoadParamsDebugLine(const NetLoadSettings& s)
{
    std::string line = "[i] calling vgrNet.LoadNetwork with params: " + s.sFile + ", ";
    psgtext::PutReal(line, s.fMinFreq);
    line += ", ";
    psgtext::PutReal(line, s.fMinCons);
    line += ", " + s.sMergeClust + ", " + (s.bGlyFlag ? "1" : "0") + ", " + s.sPdb;
    return line;
}

NetLoadSettings LoadNetworkWithOptions(VGRClass& net, const std::vector<std::string>& words, const OwnOption& own,
                                       const std::function<void()>& check)
{
    // An empty word list makes at() throw std::out_of_range.
    NetLoadSettings s;
    s.sFile = words.at(0);
    // The loader reads the file and picks the defaults of its kind before it
    // asks for the overrides, so an unreadable file is reported before any
    // option; the mapping PDB and labels file are read from the request after
    // the overrides ran.
    LoadRequest request;
    request.applyOverrides = [&](AnalysisOptions& opts) {
        s.TakeDefaults(opts);
        if (words.size() > 1) {
            // Parsing starts at 1 because word 0 is the network file.
            for (const auto& [word, value] : ParseOptionMap(words, 1)) {
                // The command's own handler is asked first, so it can claim a word before the
                // common options see it.
                if (own && own(word, value)) continue;
                if (!ApplyNetLoadOption(s, word, value)) FailUnknownOption(word);
            }
        }
        // The command's check sees the outcome of all options, and runs before the settings are
        // handed back to the loader.
        if (check) check();
        s.PutInto(opts);
        request.sMapPdb = s.sPdb;
        request.sLabFile = s.sLabFile;
        if (vgrenv.bDebugFlag) std::cerr << LoadParamsDebugLine(s) << '\n';
    };
    LoadAnalysisNetwork(net, s.sFile, request);
    return s;
}
