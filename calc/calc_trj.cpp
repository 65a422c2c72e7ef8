#include "calc/calc_trj.h"

#include "calc/calc_pdb.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "calc/cmd_calc.h"
#include "contacts/contacts.h"
#include "contacts/node_atoms.h"
#include "calc/corrfile.h"
#include "params/norm_factors.h"
#include "params/pdb_records.h"
#include "calc/repatoms.h"
#include "contacts/selection.h"
#include "calc/zendok_run.h"
#include "netfile/netio.h"
#include "params/param_tables.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/lists.h"
#include "util/process.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "util/error.h"

namespace {

const char kFrameNumHead[] = "# Frame Num     : ";
const char kIminHead[] = "# Imin          : ";

bool StartsWith18(const std::string& line, const char* head) { return line.compare(0, 18, head) == 0; }

// One zendok run and the files it must write afresh.
struct ZendokRun {
    CommandLine argv;
    std::vector<std::string> vsResults;
};

ZendokRun MakeRun(std::vector<std::string> args, std::vector<std::string> results)
{
    ZendokRun run;
    run.argv.push_back(FindZendokProgram());
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.vsResults = std::move(results);
    return run;
}

void ClearResults(const ZendokRun& run)
{
    std::error_code ec;
    for (const auto& f : run.vsResults) std::filesystem::remove(f, ec);
}

bool ResultsWritten(const ZendokRun& run, int status)
{
    if (status != 0) return false;
    std::error_code ec;
    for (const auto& f : run.vsResults)
        if (!std::filesystem::exists(f, ec)) return false;
    return true;
}

// Runs the command lines one after another (parallel: all at once, one
// worker thread each, joined in order), then checks every run.
void RunZendokRuns(const std::vector<ZendokRun>& runs, const std::string& workDir, bool parallel,
                   const ShownNames& shown)
{
    for (const auto& run : runs) ClearResults(run);
    std::vector<ZendokOutcome> outcomes(runs.size());
    if (parallel && runs.size() > 1) {
        std::cout.flush();
        RunJobsInThreads(runs.size(), [&](std::size_t i) {
            outcomes[i] = RunZendokLine(runs[i].argv, workDir, false, shown);
        });
    } else {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            outcomes[i] = RunZendokLine(runs[i].argv, workDir, false, shown);
            if (!ResultsWritten(runs[i], outcomes[i].iStatus)) break;
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        outcomes[i].argv = runs[i].argv;
        if (!ResultsWritten(runs[i], outcomes[i].iStatus)) FailZendokRun(outcomes[i]);
    }
}

void RunOne(const ZendokRun& run, const std::string& workDir, const ShownNames& shown)
{
    RunZendokRuns({run}, workDir, false, shown);
}

void RemoveFile(const std::string& f)
{
    std::error_code ec;
    std::filesystem::remove(f, ec);
}

std::string ToAbsolute(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

// Moves a scratch file to its place in the working directory; across file
// systems it is copied under a temporary name beside the target first.
void MoveIntoPlace(const std::string& from, const std::string& to)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return;
    const std::string tmp = to + ".tmp-tarvelix";
    std::filesystem::copy_file(from, tmp, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(tmp, to, ec);
    if (ec) {
        RemoveFile(tmp);
        Fail("error: unable to write file: " + to);
    }
}

// Attributes of the places of a node id: chain, segment, residue number,
// representative atom.
struct NodePlace {
    std::string sChain, sSegment, sPos, sAtom;
};


// The nodes of the trajectory network: every residue of the structure with a
// kept record, merged by labels.
void ReadTrjNodes(const std::string& readFile, const std::string& pdbFile, const std::vector<std::string>& selected,
                  const std::vector<std::string>& repAtoms, const std::map<std::string, std::string>& labels,
                  const std::map<std::string, float>& factors, VGRClass& net)
{
    std::ifstream in(readFile);
    if (!in) Fail("unable to read file: " + pdbFile);
    auto& attribs = net.mNodeAttribs[net.sMol];
    const std::unordered_set<std::string> selectedSet(selected.begin(), selected.end());
    std::unordered_map<std::string, std::string> repOf;  // selected node id -> representative atom
    std::size_t nextRep = 0;
    std::unordered_map<std::string, NodePlace> places;
    std::unordered_map<std::string, std::vector<std::string>> groups;
    std::unordered_map<std::string, std::string> firstMember;
    std::string line;
    PdbAtomRecord rec;
    while (std::getline(in, line)) {
        if (!ReadPdbAtomRecord(line, rec)) continue;
        if (!PassesAltLocTest(rec)) continue;
        std::string id = MakeNodeId(rec);
        // The representative atoms follow the selected nodes in the order of
        // their first records that pass the alternate-location test.
        if (selectedSet.count(id) && !repOf.count(id) && nextRep < repAtoms.size()) repOf[id] = repAtoms[nextRep++];
        if (IsHydrogenRecord(rec.sAtomName, rec.sResName)) {
            if (vgrenv.bDebugFlag) std::cerr << "Skipping hydrogen: " << line << '\n';
            continue;
        }
        auto f = factors.find(rec.sResName);
        float factor = f == factors.end() ? 0.0f : f->second;
        if (!places.count(id)) {
            auto rep = repOf.find(id);
            // A node outside the selection has no representative atom: its
            // first kept atom stands for it.
            places[id] = {rec.sChain, rec.sSegment, rec.sResNum, rep != repOf.end() ? rep->second : rec.sAtomName};
        }
        auto lab = labels.find(id);
        const std::string key = lab != labels.end() ? lab->second : id;
        auto& group = groups[key];
        if (std::find(group.begin(), group.end(), id) == group.end()) group.push_back(id);
        auto first = firstMember.find(key);
        if (first == firstMember.end()) {
            firstMember[key] = id;
            net.vsNodes.push_back(key);
            auto& a = attribs[key];
            const NodePlace& p = places[id];
            a["mol3"] = rec.sResName;
            a["mol1"] = ResName3to1(rec.sResName);
            a["par"] = FloatToString(factor);
            a["chn"] = p.sChain;
            a["seg"] = p.sSegment;
            a["pos"] = p.sPos;
            a["atm"] = p.sAtom;
        } else if (first->second != id) {
            auto& a = attribs[key];
            a["mol3"] = "***";
            a["mol1"] = "*";
            a["par"] = "*******";
        }
    }
    net.iNumOfNodes = static_cast<int>(net.vsNodes.size());
    // A label shared by several residues takes the place of the middle one.
    for (const auto& [key, group] : groups) {
        if (group.size() < 2) continue;
        const NodePlace& p = places[group[group.size() / 2]];
        auto& a = attribs[key];
        a["chn"] = p.sChain;
        a["seg"] = p.sSegment;
        a["pos"] = p.sPos;
        a["atm"] = p.sAtom;
    }
}

std::string Relabel(const std::map<std::string, std::string>& labels, const std::string& node)
{
    auto it = labels.find(node);
    return it == labels.end() ? node : it->second;
}

}  // namespace

long HeadAtomCount(const std::string& headOutput)
{
    if (headOutput.empty()) return -1;
    std::vector<std::string> lines = Split(headOutput, "\n");
    if (lines.size() < 5) return -1;
    std::vector<std::string> words = Split(lines[4], "");
    if (words.size() < 3) return -1;
    return std::strtol(words[2].c_str(), nullptr, 10);
}

bool CheckTrjAtomCount(const std::string& readFile, const std::string& pdbFile, const std::string& trjFile)
{
    std::ifstream in(readFile);
    if (!in) Fail("unable to read file: " + pdbFile);
    long count = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!IsPdbAtomLine(line)) continue;
        if (PassesAltLocTest(PdbRawField(line, 16, 1))) ++count;
    }
    ZendokOutcome head = RunZendokLine({FindZendokProgram(), "-head", trjFile}, "", true, {{readFile, pdbFile}});
    if (head.iStatus != 0) FailZendokRun(head);
    long headCount = HeadAtomCount(head.sOut);
    return headCount >= 0 && headCount == count;
}

