/*
 * Reads the options of the consensus command into ConsArgs and passes them, with the global
 * settings, to the calculation. Networks and label files are kept in two lists that share an
 * index, so each -vgr adds one entry to both. Checks that concern the whole command line wait
 * until all options have been read.
 */
#include "compare/cmd_cons.h"

#include "compare/consensus.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/strings.h"

ConsArgs ParseConsArgs(const std::vector<std::string>& words)
{
    ConsArgs args;
    std::string sLabFile;
    bool labFileGiven = false;
    // Read as a sequence of pairs because -vgr is repeated, once per network, and the order of the
    // networks is kept.
    for (const auto& [option, value] : ParseOptionPairs(words, 0)) {
        if (option == "-name") {
            // The name is stored in the network, whose text form ends it at its
            // first blank.
            if (value.empty()) Fail("error: -name gives an empty network name: ``''");
            if (value.find_first_of(" \t\n\r\v\f") != std::string::npos)
                Fail("error: -name gives an invalid network name: ``" + value + "''; a network name holds no blanks");
            args.sConsName = value;
        } else if (option == "-labfile") {
            sLabFile = value;
            labFileGiven = true;
        } else if (option == "-vgr") {
            // "-vgr a.vgr,a.lab" stores a.vgr with a.lab, and "-vgr b.vgr" stores b.vgr with "".
            // The empty entry keeps both lists the same length.
            if (StrContains(value, ",")) {
                const std::vector<std::string> parts = Split(value, ",");
                args.vsNetFiles.push_back(parts[0]);
                args.vsLabFiles.push_back(parts[1]);
            } else {
                args.vsNetFiles.push_back(value);
                args.vsLabFiles.emplace_back();
            }
        } else if (option == "-imin") {
            args.sIminMode = ChoiceValue(value, {"avglnk", "avgval"},
                                         "error: invalid values passed to -imin option; ``" + value +
                                             "''; valid values are: avgval (default), avglnk");
        } else if (option == "-sharednodes") {
            args.bSharedNodes = YesNoValue(value, "error: invalid values passed to -sharednodes option; ``" + value +
                                                      "''; valid values are: no (default), yes");
        }
    }
    // Counts the -vgr options, so the same file given twice passes as two networks.
    if (args.vsNetFiles.size() < 2)
        Fail("error: -cons command needs at very least 2 .vgr files selected with the -vgr option, " +
             std::to_string(args.vsNetFiles.size()) + " passed");
    // Done after the loop so that -labfile replaces the label files given with -vgr wherever it
    // stands on the command line. The separate flag lets an empty value count as given.
    if (labFileGiven)
        for (std::string& lab : args.vsLabFiles) lab = sLabFile;
    return args;
}

int CmdCons(std::vector<std::string> words)
{
    const ConsArgs args = ParseConsArgs(words);
    // The values are matched by position, so their order must follow the fields of
    // ConsensusSettings.
    const ConsensusSettings settings{vgrenv.fCorrFloor, vgrenv.bDebugFlag, vgrenv.bWriteInfoFile, vgrenv.sOutFormat,
                                     vgrenv.iNumOfThreads};
    CalcConsensusNetwork(args.sConsName, args.vsNetFiles, args.vsLabFiles, args.sIminMode, args.bSharedNodes,
                         settings);
    return 0;
}
