#include "zendok/zendok_cli.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <new>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "lifecycle/backgroundwrite.h"
#include "lifecycle/boundary.h"
#include "util/options.h"
#include "lifecycle/zendok_env.h"
#include "zendok/blas_tiles.h"
#include "zendok/elastic_network.h"
#include "zendok/lmi.h"
#include "zendok/dcd.h"
#include "zendok/fit.h"
#include "zendok/fluctuations.h"
#include "zendok/outfile.h"
#include "zendok/structure.h"
#include "zendok/vgr_run.h"
#include "zendok/workers.h"

namespace {

const std::set<std::string> kFlags = {"-conv", "-nopbc", "-avg", "--PRINT", "--FULLMATRICES", "--help", "-help", "-h",
                                      "-debug"};
const std::set<std::string> kValued = {"-head",       "-F",      "-imol",      "-itrj",        "-omol",    "-otxt",
                                       "-ia",         "--SELE",  "--TRJOUT",   "--TITLE",      "--DISTCUTOFF",
                                       "--VERBOSE",   "--IMIN",  "--TYPE",     "--LEVEL",      "--INTYPE", "--CORREL",
                                       "--ABSCORR",   "--RESCALECORR", "--THREADS", "--ENMCUTOFF", "--AVGOUT",
                                       "--AVGMOL",    "--ROUNDS",    "--REFFRAME", "--CORROUT"};

long ParseLong(const std::string& text, const std::string& what)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) Fail(what + " needs an integer, `" + text + "' given");
    return v;
}

double ParseDouble(const std::string& text, const std::string& what)
{
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') Fail(what + " needs a number, `" + text + "' given");
    return v;
}

bool ParseYesNo(const std::string& text, const std::string& what)
{
    std::string t;
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "yes" || t == "y" || t == "true" || t == "1") return true;
    if (t == "no" || t == "n" || t == "false" || t == "0") return false;
    Fail(what + " needs yes or no, `" + text + "' given");
}

std::vector<std::string> NodeIdsOf(const ZdStructure& s, const std::vector<std::size_t>& atoms)
{
    std::vector<std::string> ids;
    ids.reserve(atoms.size());
    for (std::size_t a : atoms) ids.push_back(MakeNodeId(s.Rec(a)));
    return ids;
}

std::vector<float> Gather(const std::vector<float>& xyz, const std::vector<std::size_t>& atoms)
{
    std::vector<float> out;
    out.reserve(3 * atoms.size());
    for (std::size_t a : atoms)
        for (std::size_t c = 0; c < 3; ++c) out.push_back(xyz[3 * a + c]);
    return out;
}

std::vector<std::size_t> AllAtoms(const ZdStructure& s)
{
    std::vector<std::size_t> v(s.NumAtoms());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = i;
    return v;
}

// ---- runs ---------------------------------------------------------------

int RunConv(const ZdOptions& o)
{
    ConvertPdbFile(o.Get("-imol"), o.Get("-omol"));
    return 0;
}

int RunHead(const ZdOptions& o)
{
    const std::string& path = o.Get("-head");
    std::array<double, 6> cell{};
    const DcdHeader h = ReadDcdHead(path, cell);
    std::ostringstream os;
    os << "file   : " << path << "\n";
    os << "format : " << (h.bCharmm ? "CHARMM" : "X-PLOR") << " dcd, " << (h.bSwapped ? "swapped" : "native")
       << " byte order, " << (h.b64BitMarkers ? 64 : 32) << "-bit record markers\n";
    os << "frames : " << h.iNumFrames << " (header " << h.iHeaderFrames << ")\n";
    char ts[64];
    std::snprintf(ts, sizeof ts, "%.6g", h.dDelta * kAkmaPs * (h.iSaveFreq > 0 ? h.iSaveFreq : 1));
    os << "tstep  : " << ts << " ps between frames (first step " << h.iStart << ", save frequency " << h.iSaveFreq
       << ")\n";
    os << "natoms : " << h.iNumAtoms << "\n";
    os << "ucell  : " << (h.bUnitCell ? "yes" : "no") << "\n";
    if (h.bUnitCell && h.iNumFrames > 0) {
        char cb[160];
        std::snprintf(cb, sizeof cb, "cell 1 : a %.3f b %.3f c %.3f alpha %.3f beta %.3f gamma %.3f\n", cell[0], cell[2],
                      cell[5], cell[4], cell[3], cell[1]);
        os << cb;
    }
    os << "titles : " << h.vsTitles.size() << "\n";
    for (const auto& t : h.vsTitles) os << "  " << t << "\n";
    std::cout << os.str();
    return 0;
}

// The coordinates of frame f (1-based, the value of `option`) of an open
// trajectory.
std::vector<float> NumberedFrame(long f, const std::string& option, ZdTrajectory& t)
{
    if (f < 1 || f > t.NumFrames())
        Fail(option + " " + std::to_string(f) + ": the trajectory has " + std::to_string(t.NumFrames()) + " frames");
    std::vector<float> xyz;
    std::array<double, 6> cell{};
    t.ReadFrame(static_cast<int32_t>(f - 1), xyz, cell);
    return xyz;
}