void ReadZendokAvgFile(const std::string& fileName, const std::string& shownName,
                       const std::map<std::string, std::string>& labels, const std::string& sharedMode,
                       VGRClass& net)
{
    std::ifstream in(fileName);
    if (!in) Fail("unable to read file: " + shownName);
    std::unordered_map<std::string, std::vector<float>> strengths;
    std::unordered_map<std::string, float> sums, freqs;
    bool linksOpen = false, hubsOpen = false;
    std::string line;
    int lineNo = 0;
    auto shortRow = [&]() {
        Fail("error: malformed row in zendok result file " + shownName + " at line " + std::to_string(lineNo) + ": " +
             line);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (StartsWith18(line, kFrameNumHead)) {
            std::vector<std::string> w = Split(line, "");
            if (w.size() > 4) net.iNumOfFrames = static_cast<int>(std::strtol(w[4].c_str(), nullptr, 10));
            continue;
        }
        if (StartsWith18(line, kIminHead)) {
            std::vector<std::string> w = Split(line, "");
            if (w.size() > 3) net.fImin = static_cast<float>(std::strtod(w[3].c_str(), nullptr));
            continue;
        }
        if (!line.empty() && line[0] == '#') continue;
        if (StrContains(line, "BEG LINKS")) {
            linksOpen = true;
        } else if (StrContains(line, "END LINKS")) {
            linksOpen = false;
        } else if (StrContains(line, "BEG HUBS")) {
            hubsOpen = true;
        } else if (StrContains(line, "END HUBS")) {
            hubsOpen = false;
        } else if (linksOpen || hubsOpen) {
            std::vector<std::string> w = Split(line, "");
            if (w.empty()) continue;
            if (linksOpen) {
                if (w.size() < 4) shortRow();
                std::string key = MakeLinkKey(Relabel(labels, w[0]), Relabel(labels, w[1]));
                float strength = RoundFloat(2, static_cast<float>(std::strtod(w[2].c_str(), nullptr)));
                float freq = RoundFloat(2, static_cast<float>(std::strtod(w[3].c_str(), nullptr)));
                auto it = strengths.find(key);
                if (it == strengths.end()) {
                    net.vsLinks.push_back(key);
                    strengths[key] = {strength};
                    sums[key] = strength;
                    freqs[key] = freq;
                } else {
                    it->second.push_back(strength);
                    sums[key] += strength;
                    freqs[key] = std::max(freqs[key], freq);
                }
            } else {
                if (w.size() < 2) shortRow();
                net.mHubFreq[Relabel(labels, w[0])] = static_cast<float>(std::strtod(w[1].c_str(), nullptr));
            }
        }
    }
    for (const std::string& key : net.vsLinks) {
        net.mLinkForce[key] = CombineSharedStrengths(strengths[key], sums[key], sharedMode);
        net.mLinkFreq[key] = std::min(freqs[key], 100.0f);
        net.mLinkCons[key] = 100.0f;
    }
}

