// The network of a trajectory (the trajectory road of -calc): zendok aligns
// and averages the trajectory, computes the network of every frame and their
// average, and the LMI correlations; the results are read back into one
// network, its trajectory statistics are computed and "<name>.vgr" is saved.
//
// Every scratch file of the run (atom lists, first and average frames, the
// aligned trajectories, zendok's "<name>.avg", "<name>.trj" and
// "<name>-LMI") lives in the private scratch directory of the run, which is
// removed on every path; "<name>.trj" is moved into the working directory
// only when it is to be kept.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "calc/calc_pdb.h"
#include "network/vgrclass.h"

// What the trajectory calculation is asked to do.
struct TrjCalcRequest {
    std::string sName;          // network name ("<name>.vgr")
    std::string sPdbFile;       // the user's structure, as named in messages
    std::string sTrjFile;       // the user's trajectory
    std::string sIminType;      // --IMIN of the network run
    std::string sSele;          // residue selection ("" for every residue)
    std::string sLabFile;       // labels file ("" for none)
    std::string sCorrFile;      // correlations file ("" for zendok's LMI correlations)
    std::string sParamDbFile;   // parameter database ("" for the built-in table)
    std::map<std::string, float> mOverrides;  // normalisation factors given on the command line
    std::string sIgnoredChains; // chains whose self links are ignored ("" for none)
    bool bCalcTrjStats = false; // compute the trajectory statistics
    int iTrjStatsSampling = 1;  // frame step of the statistics
    bool bDelTrj = true;        // drop zendok's "<name>.trj" instead of keeping it
    // The settings both roads share. Above one thread, zendok runs that do
    // not wait for each other go side by side.
    PdbCalcSettings settings;
};

// The whole trajectory calculation. `input.sReadFile` is the structure as
// converted by zendok (the user's file stays untouched); request.sPdbFile
// names the user's file in messages and the ligand info file. Every output
// file is the same whatever the thread count. Returns 0; a failure throws
// FatalError with its message.
int CalcTrjNetwork(const PdbInput& input, const TrjCalcRequest& request);

// True when the structure (`readFile`) holds as many atom records (alternate
// location blank or "A", hydrogens included) as the trajectory header that
// "zendok -head" reports. The header is read in the process (ReadDcdHead of
// structure/dcdreader.h, the reader of zendok's runs); a header it cannot read is
// handed to a -head run, as every header was before: a failing -head run
// throws FailZendokRun, its first line "error: zendok run failed ...",
// zendok's line after it (a damaged header: what it gives and what the
// coordinate records hold) and a last line "the structure <pdb> holds N
// atoms"; an output without the count line counts as a mismatch.
// `structure` is read once from `readFile` (ReadCalcStructure).
bool CheckTrjAtomCount(const PdbStructure& structure, const std::string& readFile, const std::string& trjFile);

// The atom count of "zendok -head" output: the third word of its fifth line;
// -1 when the output has no such line or word.
long HeadAtomCount(const std::string& headOutput);

// Reads zendok's averaged network ("<name>.avg") into the network: frame
// count, Imin, links (labels applied, rows on one key combined by
// `sharedMode`, frequencies the larger one, at most 100) and hub frequencies.
// `shownName` names the file in messages. Empty lines are skipped; a short row
// throws a message naming the file.
void ReadZendokAvgFile(const std::string& fileName, const std::string& shownName,
                       const std::map<std::string, std::string>& labels, const std::string& sharedMode,
                       VGRClass& net);