int RunFrame(const ZdOptions& o)
{
    const long f = ParseLong(o.Get("-F"), "-F");
    ZdStructure s = LoadStructure(o.Get("-imol"));
    ZdTrajectory t;
    t.Open(o.Get("-itrj"), s.NumAtoms());
    WriteStructurePdb(o.Get("-omol"), s, NumberedFrame(f, "-F", t));
    return 0;
}

// The frames of a trajectory a chunk at a time, worked on by `threads`
// threads. On one thread a chunk is one frame, read when it is asked for; on
// several, eight frames a thread, and at most about 32 MiB of coordinates (at
// least a frame a thread) in each of the two chunks held: the next is read on
// a thread of its own while the threads work on this one.
class FrameChunks {
public:
    // With `atoms`, a frame read holds the coordinates of those atoms alone
    // (as ZdTrajectory::ReadAtoms gives them).
    FrameChunks(ZdTrajectory& t, std::size_t threads, const std::vector<std::size_t>* atoms = nullptr)
        : t_(t), atoms_(atoms)
    {
        const std::size_t frameBytes = std::max<std::size_t>(1, 12 * t.NumAtoms());
        const std::size_t fit = std::max<std::size_t>(1, (std::size_t{32} << 20) / frameBytes);
        const std::size_t chunk = threads <= 1 ? 1 : std::max(threads, std::min(fit, 8 * threads));
        size_ = static_cast<int32_t>(std::min<std::size_t>(chunk, static_cast<std::size_t>(t.NumFrames())));
        for (std::size_t s = 0; s < 2; ++s) {
            xyz_[s].resize(static_cast<std::size_t>(size_));
            cells_[s].resize(xyz_[s].size());
        }
        if (threads > 1) {
            ahead_.emplace();
            ahead_->Run([this] { Read(0, 0); });
        }
    }
    int32_t Size() const { return size_; }
    // Runs `after` (the handling of the chunk before, which then no longer
    // needs its coordinates) and has the next chunk read; returns its frame
    // count (0 past the last frame). With a thread of its own, `after` runs
    // there while the team works on the chunk returned.
    int32_t Next(const std::function<void()>& after = {})
    {
        first_ += count_;
        count_ = std::min(size_, t_.NumFrames() - first_);
        if (!ahead_) {
            if (after) after();
            Read(slot_, first_);
            return count_;
        }
        ahead_->Wait();
        slot_ = 1 - slot_;
        const int32_t next = first_ + count_;
        ahead_->Run([this, after, next, slot = 1 - slot_] {
            if (after) after();
            Read(slot, next);
        });
        if (count_ == 0) ahead_->Wait();
        return count_;
    }
    int32_t First() const { return first_; }
    // Which of the two chunks held this is (0 or 1).
    std::size_t Slot() const { return slot_; }
    std::vector<float>& Xyz(std::size_t k) { return xyz_[slot_][k]; }
    std::array<double, 6>& Cell(std::size_t k) { return cells_[slot_][k]; }

private:
    // Reads the chunk from frame `first` on into the buffers of `slot`.
    void Read(std::size_t slot, int32_t first)
    {
        const int32_t count = std::min(size_, t_.NumFrames() - first);
        for (int32_t k = 0; k < count; ++k) {
            const auto at = static_cast<std::size_t>(k);
            if (atoms_)
                t_.ReadAtoms(first + k, *atoms_, xyz_[slot][at]);
            else
                t_.ReadFrame(first + k, xyz_[slot][at], cells_[slot][at]);
        }
    }

    ZdTrajectory& t_;
    const std::vector<std::size_t>* atoms_;
    int32_t size_ = 0, first_ = 0, count_ = 0;
    std::size_t slot_ = 1;
    std::array<std::vector<std::vector<float>>, 2> xyz_;
    std::array<std::vector<std::array<double, 6>>, 2> cells_;
    std::optional<BackgroundJobs> ahead_;  // last: it ends before the buffers it fills
};

// The sum of the coordinates of every frame, a frame at a time in frame
// order: the average of a trajectory is its sum over the frame count.
class CoordinateSum {
public:
    explicit CoordinateSum(std::size_t atoms) : sum_(3 * atoms, 0.0) {}
    void Add(const std::vector<float>& xyz)
    {
        for (std::size_t k = 0; k < sum_.size(); ++k) sum_[k] += xyz[k];
        ++frames_;
    }
    // Add for the atoms `atoms` (each listed once) alone, atom atoms[j]
    // at place at[j] of `picked`: the sums of the others stay 0.
    void AddAtoms(const std::vector<float>& picked, const std::vector<std::size_t>& atoms,
                  const std::vector<std::size_t>& at)
    {
        for (std::size_t j = 0; j < atoms.size(); ++j)
            for (std::size_t c = 0; c < 3; ++c) sum_[3 * atoms[j] + c] += picked[3 * at[j] + c];
        ++frames_;
    }
    std::vector<float> Average() const
    {
        std::vector<float> avg(sum_.size());
        for (std::size_t k = 0; k < sum_.size(); ++k) avg[k] = static_cast<float>(sum_[k] / frames_);
        return avg;
    }

private:
    std::vector<double> sum_;
    int32_t frames_ = 0;
};