int CalcTrjNetwork(const PdbInput& input, std::string name, std::string pdbFile, std::string trjFile,
                   std::string iminType, std::string sele, std::string labFile, std::string corrFile,
                   std::string paramDbFile, std::map<std::string, float> overrides, std::string ignoredChains,
                   bool calcTrjStats, int trjStatsSampling, bool delTrj)
{
    const std::string& readPdb = input.sReadFile;
    const std::string& scratch = input.sScratchDir;
    const std::string trjAbs = ToAbsolute(trjFile);
    const bool lmi = corrFile.empty();
    const ShownNames shown{{readPdb, pdbFile}};

    // The structure and the trajectory must describe the same atoms.
    if (!CheckTrjAtomCount(readPdb, pdbFile, trjAbs))
        Fail("Error: number of atoms in passed trj file: " + trjFile + ", differs from that in passed pdb file: " +
             pdbFile);

    // Selection and representative atoms.
    if (sele.empty()) sele = "/*/*";
    std::vector<std::string> selected = SelectResiduesOf(readPdb, pdbFile, sele);
    std::vector<std::string> repAtoms = GetRepresentativeAtoms(readPdb, selected, "atm");
    std::vector<std::string> repSerials = GetRepresentativeAtoms(readPdb, selected, "idx");
    const std::string zendokSele = sele + "/*";

    // zendok names its results after the title; it runs in the scratch
    // directory, so they all land there.
    const std::string title = BaseName(name);
    auto inScratch = [&](const std::string& f) { return scratch + "/" + f; };
    const std::string atomList = inScratch(title + "_lmi_atoms_sele_list.txt");
    const std::string pdbBase = BaseName(pdbFile), trjBase = BaseName(trjFile);
    const std::string firstFrame = inScratch(ReplaceAll(pdbBase, ".", "_1st_frame."));
    const std::string avgFrame = inScratch(ReplaceAll(pdbBase, ".", "_avg_frame."));
    const std::string aliA = inScratch(ReplaceAll(trjBase, ".", "_ali_a."));
    const std::string aliB = inScratch(ReplaceAll(trjBase, ".", "_ali_b."));
    const std::string avgFile = inScratch(title + ".avg");
    const std::string netTrj = inScratch(title + ".trj");
    const std::string lmiFile = inScratch(title + "-LMI");

    // Atom selection list of the fits and the correlations.
    if (lmi) {
        std::ofstream out(atomList, std::ios::trunc);
        for (const auto& s : repSerials) out << s << '\n';
        out.close();
        if (!out) Fail("unable to write file: " + atomList);
    }

    // Labels.
    std::map<std::string, std::string> labels;
    if (labFile.empty())
        labFile = "-";
    else
        labels = LoadLabFile(labFile);

    // Aligned trajectory and average structure.
    std::string corrSource = corrFile;
    if (lmi) {
        ProgressLine("preparing trajectory files for calculation");
        auto fit = [&](const std::string& out, const std::string& ref, const std::string& trj) {
            return MakeRun({"-nopbc", "-ia", "rmsd", "--SELE", atomList, "--TRJOUT", out, "-imol", ref, "-itrj", trj,
                            "-otxt", "/dev/null"},
                           {out});
        };
        auto average = [&](const std::string& trj) {
            return MakeRun({"-nopbc", "-avg", "-imol", readPdb, "-itrj", trj, "-omol", avgFrame}, {avgFrame});
        };
        RunOne(MakeRun({"-nopbc", "-F", "1", "-imol", readPdb, "-itrj", trjAbs, "-omol", firstFrame}, {firstFrame}),
               scratch, shown);
        RunOne(fit(aliA, firstFrame, trjAbs), scratch, shown);
        RemoveFile(firstFrame);
        RunOne(average(aliA), scratch, shown);
        RunOne(fit(aliB, avgFrame, aliA), scratch, shown);
        RunOne(average(aliB), scratch, shown);
        RunOne(fit(aliA, avgFrame, aliB), scratch, shown);
        RunOne(average(aliA), scratch, shown);
        RemoveFile(aliB);
        std::cerr << "ok\n";
        corrSource = lmiFile;
    }

    // Factors and residue names.
    std::map<std::string, float> factors = GetNormFactorsFrom(paramDbFile, overrides, readPdb, pdbFile);
    std::vector<std::string> resNames = UniqueStrings(LoadPdbResidueNames(readPdb));

    // The network run.
    std::vector<std::string> netArgs = {"-nopbc", "-otxt", "/dev/null", "-imol", readPdb, "-itrj", trjAbs,
                                        "-ia", "VGR", "--TITLE", title, "--SELE", zendokSele,
                                        "--DISTCUTOFF", "4.5", "--VERBOSE", "Yes", "--IMIN", iminType,
                                        "--THREADS", ZendokThreadCount()};
    if (!ignoredChains.empty()) {
        netArgs.push_back("--IGNORESELFINT");
        for (const std::string& w : Split(ignoredChains, "")) netArgs.push_back(w);
    }
    auto param = [&](const std::string& code) {
        netArgs.push_back("--PARAM");
        netArgs.push_back(code + " " + FloatToString(factors[code]));
    };
    for (const std::string& code : vsNucleotides) param(code);
    for (const std::string& res : resNames)
        if (ResName3to1(res) == "?") param(res);
    const ZendokRun netRun = MakeRun(netArgs, {avgFile, netTrj});

    // The correlation run.
    const ZendokRun corrRun =
        MakeRun({"-nopbc", "-otxt", "/dev/null", "-imol", avgFrame, "-itrj", aliA, "-ia", "CORR", "--TITLE",
                 title + "-LMI", "--SELE", atomList, "--TYPE", "LMI", "--LEVEL", "RES"},
                {lmiFile});

    // Network and correlation runs, side by side with more than one thread.
    auto runningLine = [](const ZendokRun& run) {
        if (vgrenv.bDebugFlag) std::cout << "[i] running: " << CommandLineText(run.argv) << '\n';
    };
    if (vgrenv.iNumOfThreads > 1 && lmi) {
        ProgressLine("vgr and correlations calculations in progress");
        RunZendokRuns({netRun, corrRun}, scratch, true, shown);
        std::cout << "ok" << '\n';
    } else {
        runningLine(netRun);
        ProgressLine("vgr calculation in progress");
        RunOne(netRun, scratch, shown);
        std::cout << "ok" << '\n';
        if (lmi) {
            runningLine(corrRun);
            ProgressLine("correlations calculation in progress");
            RunOne(corrRun, scratch, shown);
            std::cout << "ok" << '\n';
        }
    }

    // The aligned trajectory is no longer needed.
    RemoveFile(atomList);
    RemoveFile(avgFrame);
    RemoveFile(aliA);

    // Result phase: the network from zendok's results.
    VGRClass net;
    net.Clear();
    net.sName = name;
    net.sType = "VGR";
    net.sFileName = name + ".vgr";
    net.sSourceFile = name + ".vgr";
    net.sMol = name + ".pdb";
    net.iNumOfNets = 1;
    net.sTrj = BaseName(trjFile);
    net.iNumOfFrames = -999;
    net.sLab = labFile;
    net.sSele = sele;
    net.vsNets = {name};
    net.vsPdbs = {name + ".pdb"};
    net.mNodeAttribs[net.sMol];

    ReadTrjNodes(readPdb, pdbFile, selected, repAtoms, labels, factors, net);
    ReadZendokAvgFile(avgFile, name + ".avg", labels, vgrenv.sSharedLabsForce, net);
    RemoveFile(avgFile);
    if (lmi) ProgressLine("reading correlations");
    net.mLinkCorr = LoadCorrFile(corrSource, true, labels, vgrenv.fCorrFloor, vgrenv.sSharedLabsForce);
    if (lmi) RemoveFile(lmiFile);
    net.StorePdbFile(readPdb);

    if (calcTrjStats) {
        // The statistics read "<sName>.trj": point the name at the scratch copy.
        net.sName = scratch + "/" + title;
        net.RunTrjStats(labFile, trjStatsSampling, vgrenv.iNumOfThreads);
        net.sName = name;
    }
    net.iTrjStatsSampling = trjStatsSampling;
    SaveNetwork(net, vgrenv.sOutFormat);

    if (delTrj)
        RemoveFile(netTrj);
    else
        MoveIntoPlace(netTrj, name + ".trj");
    return 0;
}
