#include "calc/calc_trj.h"

#include "calc/calc_pdb.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "calc/cmd_calc.h"
#include "contacts/contacts.h"
#include "contacts/node_atoms.h"
#include "calc/corrfile.h"
#include "netfile/loadsteps.h"
#include "params/norm_factors.h"
#include "structure/pdbfile.h"
#include "calc/repatoms.h"
#include "contacts/selection.h"
#include "calc/zendok_run.h"
#include "netfile/netio.h"
#include "netfile/binnet.h"
#include "netfile/parallelzlib.h"
#include "netfile/statpairs_archive.h"
#include "params/param_tables.h"
#include "lifecycle/atomicfile.h"
#include "structure/dcdreader.h"
#include "util/format.h"
#include "util/lists.h"
#include "lifecycle/process.h"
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

// Runs one command line and checks that it wrote its results afresh.
void RunOne(const ZendokRun& run, const std::string& workDir, const ShownNames& shown)
{
    RunZendokLineChecked(run.argv, workDir, run.vsResults, shown);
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
    std::string reason;
    if (!MoveFileIntoPlace(from, to, reason)) Fail("error: unable to write file: " + to + ": " + reason);
}

// Attributes of the places of a node id: chain, segment, residue number,
// representative atom.
struct NodePlace {
    std::string sChain, sSegment, sPos, sAtom;
};


// A record of the structure that makes its residue a node of the trajectory
// network: one that passes the alternate-location test and is no hydrogen.
bool IsTrjNodeRecord(const PdbAtom& atom)
{
    return atom.bAltLocPasses && !IsHydrogenRecord(atom.rec.sAtomName, atom.rec.sResName);
}

// The node ids of the trajectory network, known before it is built.
std::unordered_set<std::string> TrjNodeIds(const PdbStructure& structure)
{
    std::unordered_set<std::string> ids;
    for (const PdbAtom& atom : structure.Atoms())
        if (IsTrjNodeRecord(atom)) ids.insert(MakeNodeId(atom.rec));
    return ids;
}