int RunAverage(const ZdOptions& o)
{
    ThreadsOption(o, 1);  // checked, as every run checks it
    ZdStructure s = LoadStructure(o.Get("-imol"));
    ZdTrajectory t;
    t.Open(o.Get("-itrj"), s.NumAtoms());
    if (t.NumFrames() == 0) Fail("trajectory " + o.Get("-itrj") + " has no frames");
    // Summing is less work than reading: one thread reads and sums a frame
    // at a time, the frame still in cache (threads only add their hand-overs).
    CoordinateSum sum(s.NumAtoms());
    FrameChunks chunks(t, 1);
    for (int32_t n = chunks.Next(); n > 0; n = chunks.Next())
        for (int32_t f = 0; f < n; ++f) sum.Add(chunks.Xyz(static_cast<std::size_t>(f)));
    WriteStructurePdb(o.Get("-omol"), s, sum.Average());
    return 0;
}

// The fit of -ia rmsd on several rounds: the frames of a trajectory
// superposed on a reference, then their average, written as a PDB text
// and read back, the reference of the next round's fit of the frames just
// fitted; the last round's frames are written. A round does not write its
// frames: the next one moves the frames it reads by the motions of every
// round before, which gives the frames that round wrote, to the bit. A round
// before the last serves only the fit of the next, which reads its average at
// the fitted atoms alone: it moves and sums those atoms only (each atom moves
// by itself, so they are the same to the bit), the rest of that average 0.
class FitRounds {
public:
    FitRounds(const ZdOptions& o, ZdTrajectory& t, std::size_t threads, const ZdStructure& ref)
        : o_(o), t_(t), team_(threads), refXyz_(ref.vXyz)
    {
        SelectFitted(ref, ref.sPath);
    }

    // The fit on the reference of the round, and with `sum` the sum of the
    // frames fitted; with `out` the frames are written there and `table`
    // gets their RMSD rows; with `picked` it gets the coordinates of the
    // atoms `pick` of every frame fitted (as DcdReader::ReadAtoms reads them
    // from `out`); the motion of every frame is kept for the next round.
    void Round(CoordinateSum* sum, DcdWriter* out, std::string* table,
               std::vector<std::vector<float>>* picked = nullptr, const std::vector<std::size_t>* pick = nullptr)
    {
        RoundOn(false, sum, out, table, picked, pick);
    }
    // A round before the last: `sum` gets the fitted atoms of its frames.
    void FitOnlyRound(CoordinateSum& sum)
    {
        // Where every atom is fitted there is nothing to leave out.
        if (sel_.size() >= t_.NumAtoms()) {
            Round(&sum, nullptr, nullptr);
            return;
        }
        RoundOn(true, &sum, nullptr, nullptr, nullptr, nullptr);
    }
    // The next round's reference: the structure that StructurePdbText(s,
    // xyz) is, as read back from a file `path`. Of it the fit takes the
    // coordinates and the serials of the lines, which are those of s.
    void NextReference(const std::string& path, const ZdStructure& s, const std::vector<float>& xyz)
    {
        refXyz_ = WrittenCoordinates(xyz);
        // Every round after the first reads the same records: its selection
        // is the one of the round before.
        if (&s != selectedOf_ || path != selectedPath_) SelectFitted(s, path);
    }

private:
    void RoundOn(bool fittedOnly, CoordinateSum* sum, DcdWriter* out, std::string* table,
                 std::vector<std::vector<float>>* picked, const std::vector<std::size_t>* pick)
    {
        // The fitted atoms on their own, and each of them once for the sums.
        // Such a round reads the fitted atoms alone; an atom listed more
        // than once is summed from its last place (every place of it moves
        // alike).
        std::vector<float> refFitted;
        std::vector<std::size_t> fitted, summed, summedAt;
        if (fittedOnly) {
            refFitted = Gather(refXyz_, sel_);
            fitted.resize(sel_.size());
            for (std::size_t i = 0; i < fitted.size(); ++i) fitted[i] = i;
            summed = sel_;
            std::sort(summed.begin(), summed.end());
            summed.erase(std::unique(summed.begin(), summed.end()), summed.end());
            std::vector<std::size_t> lastAt(refXyz_.size() / 3, 0);
            for (std::size_t i = 0; i < sel_.size(); ++i) lastAt[sel_[i]] = i;
            for (std::size_t a : summed) summedAt.push_back(lastAt[a]);
        }
        if (picked) picked->assign(static_cast<std::size_t>(t_.NumFrames()), {});
        FrameChunks chunks(t_, team_.Size(), fittedOnly ? &sel_ : nullptr);
        std::vector<ZdRigidFit> motions(static_cast<std::size_t>(t_.NumFrames()));
        const std::size_t frameBytes = out ? out->FrameBytes() : 0;
        std::array<std::vector<unsigned char>, 2> bytes;
        for (auto& b : bytes) b.resize(frameBytes * static_cast<std::size_t>(chunks.Size()));
        std::function<void()> write;
        // Frames are fitted and encoded on the threads, written in order
        // beside the fit of the next chunk; the calling thread sums them
        // meanwhile.
        for (int32_t n = chunks.Next(); n > 0; n = chunks.Next(write)) {
            unsigned char* to = bytes[chunks.Slot()].data();
            const auto first = static_cast<std::size_t>(chunks.First());
            team_.Run(static_cast<std::size_t>(n), [&](std::size_t k) {
                std::vector<float>& xyz = chunks.Xyz(k);
                // The frame moved by the rounds before, then fitted on the
                // reference at the atoms `on`.
                const auto fitFrame = [&](std::vector<float>& coords, const std::vector<float>& ref,
                                          const std::vector<std::size_t>& on) {
                    for (const std::vector<ZdRigidFit>& before : earlier_) ApplyFit(before[first + k], coords);
                    const ZdRigidFit fit = KabschFit(ref, coords, on);
                    ApplyFit(fit, coords);
                    motions[first + k] = fit;
                };
                if (fittedOnly) {
                    fitFrame(xyz, refFitted, fitted);  // the fitted atoms alone
                    return;
                }
                fitFrame(xyz, refXyz_, sel_);
                if (out) out->EncodeFrame(xyz, chunks.Cell(k), to + k * frameBytes);
                if (picked) (*picked)[first + k] = Gather(xyz, *pick);
            });
            if (out) write = [out, to, n] { out->WriteEncoded(to, n); };
            if (table)
                for (int32_t k = 0; k < n; ++k) {
                    char line[64];
                    std::snprintf(line, sizeof line, "%d %.6f\n", chunks.First() + k + 1,
                                  motions[first + static_cast<std::size_t>(k)].rmsd);
                    *table += line;
                }
            if (sum)
                for (int32_t k = 0; k < n; ++k) {
                    const std::vector<float>& xyz = chunks.Xyz(static_cast<std::size_t>(k));
                    if (fittedOnly)
                        sum->AddAtoms(xyz, summed, summedAt);
                    else
                        sum->Add(xyz);
                }
        }
        earlier_.push_back(std::move(motions));
    }
    void SelectFitted(const ZdStructure& s, const std::string& path)
    {
        sel_ = o_.Has("--SELE") ? LoadSerialSelection(o_.Get("--SELE"), s, path) : AllAtoms(s);
        selectedOf_ = &s;
        selectedPath_ = path;
    }

    const ZdOptions& o_;
    ZdTrajectory& t_;
    WorkerTeam team_;
    std::vector<float> refXyz_;
    std::vector<std::size_t> sel_;
    const ZdStructure* selectedOf_ = nullptr;  // the records sel_ was taken from
    std::string selectedPath_;                 // and the name they were read under
    std::vector<std::vector<ZdRigidFit>> earlier_;  // the motion of every frame in each round before
};