// The nodes of the trajectory network: every residue of the structure with a
// kept record (IsTrjNodeRecord), merged by labels.
void ReadTrjNodes(const PdbStructure& structure, const std::vector<std::string>& selected,
                  const std::vector<std::string>& repAtoms, const std::map<std::string, std::string>& labels,
                  const std::map<std::string, float>& factors, bool debug, VGRClass& net)
{
    auto& attribs = net.mNodeAttribs[net.sMol];
    const std::unordered_set<std::string> selectedSet(selected.begin(), selected.end());
    std::unordered_map<std::string, std::string> repOf;  // selected node id -> representative atom
    std::size_t nextRep = 0;
    std::unordered_map<std::string, NodePlace> places;
    std::unordered_map<std::string, std::vector<std::string>> groups;
    std::unordered_map<std::string, std::string> firstMember;
    for (const PdbAtom& atom : structure.Atoms()) {
        if (!atom.bAltLocPasses) continue;
        const PdbAtomRecord& rec = atom.rec;
        std::string id = MakeNodeId(rec);
        // The representative atoms follow the selected nodes in the order of
        // their first records that pass the alternate-location test.
        if (selectedSet.count(id) && !repOf.count(id) && nextRep < repAtoms.size()) repOf[id] = repAtoms[nextRep++];
        if (!IsTrjNodeRecord(atom)) {
            if (debug) std::cerr << "Skipping hydrogen: " << atom.sLine << '\n';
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

bool CheckTrjAtomCount(const PdbStructure& structure, const std::string& readFile, const std::string& trjFile)
{
    const std::string& pdbFile = structure.FileName();
    long count = 0;  // the atoms as zendok reads the structure
    for (const PdbAtom& atom : structure.Atoms()) count += atom.bAltLocPasses ? 1 : 0;
    // The header is read here, as zendok's -head reads it; one that does not
    // read is left to that run, whose failure names the fault.
    try {
        std::array<double, 6> cell{};
        return ReadDcdHead(trjFile, cell).iNumAtoms == count;
    } catch (const FatalError&) {
    }
    ZendokOutcome head = RunZendokLine({FindZendokProgram(), "-head", trjFile}, "", true, {{readFile, pdbFile}});
    // A header that cannot be read (a damaged one, whose atom count is not
    // that of its coordinate records) says so on zendok's line; the last
    // line gives what the structure holds.
    if (head.iStatus != 0)
        FailZendokRun("error: zendok run failed", head,
                      "the structure " + pdbFile + " holds " + std::to_string(count) + " atoms");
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

namespace {

// The scratch files of one run: zendok names its results after the title and
// runs in the scratch directory, so they all land there.
struct TrjRunFiles {
    std::string sTitle, sAtomList, sAvgFrame, sAvgFile, sNetTrj, sLmiFile;
};

TrjRunFiles ScratchFilesOf(const TrjCalcRequest& request, const std::string& scratch)
{
    auto inScratch = [&](const std::string& f) { return scratch + "/" + f; };
    const std::string pdbBase = BaseName(request.sPdbFile);
    TrjRunFiles files;
    files.sTitle = BaseName(request.sName);
    files.sAtomList = inScratch(files.sTitle + "_lmi_atoms_sele_list.txt");
    files.sAvgFrame = inScratch(ReplaceAll(pdbBase, ".", "_avg_frame."));
    files.sAvgFile = inScratch(files.sTitle + ".avg");
    files.sNetTrj = inScratch(files.sTitle + ".trj");
    files.sLmiFile = inScratch(files.sTitle + "-LMI");
    return files;
}

// The normalisation factors, computed ahead of their report: the report and
// the ligand info file come where they always came, after the trajectory
// preparation, and so does a failure to compute them.
struct HeldFactors : ComputedNormFactors {
    std::exception_ptr error;
};

HeldFactors ComputeFactors(const TrjCalcRequest& request, const PdbStructure& structure)
{
    HeldFactors f;
    try {
        static_cast<ComputedNormFactors&>(f) =
            ComputeNormFactorsFrom(request.sParamDbFile, request.mOverrides, structure);
    } catch (...) {
        f.error = std::current_exception();
    }
    return f;
}

// What GetNormFactorsFrom shows and leaves behind: the report and the ligand
// info file.
void ReportFactors(const HeldFactors& f, const std::string& pdbFile)
{
    if (f.error) std::rethrow_exception(f.error);
    ReportNormFactors(f, pdbFile);
}

// A zendok run that goes on beside the calling thread, its outputs held
// until it is finished. Without a thread to be had it runs at once. The
// destructor waits for it, so no run outlives the scratch directory.
class RunAside {
public:
    RunAside() = default;
    RunAside(const RunAside&) = delete;
    RunAside& operator=(const RunAside&) = delete;
    ~RunAside()
    {
        if (thread_.joinable()) thread_.join();
    }

    void Start(ZendokRun run, const std::string& workDir, const ShownNames& shown)
    {
        run_ = std::move(run);
        started_ = true;
        ClearResultFiles(run_.vsResults);
        auto job = [this, workDir, shown] {
            try {
                outcome_ = RunZendokHeld(run_.argv, workDir, shown);
            } catch (...) {
                error_ = std::current_exception();
            }
        };
        try {
            thread_ = std::thread(job);
        } catch (const std::system_error&) {
            job();
        }
    }
    bool Started() const { return started_; }

    // Waits for the run, its outputs still held; returns whether it ended
    // well and wrote its results. Another thread may wait so, before the
    // one that joins it.
    bool Wait()
    {
        if (thread_.joinable()) thread_.join();
        if (error_) return false;
        if (!waited_) written_ = ResultFilesWritten(run_.vsResults, outcome_.iStatus);
        waited_ = true;
        return written_;
    }
    // Waits for the run and passes its outputs on.
    void Join()
    {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(error_);
        if (passedOn_) return;
        PassOnHeldOutput(outcome_);
        passedOn_ = true;
        Wait();
    }
    // Whether the joined run ended well and wrote its results (as they were
    // when it was first waited for: they may be read and removed since).
    bool Succeeded() const { return passedOn_ && written_; }
    // Join, then a failed run throws as RunOne reports it.
    void Finish()
    {
        Join();
        if (!Succeeded()) FailZendokRun(outcome_);
    }

private:
    ZendokRun run_;
    ZendokOutcome outcome_;
    std::exception_ptr error_;
    std::thread thread_;
    bool started_ = false, passedOn_ = false;
    bool waited_ = false, written_ = false;  // results as found by the first wait
};

// Scratch files removed beside the calculation, so that freeing the pages of
// a large one keeps no run waiting: each is renamed aside in its directory
// first (its name is free at once, and it still goes with the scratch
// directory on a failure or a signal), then unlinked on a thread of its own.
// The destructor waits for every removal.
class RemovalsAside {
public:
    void Remove(const std::string& file)
    {
        const std::string aside = file + ".removed-" + std::to_string(removals_.size() + 1);
        if (::rename(file.c_str(), aside.c_str()) != 0) {
            if (errno != ENOENT) RemoveFile(file);
            return;
        }
        try {
            removals_.emplace_back([aside] { RemoveFile(aside); });
        } catch (const std::system_error&) {
            RemoveFile(aside);  // no thread to be had: removed at once
        }
    }

private:
    std::vector<std::jthread> removals_;
};

// Runs `step` now and keeps its error to be rethrown later, at the point of
// the calculation where the step used to run.
std::exception_ptr RunHeldStep(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void RethrowHeld(const std::exception_ptr& error)
{
    if (error) std::rethrow_exception(error);
}

// The stages of one trajectory calculation. With more than one thread, the
// network run starts as soon as its arguments are known and goes on beside
// the fits and correlations, and the network's nodes, links and statistics
// are read once the network run has ended (beside the fits, or under -debug
// after them); every message, file and error comes in the order of the
// single-threaded run.
class TrjCalculation {
public:
    TrjCalculation(const PdbInput& input, const TrjCalcRequest& request)
        : req_(request),
          readPdb_(input.sReadFile),
          scratch_(input.sScratchDir),
          trjAbs_(ToAbsolute(request.sTrjFile)),
          structure_(input.pStructure),
          lmi_(request.sCorrFile.empty()),
          aside_(request.settings.iThreads > 1 && DescriptorRoom(2 * kDescriptorsForAProgram) > 0),
          shown_{{input.sReadFile, request.sPdbFile}},
          files_(ScratchFilesOf(request, input.sScratchDir)),
          sele_(request.sSele.empty() ? "/*/*" : request.sSele),
          labFile_(request.sLabFile)
    {
    }

    void Run()
    {
        // The structure is read once; each step takes its records.
        pdb_ = ReadCalcStructure(readPdb_, req_.sPdbFile);
        WarnFoldedResidues();
        factors_ = ComputeFactors(req_, pdb_);
        StartRunsAside();
        CheckAtomCount();
        SelectNodes();
        LoadLabels();
        InitNetwork();
        StartResultsBesidePreparation();
        PrepareAlignedTrajectory();
        ReportFactors(factors_, req_.sPdbFile);
        if (!netAside_.Started()) resNames_ = UniqueStrings(LoadPdbResidueNames(pdb_));
        RunNetworkAndCorrelations();
        RemoveFile(files_.sAtomList);
        RemoveFile(files_.sAvgFrame);
        ReadNetworkResults();
        ReadCorrelations();
        net_.StorePdbFile(readPdb_);
        if (!statsDone_) ComputeTrjStats();
        RethrowHeld(statsError_);
        net_.iTrjStatsSampling = req_.iTrjStatsSampling;
        if (statsAhead_)
            SaveBinaryNetwork(net_, *statsAhead_, SaveThreads(req_.settings.iThreads));
        else
            SaveNetwork(net_, req_.settings.sOutFormat, SaveThreads(req_.settings.iThreads));
        if (req_.bDelTrj)
            removals_.Remove(files_.sNetTrj);
        else
            MoveIntoPlace(files_.sNetTrj, req_.sName + ".trj");
    }

private:
    // The network run, on a thread of its own; it needs the factors, so it
    // waits when they failed.
    void StartRunsAside()
    {
        if (!aside_ || factors_.error) return;
        const std::exception_ptr namesError =
            RunHeldStep([&] { resNames_ = UniqueStrings(LoadPdbResidueNames(pdb_)); });
        if (!namesError) netAside_.Start(NetworkRun(), scratch_, shown_);
    }

    // The structure and the trajectory must describe the same atoms.
    void CheckAtomCount() const
    {
        if (!CheckTrjAtomCount(pdb_, readPdb_, trjAbs_))
            Fail("Error: number of atoms in passed trj file: " + req_.sTrjFile +
                 ", differs from that in passed pdb file: " + req_.sPdbFile);
    }

    // Selection, representative atoms and the atom list of the fits and the
    // correlations.
    void SelectNodes()
    {
        selected_ = SelectResidues(pdb_, sele_);
        repAtoms_ = GetRepresentativeAtoms(pdb_, selected_, "atm");
        if (!lmi_) return;
        const std::vector<std::string> repSerials = GetRepresentativeAtoms(pdb_, selected_, "idx");
        std::ofstream out(files_.sAtomList, std::ios::trunc);
        for (const auto& s : repSerials) out << s << '\n';
        out.close();
        if (!out) Fail("unable to write file: " + files_.sAtomList);
    }

    void LoadLabels()
    {
        if (labFile_.empty())
            labFile_ = "-";
        else
            labels_ = LoadLabFile(labFile_);
    }

    // Average structure and correlations: three rounds of fitting and
    // averaging from the first frame on, in one zendok run that takes each
    // average in its fit's pass and the correlations of the selected atoms
    // of the frames of the last round as they are fitted (the files of the
    // first frame, three fits and averages in turn, and the correlations of
    // the last fitted trajectory).
    void PrepareAlignedTrajectory()
    {
        if (!lmi_) return;
        ProgressLine("preparing trajectory files for calculation");
        // On the threads of -tnum.
        const ZendokRun fits = MakeRun({"-nopbc", "-ia", "rmsd", "--SELE", files_.sAtomList, "-imol", readPdb_,
                                        "--REFFRAME", "1", "-itrj", trjAbs_, "-otxt", "/dev/null", "--AVGOUT",
                                        files_.sAvgFrame, "--AVGMOL", readPdb_, "--ROUNDS", "3", "--CORROUT",
                                        files_.sLmiFile, "--THREADS", ZendokThreadCount(req_.settings.iThreads)},
                                       {files_.sAvgFrame, files_.sLmiFile});
        RunningLine(fits);
        RunOne(fits, scratch_, shown_);
        std::cerr << "ok\n";
    }

    ZendokRun NetworkRun() const
    {
        std::vector<std::string> args = {"-nopbc",     "-otxt",          "/dev/null", "-imol",        readPdb_,
                                         "-itrj",      trjAbs_,          "-ia",       "VGR",          "--TITLE",
                                         files_.sTitle, "--SELE",        sele_ + "/*", "--DISTCUTOFF", "4.5",
                                         "--VERBOSE",  "Yes",            "--IMIN",    req_.sIminType, "--THREADS",
                                         ZendokThreadCount(req_.settings.iThreads)};
        if (!req_.sIgnoredChains.empty()) {
            args.push_back("--IGNORESELFINT");
            for (const std::string& w : Split(req_.sIgnoredChains, "")) args.push_back(w);
        }
        auto param = [&](const std::string& code) {
            auto f = factors_.mTable.find(code);
            args.push_back("--PARAM");
            args.push_back(code + " " + FloatToString(f == factors_.mTable.end() ? 0.0f : f->second));
        };
        for (const std::string& code : vsNucleotides) param(code);
        for (const std::string& res : resNames_)
            if (ResName3to1(res) == "?") param(res);
        return MakeRun(args, {files_.sAvgFile, files_.sNetTrj});
    }

    void RunningLine(const ZendokRun& run) const
    {
        if (req_.settings.bDebug) std::cout << "[i] running: " << CommandLineText(run.argv) << '\n';
    }

    // The nodes, the averaged network and the statistics print nothing
    // without -debug: then they are read as soon as the network run has
    // ended, beside the fits, on a thread of their own that the network and
    // correlation step joins. Under -debug their lines come where they
    // belong, after the fits.
    void StartResultsBesidePreparation()
    {
        if (!netAside_.Started() || !lmi_ || req_.settings.bDebug) return;
        try {
            early_ = std::jthread([this](std::stop_token stop) {
                if (netAside_.Wait() && !stop.stop_requested()) ReadResultsBesideCorrelations();
            });
        } catch (const std::system_error&) {
            // no thread to be had: they are read beside the correlations
        }
    }

    // The network run, beside the fits with more than one thread; the
    // correlations came with the fits.
    void RunNetworkAndCorrelations()
    {
        if (aside_ && lmi_) {
            ProgressLine("vgr and correlations calculations in progress");
            if (!netAside_.Started()) netAside_.Start(NetworkRun(), scratch_, shown_);
            const bool readEarly = early_.joinable();
            if (readEarly) {
                // The fits have ended: their correlations are read while the
                // network run or its statistics go on.
                ReadCorrelationsAhead();
                early_.join();
            }
            netAside_.Join();
            if (netAside_.Succeeded() && !readEarly) ReadResultsBesideCorrelations();
            netAside_.Finish();
            std::cout << "ok" << '\n';
            return;
        }
        const ZendokRun netRun = NetworkRun();
        RunningLine(netRun);
        ProgressLine("vgr calculation in progress");
        if (netAside_.Started())
            netAside_.Finish();
        else
            RunOne(netRun, scratch_, shown_);
        std::cout << "ok" << '\n';
        if (lmi_) {
            ProgressLine("correlations calculation in progress");
            std::cout << "ok" << '\n';
        }
    }

    // Beside the fits, or after them: the nodes, the averaged network and
    // the statistics, their errors held for where they belong.
    void ReadResultsBesideCorrelations()
    {
        resultsError_ = RunHeldStep([&] { ReadNodesAndLinks(); });
        resultsDone_ = true;
        if (resultsError_) return;
        statsError_ = RunHeldStep([&] { ComputeTrjStats(); });
    }

    void InitNetwork()
    {
        const std::string& name = req_.sName;
        net_.Clear();
        net_.sName = name;
        net_.sType = "VGR";
        net_.sFileName = name + ".vgr";
        net_.sSourceFile = name + ".vgr";
        net_.sMol = name + ".pdb";
        net_.iNumOfNets = 1;
        net_.sTrj = BaseName(req_.sTrjFile);
        net_.iNumOfFrames = -999;
        net_.sLab = labFile_;
        net_.sSele = sele_;
        net_.vsNets = {name};
        net_.vsPdbs = {name + ".pdb"};
        net_.mNodeAttribs[net_.sMol];
    }

    void ReadNodesAndLinks()
    {
        ReadTrjNodes(pdb_, selected_, repAtoms_, labels_, factors_.mTable, req_.settings.bDebug, net_);
        ReadZendokAvgFile(files_.sAvgFile, req_.sName + ".avg", labels_, req_.settings.sSharedLabsForce, net_);
        RemoveFile(files_.sAvgFile);
    }

    // The residues folded into the nodes of the network, named before any
    // run.
    void WarnFoldedResidues() const
    {
        // Most structures fold nothing: their node ids are not gathered.
        if (!structure_ || structure_->NetworkWarnings({}).empty()) return;
        const std::unordered_set<std::string> nodeIds = TrjNodeIds(pdb_);
        const auto isNode = [&nodeIds](const std::string& id) { return nodeIds.count(id) > 0; };
        for (const std::string& warning : structure_->NetworkWarnings(isNode)) std::cerr << warning << '\n';
        std::cerr.flush();
    }

    void ReadNetworkResults()
    {
        if (!resultsDone_) ReadNodesAndLinks();
        RethrowHeld(resultsError_);
    }

    CorrPairsMap LoadCorrelations() const
    {
        return lmi_ ? LoadScratchCorrFile(files_.sLmiFile, true, labels_, req_.settings.fCorrFloor,
                                          req_.settings.sSharedLabsForce, req_.settings.iThreads)
                    : LoadCorrFile(req_.sCorrFile, true, labels_, req_.settings.fCorrFloor,
                                   req_.settings.sSharedLabsForce, req_.settings.iThreads);
    }

    // The correlations of the fit run read before their place, in silence,
    // their error held for it.
    void ReadCorrelationsAhead()
    {
        corrAheadError_ = RunHeldStep([&] { corrAhead_ = LoadCorrelations(); });
        corrReadAhead_ = true;
    }

    void ReadCorrelations()
    {
        if (lmi_) ProgressLine("reading correlations");
        if (corrReadAhead_) {
            RethrowHeld(corrAheadError_);
            net_.mLinkCorr = std::move(corrAhead_);
        } else {
            net_.mLinkCorr = LoadCorrelations();
        }
        KeepCorrelationsOfNodes(net_, lmi_ ? std::string("the correlation run") : req_.sCorrFile);
    }

    void ComputeTrjStats()
    {
        statsDone_ = true;
        if (!req_.bCalcTrjStats) return;
        // The statistics read "<sName>.trj": point the name at the scratch copy.
        net_.sName = scratch_ + "/" + files_.sTitle;
        try {
            net_.RunTrjStats(labFile_, req_.iTrjStatsSampling, req_.settings.iThreads);
        } catch (...) {
            net_.sName = req_.sName;
            throw;
        }
        net_.sName = req_.sName;
        StartStatsAhead();
    }

    // With more than one thread, the joint tables of a binary network are
    // made and compressed for the save from the moment they are counted,
    // beside the rest of the run; without a thread to be had, at the save.
    void StartStatsAhead()
    {
        if (req_.settings.iThreads <= 1 || req_.settings.sOutFormat != "bin") return;
        try {
            statsAhead_ =
                std::make_unique<StatPairsHeadStart>(net_.mTrjStatsPair, SaveThreads(req_.settings.iThreads));
        } catch (const std::system_error&) {
        }
    }

    const TrjCalcRequest& req_;
    const std::string readPdb_, scratch_, trjAbs_;
    const PdbReadReport* const structure_;
    PdbStructure pdb_;  // the records of readPdb_
    // Work beside the calculation (the network run, removals) only where
    // more threads are asked for and the limit of open files leaves room for
    // two programs at once; every output is the same either way.
    const bool lmi_, aside_;
    const ShownNames shown_;
    const TrjRunFiles files_;
    const std::string sele_;
    std::string labFile_;
    std::vector<std::string> selected_, repAtoms_, resNames_;
    std::map<std::string, std::string> labels_;
    HeldFactors factors_;
    RunAside netAside_;
    VGRClass net_;
    // Reads net_'s joint tables: declared after it, so that it stops first.
    std::unique_ptr<StatPairsHeadStart> statsAhead_;
    bool resultsDone_ = false, statsDone_ = false, corrReadAhead_ = false;
    std::exception_ptr resultsError_, statsError_, corrAheadError_;
    CorrPairsMap corrAhead_;
    RemovalsAside removals_;
    // Reads the results beside the preparation runs; declared last, so that
    // it is stopped and joined before anything it uses goes.
    std::jthread early_;
};

}  // namespace

int CalcTrjNetwork(const PdbInput& input, const TrjCalcRequest& request)
{
    TrjCalculation(input, request).Run();
    return 0;
}