int RunRmsd(const ZdOptions& o)
{
    const auto threads = static_cast<std::size_t>(ThreadsOption(o, 1));
    const bool average = o.Has("--AVGOUT");
    const bool corr = o.Has("--CORROUT");
    const int rounds = o.Has("--ROUNDS")
                           ? static_cast<int>(CountValue(o.Get("--ROUNDS"), "--ROUNDS needs a count from 1 to 100", 1, 100))
                           : 1;
    if (!average && o.Has("--AVGMOL")) Fail("--AVGMOL needs --AVGOUT");
    if (!average && rounds > 1) Fail("--ROUNDS needs --AVGOUT");
    if (corr && (!average || !o.Has("--SELE"))) Fail("--CORROUT needs --AVGOUT and --SELE");
    if (!corr) o.Get("--TRJOUT");  // the fitted frames are the result
    const long refFrame = o.Has("--REFFRAME") ? ParseLong(o.Get("--REFFRAME"), "--REFFRAME") : 0;
    ZdTrajectory t;
    std::optional<FitRounds> fits;
    std::optional<ZdStructure> avgMol;
    ZdStructure ref = LoadStructure(o.Get("-imol"));
    {
        // With --REFFRAME the reference is that frame of the trajectory on
        // the records of -imol, as -F writes it and a run reads it back. Its
        // lines are written again with new coordinates and its records give
        // their serials alone, so they stay as -imol reads them.
        if (o.Has("--REFFRAME")) {
            t.Open(o.Get("-itrj"), ref.NumAtoms());
            ref.vXyz = WrittenCoordinates(NumberedFrame(refFrame, "--REFFRAME", t));
        }
        // With --AVGOUT the fitted frames are summed as they are fitted: the
        // average that -avg would take of the fitted trajectory, without
        // reading it again.
        if (average) {
            avgMol.emplace(o.Has("--AVGMOL") ? LoadStructure(o.Get("--AVGMOL")) : ref);
            if (avgMol->NumAtoms() != ref.NumAtoms())
                Fail("--AVGMOL " + o.Get("--AVGMOL") + " holds " + std::to_string(avgMol->NumAtoms()) + " atoms, " +
                     o.Get("-imol") + " " + std::to_string(ref.NumAtoms()));
        }
        if (!o.Has("--REFFRAME")) t.Open(o.Get("-itrj"), ref.NumAtoms());
    }
    if (average && t.NumFrames() == 0) Fail("trajectory " + o.Get("-itrj") + " has no frames");
    fits.emplace(o, t, threads, ref);
    const std::size_t atoms = ref.NumAtoms();
    for (int r = 1; r < rounds; ++r) {
        CoordinateSum sum(atoms);
        fits->FitOnlyRound(sum);
        fits->NextReference(o.Get("--AVGOUT"), *avgMol, sum.Average());
    }
    std::optional<DcdWriter> w;
    if (o.Has("--TRJOUT"))
        w.emplace(o.Get("--TRJOUT"), t.Header(), static_cast<int32_t>(atoms),
                  "zendok: frames fitted on " + (rounds > 1 ? o.Get("--AVGOUT") : o.Get("-imol")));
    std::string table = "# frame rmsd\n";
    std::optional<CoordinateSum> sum;
    if (average) sum.emplace(atoms);
    // With --CORROUT the listed atoms of the last round's frames are kept
    // for their correlations, those of -ia CORR -imol AVG -itrj OUT.
    std::vector<std::vector<float>> picked;
    const std::vector<std::size_t> pick = corr ? LoadSerialSelection(o.Get("--SELE"), *avgMol) : std::vector<std::size_t>{};
    fits->Round(sum ? &*sum : nullptr, w ? &*w : nullptr, &table, corr ? &picked : nullptr, &pick);
    if (w) w->Close();
    if (o.Has("-otxt")) ZdWriteTextFile(o.Get("-otxt"), table);
    if (!sum) return 0;
    std::string avgText = StructurePdbText(*avgMol, sum->Average());
    ZdWriteTextFile(o.Get("--AVGOUT"), avgText);
    if (corr) {
        const ZdStructure avg = StructureOfText(o.Get("--AVGOUT"), std::move(avgText));
        WriteCorrPairs(o.Get("--CORROUT"), NodeIdsOf(avg, pick), LmiCorrelation(picked, pick.size(), threads), "LMI");
    }
    return 0;
}

int RunCorr(const ZdOptions& o)
{
    std::string type = o.GetOr("--TYPE", "LMI"), level = o.GetOr("--LEVEL", "RES");
    if (type != "LMI") Fail("-ia CORR: unknown --TYPE `" + type + "' (LMI is supported)");
    if (level != "RES") Fail("-ia CORR: unknown --LEVEL `" + level + "' (RES is supported)");
    ZdStructure s = LoadStructure(o.Get("-imol"));
    std::vector<std::size_t> sel = LoadSerialSelection(o.Get("--SELE"), s);
    ZdTrajectory t;
    t.Open(o.Get("-itrj"), s.NumAtoms());
    std::vector<std::vector<float>> frames;
    frames.reserve(static_cast<std::size_t>(t.NumFrames()));
    for (int32_t f = 0; f < t.NumFrames(); ++f) t.ReadAtoms(f, sel, frames.emplace_back());
    std::vector<double> r = LmiCorrelation(frames, sel.size(), static_cast<std::size_t>(ThreadsOption(o, static_cast<int>(FormattingThreads()))));
    WriteCorrPairs(o.Get("--TITLE"), NodeIdsOf(s, sel), r, "LMI");
    return 0;
}

// The settings of an elastic network run.
struct EnmRunSettings {
    int firstMode = 0, lastMode = 0;
    bool absCorr = false, rescale = false;
    double cutoff = 15.0;
    int threads = 1;
};

EnmRunSettings ReadEnmRunSettings(const ZdOptions& o)
{
    std::string intype = o.GetOr("--INTYPE", "kovacs");
    if (intype != "kovacs") Fail("-ia enm: unknown --INTYPE `" + intype + "' (kovacs is supported)");
    std::string range = o.GetOr("--CORREL", "1-10");
    EnmRunSettings set;
    auto dash = range.find('-');
    if (dash == std::string::npos) {
        set.firstMode = set.lastMode = static_cast<int>(ParseLong(range, "--CORREL"));
    } else {
        set.firstMode = static_cast<int>(ParseLong(range.substr(0, dash), "--CORREL"));
        set.lastMode = static_cast<int>(ParseLong(range.substr(dash + 1), "--CORREL"));
    }
    if (set.firstMode < 1 || set.lastMode < set.firstMode)
        Fail("--CORREL needs a mode range like 1-10, `" + range + "' given");
    set.absCorr = ParseYesNo(o.GetOr("--ABSCORR", "no"), "--ABSCORR");
    set.rescale = ParseYesNo(o.GetOr("--RESCALECORR", "no"), "--RESCALECORR");
    if (o.Has("--ENMCUTOFF")) set.cutoff = ParseDouble(o.Get("--ENMCUTOFF"), "--ENMCUTOFF");
    if (!(set.cutoff > 0)) Fail("--ENMCUTOFF needs a positive distance");
    set.threads = ThreadsOption(o, 1);
    return set;
}

// The coordinates the network is built on: the structure's own, or the
// first frame of the trajectory when one is given.
std::vector<float> EnmCoordinates(const ZdOptions& o, const ZdStructure& s)
{
    std::vector<float> xyz = s.vXyz;
    // A structure given as its own trajectory is its own first frame; reading it
    // again as a trajectory would fail for NMR entries whose models differ in size.
    std::error_code sameErr;
    const bool trjIsStructure =
        o.Has("-itrj") && std::filesystem::equivalent(o.Get("-itrj"), o.Get("-imol"), sameErr);
    if (o.Has("-itrj") && !trjIsStructure) {
        ZdTrajectory t;
        t.Open(o.Get("-itrj"), s.NumAtoms());
        if (t.NumFrames() < 1) Fail("trajectory " + o.Get("-itrj") + " has no frames");
        std::array<double, 6> cell{};
        t.ReadFrame(0, xyz, cell);
    }
    return xyz;
}

// The correlation as asked for: its absolute value, and off the diagonal
// divided by `scale`, the largest off-diagonal one in size (0: not rescaled).
double Shaped(double v, std::size_t i, std::size_t j, const EnmRunSettings& set, double scale)
{
    if (set.absCorr) v = std::abs(v);
    if (scale > 0 && i != j) v /= scale;
    return v;
}

double LargestOffDiagonalCorrelation(const FluctuationCovariance& cov, std::size_t threads)
{
    double largest = 0;
    EveryBlockInOrder(
        cov.Blocks(), threads,
        [&cov](std::size_t b) {
            const Eigen::MatrixXd P = cov.Columns(b, 0);
            const std::size_t s = cov.Start(b);
            double mx = 0;
            for (std::size_t i = s; i < cov.Start(b + 1); ++i)
                for (std::size_t j = 0; j < cov.Size(); ++j)
                    if (i != j)
                        mx = std::max(mx, std::abs(cov.Correlation(P(static_cast<Eigen::Index>(j),
                                                                      static_cast<Eigen::Index>(i - s)),
                                                                    i, j)));
            return mx;
        },
        [&largest](double mx) { largest = std::max(largest, mx); });
    return largest;
}

// The text of one block of rows of the three correlation files.
struct EnmRowsText {
    std::string pairs, corr, cov;
};

// The texts of written blocks, emptied and kept to be filled again: the
// buffers of the blocks under way at once serve the whole file, with no
// fresh pages for every block.
class EnmRowsTextPool {
public:
    EnmRowsText Take()
    {
        std::lock_guard<std::mutex> g(m_);
        if (free_.empty()) return {};
        EnmRowsText t = std::move(free_.back());
        free_.pop_back();
        return t;
    }
    void Give(EnmRowsText&& t)
    {
        t.pairs.clear();
        t.corr.clear();
        t.cov.clear();
        std::lock_guard<std::mutex> g(m_);
        free_.push_back(std::move(t));
    }

private:
    std::mutex m_;
    std::vector<EnmRowsText> free_;
};

// The correlation pairs file, and with --FULLMATRICES the two full N x N
// matrices (hundreds of MB for thousands of nodes) beside it, a block of rows
// at a time: row i of each file is column i of the covariance.
void WriteEnmCorrelations(const ZdOptions& o, const std::string& title, const std::vector<std::string>& ids,
                          const FluctuationCovariance& cov, const EnmRunSettings& set)
{
    const std::size_t N = ids.size();
    const bool full = o.Has("--FULLMATRICES");
    const std::size_t threads = cov.Blocks() > 1 ? FormattingThreads() : 1;
    double scale = 0;
    if (set.rescale) scale = LargestOffDiagonalCorrelation(cov, threads);
    ZdOutFile pairs(title + "-corrpairs_fr1.txt");
    std::optional<ZdOutFile> corrMat, covMat;
    if (full) {
        corrMat.emplace(title + "-corrmat_fr1.txt");
        covMat.emplace(title + "-covarmatrix_fr1.txt");
        corrMat->Write(MatrixHeader("correlation matrix", N));
        covMat->Write(MatrixHeader("covariance matrix", N));
    }
    pairs.Write(CorrPairsHeader("enm correlation"));
    EnmRowsTextPool pool;
    EveryBlockInOrder(
        cov.Blocks(), threads,
        [&](std::size_t b) {
            EnmRowsText t = pool.Take();
            const std::size_t s = cov.Start(b), r0 = full ? 0 : s;
            const Eigen::MatrixXd P = cov.Columns(b, r0);
            for (std::size_t i = s; i < cov.Start(b + 1); ++i) {
                auto c = [&](std::size_t j) {
                    return P(static_cast<Eigen::Index>(j - r0), static_cast<Eigen::Index>(i - s));
                };
                for (std::size_t j = i + 1; j < N; ++j)
                    AppendCorrPair(t.pairs, i, j, ids, Shaped(cov.Correlation(c(j), i, j), i, j, set, scale));
                if (!full) continue;
                for (std::size_t j = 0; j < N; ++j) {
                    AppendMatrixEntry(t.corr, j, Shaped(cov.Correlation(c(j), i, j), i, j, set, scale));
                    AppendMatrixEntry(t.cov, j, c(j));
                }
                t.corr += '\n';
                t.cov += '\n';
            }
            return t;
        },
        [&](EnmRowsText&& t) {
            pairs.Write(t.pairs);
            if (full) {
                corrMat->Write(t.corr);
                covMat->Write(t.cov);
            }
            pool.Give(std::move(t));
        });
    if (full) {
        corrMat->Commit();
        covMat->Commit();
    }
    pairs.Commit();
}

// The files of --PRINT: the eigenvalues, the eigenvectors as text and as a
// dcd of one frame per mode, and the selected atoms as a PDB.
void WriteEnmModes(const std::string& title, const EnmResult& res, const ZdStructure& s, const std::vector<float>& xyz,
                   const std::vector<std::size_t>& sel)
{
    const std::size_t N = sel.size();
    std::string ev = "# mode eigenvalue (modes 1.." + std::to_string(res.numTrivial) +
                     " are trivial: rigid-body and floppy motions)\n";
    std::string vec = "# eigenvectors, one mode per line, 3N components\n";
    DcdHeader like;
    like.iSaveFreq = 1;
    DcdWriter w(title + "-eigvec_fr1.dcd", like, static_cast<int32_t>(N), "zendok: elastic network modes");
    std::vector<float> frame(3 * N);
    for (Eigen::Index m = 0; m < res.eigenvalues.size(); ++m) {
        char b[64];
        std::snprintf(b, sizeof b, "%ld %.10e\n", static_cast<long>(m + 1), res.eigenvalues[m]);
        ev += b;
        for (std::size_t k = 0; k < 3 * N; ++k) {
            double c = res.eigenvectors(static_cast<Eigen::Index>(k), m);
            std::snprintf(b, sizeof b, k ? " %.8e" : "%.8e", c);
            vec += b;
            frame[k] = static_cast<float>(c);
        }
        vec += '\n';
        w.WriteFrame(frame, std::array<double, 6>{});
    }
    w.Close();
    ZdWriteTextFile(title + "-eigval_fr1.txt", ev);
    ZdWriteTextFile(title + "-eigvec_fr1.txt", vec);
    WriteStructurePdb("selection_mol.pdb", s, xyz, &sel);
}

int RunEnmRun(const ZdOptions& o)
{
    const EnmRunSettings set = ReadEnmRunSettings(o);
    ZdStructure s = LoadStructure(o.Get("-imol"));
    std::vector<std::size_t> sel = o.Has("--SELE") ? LoadSerialSelection(o.Get("--SELE"), s) : AllAtoms(s);
    const std::vector<float> xyz = EnmCoordinates(o, s);
    std::vector<float> pos = Gather(xyz, sel);
    const EnmResult res = RunEnmModes(pos, set.firstMode, set.lastMode, set.cutoff, set.threads);
    const std::string title = o.GetOr("--TITLE", "enm");
    WriteEnmCorrelations(o, title, NodeIdsOf(s, sel), FluctuationCovariance(res, sel.size(), set.firstMode, set.lastMode),
                         set);
    if (o.Has("--PRINT")) WriteEnmModes(title, res, s, xyz, sel);
    return 0;
}

// An error message as it follows "zendok: error: ": on one line, and without
// the "error: " that the messages of the code shared with tarvelix begin with.
std::string OneLine(std::string msg)
{
    constexpr std::string_view kOwnPrefix = "error: ";
    if (msg.starts_with(kOwnPrefix)) msg.erase(0, kOwnPrefix.size());
    for (char& c : msg)
        if (c == '\n') c = ' ';
    return msg;
}

}  // namespace

const std::string& ZdOptions::Get(const std::string& k) const
{
    auto it = mValues.find(k);
    if (it == mValues.end()) Fail("this run needs the option " + k);
    return it->second;
}

std::string ZdOptions::GetOr(const std::string& k, const std::string& def) const
{
    auto it = mValues.find(k);
    return it == mValues.end() ? def : it->second;
}

ZdOptions ParseZendokArgs(const std::vector<std::string>& args)
{
    ZdOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (kFlags.count(a)) {
            o.mValues[a] = "";
            continue;
        }
        bool multi = a == "--PARAM" || a == "--IGNORESELFINT";
        if (!multi && !kValued.count(a)) Fail("unknown option or run `" + a + "'");
        if (i + 1 >= args.size()) Fail("option " + a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--PARAM")
            o.vsParams.push_back(v);
        else if (a == "--IGNORESELFINT")
            o.vsIgnoreSelf.push_back(v);
        else
            o.mValues[a] = v;
    }
    return o;
}

int ThreadsOption(const ZdOptions& o, int fallback)
{
    if (!o.Has("--THREADS")) return fallback;
    // tarvelix's -tnum follows the same rule.
    const std::string message = "--THREADS needs a count from 1 to " + std::to_string(kMaxThreads);
    return static_cast<int>(CountValue(o.Get("--THREADS"), message, 1, kMaxThreads));
}

std::vector<std::size_t> LoadSerialSelection(const std::string& listFile, const ZdStructure& s)
{
    return LoadSerialSelection(listFile, s, s.sPath);
}

std::vector<std::size_t> LoadSerialSelection(const std::string& listFile, const ZdStructure& s,
                                             const std::string& structurePath)
{
    std::ifstream in(listFile);
    if (!in) Fail("unable to read file: " + listFile);
    // Serials need not be unique (separately numbered HETATM records,
    // wrapped numbering of large systems): a serial that several records
    // share stands for the first of them after the previous entry's atom,
    // since the lists follow the file order; failing that, the first one.
    std::unordered_map<std::string, std::vector<std::size_t>> bySerial;
    for (std::size_t a = 0; a < s.NumAtoms(); ++a) bySerial[PdbTextField(s.Line(a), 6, 5)].push_back(a);
    std::vector<std::size_t> sel;
    std::string line;
    while (std::getline(in, line)) {
        std::string w;
        for (char c : line)
            if (!std::isspace(static_cast<unsigned char>(c))) w += c;
        if (w.empty()) continue;
        auto it = bySerial.find(w);
        if (it == bySerial.end())
            Fail("atom serial `" + w + "' of " + listFile + " is not in " + structurePath);
        const auto& cand = it->second;
        std::size_t pick = cand.front();
        if (!sel.empty()) {
            auto after = std::upper_bound(cand.begin(), cand.end(), sel.back());
            if (after != cand.end()) pick = *after;
        }
        sel.push_back(pick);
    }
    if (sel.empty()) Fail("atom list " + listFile + " is empty");
    return sel;
}

namespace {

// The run the options name, and its status.
int RunNamedRun(const ZdOptions& o)
{
    std::vector<std::string> runs;
    if (o.Has("-conv")) runs.push_back("-conv");
    if (o.Has("-head")) runs.push_back("-head");
    if (o.Has("-F")) runs.push_back("-F");
    if (o.Has("-avg")) runs.push_back("-avg");
    if (o.Has("-ia")) runs.push_back("-ia");
    if (runs.empty()) Fail("no run given (see zendok --help)");
    if (runs.size() > 1) Fail("more than one run given: " + runs[0] + " and " + runs[1]);
    const std::string& run = runs[0];
    if (run == "-conv") return RunConv(o);
    if (run == "-head") return RunHead(o);
    if (run == "-F") return RunFrame(o);
    if (run == "-avg") return RunAverage(o);
    const std::string& ia = o.Get("-ia");
    if (ia == "rmsd") return RunRmsd(o);
    if (ia == "CORR") return RunCorr(o);
    if (ia == "enm") return RunEnmRun(o);
    if (ia == "VGR") return RunVgr(o);
    Fail("unknown run -ia " + ia);
}

// Prints a caught error as "zendok: error: " and its text on one line (an
// allocation failure as "out of memory") and returns the status to end with:
// a FatalError's own, 1 for any other exception.
int ReportZendokError(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        std::cerr << "zendok: error: " << kOutOfMemory << '\n';
        return 1;
    }
    std::cerr << "zendok: error: " << OneLine(error.what()) << '\n';
    const auto* fatal = dynamic_cast<const FatalError*>(&error);
    return fatal != nullptr ? fatal->Status() : 1;
}

// One command line, its errors thrown.
int RunCommandLine(const std::vector<std::string>& args)
{
    ZdOptions o = ParseZendokArgs(args);
    if (o.Has("--help") || o.Has("-help") || o.Has("-h")) {
        std::cout << ZendokHelpText();
        return 0;
    }
    const int status = RunNamedRun(o);
    if (o.Has("-debug")) std::cerr << "zendok: debug: " << BlasTilesReport() << '\n';
    return status;
}

}  // namespace

int ZendokMain(const std::vector<std::string>& args)
{
    return RunProgram([&args] { return RunCommandLine(args); }, ReportZendokError);
}
