// A run killed outright at any step of its journal: every rename, link,
// unlink, file creation and sync of a run is a point where a preload
// library (tests/shim) stops it dead. After each kill the next run that
// writes into the directory leaves the set of outputs whole, either the
// earlier one or the new one, and no hidden file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"
#include "support/files.h"
#include "support/made_once.h"
#include "support/run_env.h"

namespace fs = std::filesystem;

namespace {

// The calls of a kind a row kills at: every one, or, where the suite runs a
// row again under another profile (TV_TEST_KILL_STRIDE), every few of them,
// the first and the last always among them.
std::vector<long> KillPoints(long n)
{
    const char* stride = std::getenv("TV_TEST_KILL_STRIDE");
    const long step = stride != nullptr ? std::max(1L, std::atol(stride)) : 1;
    std::vector<long> points;
    for (long at = 1; at <= n; at += step) points.push_back(at);
    if (n > 0 && points.back() != n) points.push_back(n);
    return points;
}


using Files = tvtest::DirFiles;

Files FilesIn(const std::string& dir) { return tvtest::FilesWithBytes(dir); }

// The "<call> <count>" lines of a file (the kill shim's TV_KILL_COUNT), by call.
std::map<std::string, long> ReadCounts(const std::string& file)
{
    std::map<std::string, long> counts;
    std::istringstream in(tvtest::ReadAll(file));
    std::string call;
    long n = 0;
    while (in >> call >> n) counts[call] = n;
    return counts;
}

using tvtest::RunEnv;

// What a row runs: its words, the picture it cannot draw (no drawing
// program is to be found), and an output it writes only where there is
// none ("" for none).
struct KillCommand {
    std::vector<std::string> words;
    std::string picture;
    std::string writtenOnce;
};

// The shells around one node: its picture's earlier file is removed in the
// run and its table is put over the earlier one, the journal's steps of any
// set (a claim, a kept copy and a record for each name, a temporary file
// made and one dropped, an exchange of names, a removal, the commit).
const KillCommand kShells{{"-shell2d", "net.vgr", "-root", "A:A:K1"}, "pdz3_shell2d.png", ""};
// A whole -psg set: the picture comes after the tables.
const KillCommand kPsg{{"-psg", "net.vgr"}, "pdz3_corrpairs_dist.png", "pdz3.pdb"};

struct KillFixture {
    tvtest::TempDir work;
    Files inputs, earlier, made;  // the inputs, the earlier outputs, a whole run's outputs

    // The directory as a run finds it: the inputs and an earlier run's
    // outputs (every name of a run, and its picture).
    void Reset() const
    {
        for (const auto& e : fs::directory_iterator(work.path())) fs::remove_all(e.path());
        for (const auto& [name, bytes] : inputs) tvtest::WriteAll(work.file(name), bytes);
        for (const auto& [name, bytes] : earlier) tvtest::WriteAll(work.file(name), bytes);
        // The earlier outputs are older than any mtime the run gives.
        for (const auto& [name, bytes] : earlier) {
            const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            utimensat(AT_FDCWD, work.file(name).c_str(), old, 0);
        }
    }
    KillCommand command;

    // The run of a row, with no drawing program to be found.
    const std::vector<std::string>& Words() const { return command.words; }
    tvtest::RunResult Write(const std::vector<std::pair<std::string, std::string>>& vars) const
    {
        auto all = vars;
        all.emplace_back("PATH", "/nonexistent");
        RunEnv env(all);
        return tvtest::Tarvelix(Words(), work.str());
    }
    // The argument vector of that run for tvtest::Start.
    std::vector<std::string> Argv() const
    {
        std::vector<std::string> argv{tvtest::ProgramToRun(TV_TARVELIX_BIN)};
        for (const std::string& w : Words()) argv.push_back(w);
        return argv;
    }
    // The step that puts the run's last output over its earlier file.
    std::string LastPublication() const;
    // A run that writes another file into the directory: it undoes what a
    // killed run left.
    tvtest::RunResult NextRun() const { return tvtest::Tarvelix({"-genlabs", "defs"}, work.str()); }

    // The outputs of a whole run and the calls it makes are found once per
    // run of the suite for the command (under the profile of this run of
    // the test program); the directory then holds the inputs and those outputs.
    explicit KillFixture(KillCommand what = kShells) : command(std::move(what))
    {
        inputs["net.vgr"] = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netcmd/net.vgr");
        inputs["p.pdb"] = "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA\n";
        inputs["defs"] = "p.pdb A:PROA:M1 A:PROA:M1 Met 1\n";
        const char* profile = std::getenv("TV_TEST_PROFILE");
        std::string name = std::string("journal_kills_") + (profile != nullptr ? profile : "none");
        for (const std::string& w : Words()) name += "_" + w;
        const std::string found = tvtest::MadeOnce(name, [this](const std::string& dir) {
            Reset();
            const auto r = Write({});
            EXPECT_EQ(r.status, 0) << r.err;
            if (r.status != 0) return false;
            fs::create_directory(dir + "/made");
            for (const auto& [file, bytes] : FilesIn(work.str()))
                if (inputs.count(file) == 0) tvtest::WriteAll(dir + "/made/" + file, bytes);
            std::string lines;
            for (const auto& [call, n] : CountNow(FilesIn(dir + "/made"))) lines += call + " " + std::to_string(n) + "\n";
            tvtest::WriteAll(dir + "/counts", lines);
            return !::testing::Test::HasFailure();
        });
        EXPECT_FALSE(found.empty()) << "a whole run of the command failed";
        if (found.empty()) return;
        made = FilesIn(found + "/made");
        SetEarlier(made);
        counts = ReadCounts(found + "/counts");
        for (const auto& e : fs::directory_iterator(work.path())) fs::remove_all(e.path());
        for (const auto& [file, bytes] : inputs) tvtest::WriteAll(work.file(file), bytes);
        for (const auto& [file, bytes] : made) tvtest::WriteAll(work.file(file), bytes);
    }
    // How many calls of each kind a whole run makes.
    std::map<std::string, long> counts;

private:
    std::map<std::string, long> CountNow(const Files& outputs);
    // The earlier set over a run's outputs: other bytes under each name
    // (but the one written only where there is none), and the picture's.
    void SetEarlier(const Files& outputs)
    {
        earlier.clear();
        for (const auto& [file, bytes] : outputs) earlier[file] = file == command.writtenOnce ? bytes : "earlier " + file + "\n";
        earlier[command.picture] = "earlier picture\n";
    }

public:

    // What is wrong with the directory after a killed run and the next one:
    // "" when it holds the inputs, p.lab and one whole set.
    std::string Fault() const
    {
        Files now = FilesIn(work.str());
        for (const auto& [name, bytes] : now)
            if (!name.empty() && name[0] == '.') return "a hidden file is left: " + name;
        if (now.erase("p.lab") == 0) return "the next run wrote nothing";
        for (const auto& [name, bytes] : inputs) now.erase(name);
        if (now == earlier) return "";
        if (now == made) return "";
        std::string why = "a mixed set:";
        for (const auto& [name, bytes] : now)
            why += " " + name + (earlier.count(name) && earlier.at(name) == bytes ? "(earlier)" : "(new)");
        return why;
    }
};

bool IsSync(const std::string& call) { return call == "fsync" || call == "fdatasync" || call == "syncfs"; }

// The step that puts an output over the earlier file of its name: an
// exchange of the two names (renameat2), where a run finds an earlier set.
const std::string kPublishOver = "renameat2";

std::string KillFixture::LastPublication() const
{
    return kPublishOver + ":" + std::to_string(made.size() - made.count(command.writtenOnce));
}

// How many calls of each kind a whole run makes (its outputs given, so
// that the earlier set can be put in place): the syncs with syncs on, every
// other call with them off (the runs that stop at those need no wait for the
// disk; the journal takes the same steps).
std::map<std::string, long> KillFixture::CountNow(const Files& outputs)
{
    SetEarlier(outputs);
    std::map<std::string, long> found;
    for (const char* syncs : {"1", "0"}) {
        tvtest::TempDir io;
        Reset();
        const auto r = Write({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_COUNT", io.file("counts")},
                              {"TARVELIX_TEST_FSYNC", syncs}});
        EXPECT_EQ(r.status, 0) << r.err;
        for (const auto& [call, n] : ReadCounts(io.file("counts")))
            if (IsSync(call) == (syncs[0] == '1')) found[call] = n;
    }
    earlier.clear();
    return found;
}

// The steps of the run are shared out among kEveryStepShards tests, the
// n-th step (in the order of the calls' names, then of their numbers) to
// shard n % kEveryStepShards, so that CTest runs them side by side; each
// shard meets kills before the commit and after it. The few steps of a row
// under a profile (TV_TEST_KILL_STRIDE) are all the first shard's.
constexpr int kEveryStepShards = 4;

int EveryStepShards() { return std::getenv("TV_TEST_KILL_STRIDE") != nullptr ? 1 : kEveryStepShards; }

class JournalKillsShard : public ::testing::TestWithParam<int> {};

TEST_P(JournalKillsShard, EveryStepOfARunLeavesAWholeSet)
{
    KillFixture f;
    ASSERT_FALSE(f.made.empty());
    const auto& counts = f.counts;
    // The journal's own steps are all there: a kept copy, a publication (a
    // rename, or an exchange of names over the earlier file) and a file
    // creation per output, the kept copy of the removed picture, and the
    // syncs.
    const long outputs = static_cast<long>(f.made.size());
    ASSERT_EQ(f.command.writtenOnce, "");
    EXPECT_GE(counts.at("renameat") + counts.at(kPublishOver), outputs);
    EXPECT_GE(counts.at("linkat"), outputs + 1);
    EXPECT_GE(counts.at("open_create"), outputs);
    EXPECT_GT(counts.at("fsync") + counts.at("fdatasync") + counts.at("syncfs"), 0);
    int killed = 0, earlierSets = 0, step = 0;
    for (const auto& [call, n] : counts) {
        for (const long at : KillPoints(n)) {
            if (step++ % EveryStepShards() != GetParam()) continue;
            SCOPED_TRACE(call + ":" + std::to_string(at));
            f.Reset();
            const auto r = f.Write({{"LD_PRELOAD", TV_KILL_SHIM},
                                    {"TV_KILL_AT", call + ":" + std::to_string(at)},
                                    {"TARVELIX_TEST_FSYNC", IsSync(call) ? "1" : "0"}});
            ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
            ++killed;
            const auto next = f.NextRun();
            ASSERT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(f.Fault(), "") << next.err;
            Files now = FilesIn(f.work.str());
            if (now.count(f.command.picture) > 0) ++earlierSets;
        }
    }
    // Both ends are met: kills before the commit and after it.
    EXPECT_GT(earlierSets, 0);
    EXPECT_LT(earlierSets, killed);
}

INSTANTIATE_TEST_SUITE_P(JournalKills, JournalKillsShard, ::testing::Range(0, kEveryStepShards));

// Whether the directory holds exactly the inputs and the earlier outputs.
std::string EarlierSetFault(const KillFixture& f)
{
    Files want = f.inputs;
    for (const auto& [name, bytes] : f.earlier) want[name] = bytes;
    const Files now = FilesIn(f.work.str());
    if (now == want) return "";
    std::string why = "not the earlier set:";
    for (const auto& [name, bytes] : now)
        if (want.count(name) == 0 || want.at(name) != bytes) why += " " + name;
    return why;
}

// A sync that fails at the commit (lost write-back, a full or over-quota
// file system) fails the run with its cause, and the earlier files stay;
// so does one that fails before the first file is replaced.
TEST(JournalKills, AFailedSyncFailsTheRunAndKeepsTheEarlierFiles)
{
    KillFixture f;
    const auto& counts = f.counts;
    int failed = 0;
    for (const auto& [call, n] : counts) {
        if (!IsSync(call)) continue;
        for (const long at : KillPoints(n)) {
            for (const int err : {EIO, ENOSPC}) {
                SCOPED_TRACE(call + ":" + std::to_string(at) + " " + std::strerror(err));
                f.Reset();
                const auto r = f.Write({{"LD_PRELOAD", TV_KILL_SHIM},
                                        {"TV_FAIL_AT", call + ":" + std::to_string(at) + ":" + std::to_string(err)},
                                        {"TARVELIX_TEST_FSYNC", "1"}});
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_NE(r.err.find(std::strerror(err)), std::string::npos) << r.err;
                EXPECT_EQ(EarlierSetFault(f), "") << r.err;
                ++failed;
            }
        }
    }
    EXPECT_GE(failed, 6);
}

// A run writing two directories (its network in the working directory, the
// ligand list beside the structure; correlations from a file, so that no
// elastic network is computed) has one commit point: killed at any of
// its syncs or at any removal (the kept copies drop after the committed
// record), a failed sync, or a kill of the next run while it undoes the
// first: the next runs in both directories leave both files earlier or both
// new, and nothing hidden.
TEST(JournalKills, ARunWritingTwoDirectoriesCommitsOnce)
{
    tvtest::TempDir root;
    const std::string work = root.file("w"), in = root.file("in");
    fs::create_directory(work);
    fs::create_directory(in);
    const std::string net = work + "/5a7u.vgr", ligands = in + "/5a7u.pdb.lig_info";
    const std::string pdb = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/5a7u.pdb");
    const std::string labInput = "ATOM      1  CA  MET A   1       1.000   2.000   3.000  1.00  0.00      PROA\n";
    auto reset = [&](const std::pair<std::string, std::string>& earlier) {
        for (const std::string& dir : {work, in})
            for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        tvtest::WriteAll(in + "/5a7u.pdb", pdb);
        for (const std::string& dir : {work, in}) {
            tvtest::WriteAll(dir + "/p.pdb", labInput);
            tvtest::WriteAll(dir + "/defs", "p.pdb A:PROA:M1 A:PROA:M1 Met 1\n");
        }
        if (!earlier.first.empty()) tvtest::WriteAll(net, earlier.first);
        if (!earlier.second.empty()) tvtest::WriteAll(ligands, earlier.second);
    };
    auto calc = [&](const std::vector<std::pair<std::string, std::string>>& vars) {
        RunEnv env(vars);
        return tvtest::Run({TV_TARVELIX_BIN, "-zendok", tvtest::WorkerProgram(TV_ZENDOK_BIN), "-calc", "-pdb",
                            "../in/5a7u.pdb", "-corrfile", "/dev/null"},
                           work);
    };
    const std::pair<std::string, std::string> earlier{"earlier network\n", "earlier ligands\n"};
    // A whole run, its calls counted: what it made, and its steps.
    std::map<std::string, long> counts;
    {
        tvtest::TempDir io;
        reset(earlier);
        const auto r = calc({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_COUNT", io.file("counts")},
                             {"TARVELIX_TEST_FSYNC", "1"}});
        ASSERT_EQ(r.status, 0) << r.err;
        // The last lines are tarvelix's own (it ends after zendok).
        std::istringstream lines(tvtest::ReadAll(io.file("counts")));
        std::string call;
        long n = 0;
        while (lines >> call >> n) counts[call] = n;
    }
    const std::pair<std::string, std::string> made{tvtest::ReadAll(net), tvtest::ReadAll(ligands)};
    ASSERT_NE(made.first, earlier.first);
    ASSERT_NE(made.second, earlier.second);
    // The next run in each directory, then what is wrong: "" for a whole set.
    auto fault = [&](const std::string& said) {
        std::string why, notes;
        for (const std::string& dir : {work, in}) {
            const auto next = tvtest::Tarvelix({"-genlabs", "defs"}, dir);
            if (next.status != 0) why += "next run failed in " + dir + ": " + next.err;
            notes += next.err;
            for (const auto& [name, bytes] : FilesIn(dir))
                if (name[0] == '.') why += " hidden " + dir + "/" + name;
        }
        // A network carries the time it was made: any other than the
        // earlier one is new, when it is whole.
        const std::string nowNet = fs::exists(net) ? tvtest::ReadAll(net) : "";
        const std::string nowLigands = fs::exists(ligands) ? tvtest::ReadAll(ligands) : "";
        const bool bNewNet = nowNet != earlier.first, bNewLigands = nowLigands != earlier.second;
        if (bNewNet && nowNet.compare(0, 4, made.first, 0, 4) != 0) why += " the network is neither the earlier nor a new one";
        if (bNewLigands && nowLigands != made.second) why += " the ligand list is neither the earlier nor the new one";
        if (bNewNet != bNewLigands)
            why += std::string(" a mixed set: network ") + (bNewNet ? "new" : "earlier") + ", ligands " +
                   (bNewLigands ? "new" : "earlier");
        return why.empty() ? why : why + "\n" + said + notes;
    };
    int newSets = 0, earlierSets = 0;
    for (const auto& [call, n] : counts) {
        if (!IsSync(call) && call != "unlinkat") continue;
        for (const long at : KillPoints(n)) {
            SCOPED_TRACE("killed at " + call + ":" + std::to_string(at));
            reset(earlier);
            const auto r = calc({{"LD_PRELOAD", TV_KILL_SHIM},
                                 {"TV_KILL_AT", call + ":" + std::to_string(at)},
                                 {"TARVELIX_TEST_FSYNC", IsSync(call) ? "1" : "0"}});
            EXPECT_EQ(fault(r.err), "");
            // The counting run's last line may be zendok's, which can end
            // after tarvelix with more removals than this run made: a point
            // past the run's own calls kills nothing, and it has committed.
            if (r.status == 0 && call == "unlinkat" && at == KillPoints(n).back()) continue;
            EXPECT_NE(r.status, 0);
            (tvtest::ReadAll(net) != earlier.first ? newSets : earlierSets) += 1;
        }
        if (!IsSync(call)) continue;
        for (const long at : KillPoints(n)) {
            SCOPED_TRACE("failed at " + call + ":" + std::to_string(at));
            reset(earlier);
            const auto r = calc({{"LD_PRELOAD", TV_KILL_SHIM},
                                 {"TV_FAIL_AT", call + ":" + std::to_string(at) + ":" + std::to_string(EIO)},
                                 {"TARVELIX_TEST_FSYNC", "1"}});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(std::strerror(EIO)), std::string::npos) << r.err;
            EXPECT_EQ(fault(r.err), "");
            EXPECT_EQ(tvtest::ReadAll(net), earlier.first);
        }
    }
    // Both ends are met: kills before the committed record and after it.
    EXPECT_GT(newSets, 0);
    EXPECT_GT(earlierSets, 0);
}

// The next run, killed while it undoes a killed run, leaves what it has not
// put back for the run after it: each step of the undoing is a point where
// it may end.
TEST(JournalKills, AKillDuringRecoveryLeavesAWholeSetToTheNextRun)
{
    KillFixture f;
    const auto killFirst = [&] {
        f.Reset();
        // Killed before the last of its outputs is in place.
        const auto r = f.Write({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_AT", f.LastPublication()},
                                {"TARVELIX_TEST_FSYNC", "0"}});
        return r.status;
    };
    ASSERT_EQ(killFirst(), 128 + SIGKILL);
    long puts = 0;
    {
        tvtest::TempDir io;
        RunEnv env({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_COUNT", io.file("counts")}});
        const auto next = f.NextRun();
        ASSERT_EQ(next.status, 0) << next.err;
        std::istringstream lines(tvtest::ReadAll(io.file("counts")));
        std::string call;
        long n = 0;
        while (lines >> call >> n)
            if (call == "renameat" || call == "unlinkat") puts += n;
    }
    ASSERT_GT(puts, 2);
    for (const char* call : {"renameat", "unlinkat"}) {
        for (long at = 1; at <= puts; at += 3) {
            SCOPED_TRACE(std::string(call) + ":" + std::to_string(at));
            ASSERT_EQ(killFirst(), 128 + SIGKILL);
            tvtest::RunResult recovering;
            {
                RunEnv env({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_AT", call + (":" + std::to_string(at))}});
                recovering = f.NextRun();
            }
            if (recovering.status == 0) continue;  // fewer steps of that call
            EXPECT_EQ(recovering.status, 128 + SIGKILL);
            fs::remove(f.work.file("p.lab"));
            const auto last = f.NextRun();
            EXPECT_EQ(last.status, 0) << last.err;
            EXPECT_EQ(f.Fault(), "") << recovering.err << last.err;
        }
    }
}

// The state letter of a process (R, S, T for stopped, Z...), 0 when gone.
char StateOf(pid_t pid)
{
    const std::string stat = tvtest::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    return close == std::string::npos ? 0 : stat[close + 2];
}

// Waits until `done` holds; false when it does not within a bound that
// only catches a hang.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return false;
}

// Two runs over one set in one directory: the first is stopped before its
// last publication (live, halfway), the second, started over it, waits for
// it; then each ends as the row says. The directory ends up with one whole
// set, and after the next run nothing is hidden. A whole -psg set: the
// second run waits at its first table, with its work ahead of it, so that a
// signal sent while it waits comes long before its commit.
TEST(JournalKills, TwoRunsOverOneSetLeaveAWholeSet)
{
    KillFixture f(kPsg);
    enum class Ends { Killed, Fails, Continues };
    const struct Row {
        const char* what;
        Ends first;
        bool bSecondKilledWaiting;  // else it goes on once the first has ended
        bool bNew;                  // the new set is left (else the earlier one)
        int secondSignal = SIGKILL;  // what ends the second, where it is ended
    } rows[] = {
        {"one stopped and one killed", Ends::Killed, true, false},
        {"one stopped and one ended by SIGTERM while it waits", Ends::Killed, true, false, SIGTERM},
        {"both killed", Ends::Killed, false, false},
        {"one killed over a live one that then fails", Ends::Fails, true, false},
        {"one waits for a live one that then fails", Ends::Fails, false, true},
        {"one waits for a live one that then commits", Ends::Continues, false, true},
    };
    const std::string last = f.LastPublication();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        f.Reset();
        tvtest::TempDir io;
        auto start = [&](const std::string& name, std::vector<std::pair<std::string, std::string>> vars) {
            vars.emplace_back("PATH", "/nonexistent");
            vars.emplace_back("TARVELIX_TEST_FSYNC", "0");
            RunEnv env(vars);
            return tvtest::Start(f.Argv(), f.work.str(), io.file(name + ".out"), io.file(name + ".err"));
        };
        std::vector<std::pair<std::string, std::string>> firstVars{{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_STOP_AT", last}};
        if (row.first == Ends::Fails) firstVars.emplace_back("TV_FAIL_AT", last);
        const pid_t first = start("first", firstVars);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(WaitUntil([&] { return StateOf(first) == 'T'; }));
        const pid_t second = start("second", {});
        ASSERT_GT(second, 0);
        ASSERT_TRUE(WaitUntil([&] { return tvtest::ReadAll(io.file("second.err")).find("note: waiting") != std::string::npos; }));
        if (row.bSecondKilledWaiting) kill(second, row.secondSignal);
        kill(first, row.first == Ends::Killed ? SIGKILL : SIGCONT);
        if (row.first == Ends::Killed && !row.bSecondKilledWaiting) kill(second, SIGKILL);
        const int firstStatus = tvtest::WaitFor(first), secondStatus = tvtest::WaitFor(second);
        const std::string said = tvtest::ReadAll(io.file("first.err")) + tvtest::ReadAll(io.file("second.err"));
        EXPECT_EQ(firstStatus, row.first == Ends::Killed ? 128 + SIGKILL : row.first == Ends::Fails ? 1 : 0) << said;
        if (row.bSecondKilledWaiting || row.first == Ends::Killed) {
            EXPECT_EQ(secondStatus, 128 + row.secondSignal) << said;
        } else {
            EXPECT_EQ(secondStatus, 0) << said;
        }
        const auto next = f.NextRun();
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(f.Fault(), "") << said << next.err;
        if (row.first != Ends::Killed || row.bSecondKilledWaiting) {
            EXPECT_EQ(FilesIn(f.work.str()).count(f.command.picture) == 0, row.bNew) << said << next.err;
        }
    }
}

// A run stopped at any step (a suspended batch job) holds only its own
// names: a run over another name in the same directory goes on at once
// beside it, and so does one beside a run that waits for the stopped one.
// Once the stopped run is killed, the next run leaves a whole set.
TEST(JournalKills, AStoppedRunMakesOnlyTheRunsOverItsNamesWait)
{
    KillFixture f;
    const auto& counts = f.counts;
    for (const auto& [call, n] : counts) {
        if (n == 0) continue;
        for (const long at : std::set<long>{1, n}) {
            const std::string stop = call + ":" + std::to_string(at);
            SCOPED_TRACE(stop);
            f.Reset();
            tvtest::TempDir io;
            auto start = [&](const std::string& name, const std::vector<std::string>& args,
                             std::vector<std::pair<std::string, std::string>> vars) {
                vars.emplace_back("PATH", "/nonexistent");
                vars.emplace_back("TARVELIX_TEST_FSYNC", IsSync(call) ? "1" : "0");
                RunEnv env(vars);
                std::vector<std::string> argv{tvtest::ProgramToRun(TV_TARVELIX_BIN)};
                argv.insert(argv.end(), args.begin(), args.end());
                return tvtest::Start(argv, f.work.str(), io.file(name + ".out"), io.file(name + ".err"));
            };
            const pid_t stopped = start("stopped", f.Words(), {{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_STOP_AT", stop}});
            ASSERT_GT(stopped, 0);
            ASSERT_TRUE(WaitUntil([&] { return StateOf(stopped) == 'T'; }));
            // One over the stopped run's names waits only where the stopped
            // run has claimed a name it writes.
            const pid_t waiting = start("waiting", f.Words(), {});
            ASSERT_GT(waiting, 0);
            const pid_t beside = start("beside", {"-genlabs", "defs"}, {});
            ASSERT_GT(beside, 0);
            int st = 0;
            const bool bEnded = WaitUntil([&] { return waitpid(beside, &st, WNOHANG) == beside; });
            if (!bEnded) {
                kill(beside, SIGKILL);
                waitpid(beside, nullptr, 0);
            }
            EXPECT_TRUE(bEnded && WIFEXITED(st) && WEXITSTATUS(st) == 0) << tvtest::ReadAll(io.file("beside.err"));
            EXPECT_TRUE(fs::exists(f.work.file("p.lab")));
            kill(stopped, SIGKILL);
            EXPECT_EQ(tvtest::WaitFor(stopped), 128 + SIGKILL);
            EXPECT_EQ(tvtest::WaitFor(waiting), 0) << tvtest::ReadAll(io.file("waiting.err"));
            const auto next = f.NextRun();
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(f.Fault(), "") << next.err;
        }
    }
}

// A signal while the run syncs: before its committed record the run rolls
// back and ends by the signal; once the record is written the commit
// completes and the run succeeds. Its status and the directory agree
// either way.
TEST(JournalKills, ASignalDuringTheCommitLeavesStatusAndDiskAgreeing)
{
    KillFixture f;
    const auto& counts = f.counts;
    int committed = 0, undone = 0;
    for (const auto& [call, n] : counts) {
        // The syncs, and the last removal: the commit point's journal, the
        // run's last step, when the run has all but ended.
        if (!IsSync(call) && call != "unlinkat") continue;
        for (long at = IsSync(call) ? 1 : n; at <= n; ++at) {
            SCOPED_TRACE(call + ":" + std::to_string(at));
            f.Reset();
            tvtest::TempDir io;
            pid_t pid = -1;
            {
                RunEnv env({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_STOP_AT", call + ":" + std::to_string(at)},
                            {"TARVELIX_TEST_FSYNC", "1"}, {"PATH", "/nonexistent"}});
                pid = tvtest::Start(f.Argv(), f.work.str(), io.file("out"), io.file("err"));
            }
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(WaitUntil([&] { return StateOf(pid) == 'T'; }));
            kill(pid, SIGTERM);
            kill(pid, SIGCONT);
            const int status = tvtest::WaitFor(pid);
            const std::string err = tvtest::ReadAll(io.file("err"));
            const bool bNew = FilesIn(f.work.str()).count(f.command.picture) == 0;
            // The signal came before the run ended, whichever thread runs
            // first once it goes on: it is always seen.
            if (status == 0) {
                ++committed;
                EXPECT_TRUE(bNew) << err;
                EXPECT_NE(err.find("note: the run had committed its outputs when signal 15 came\n"), std::string::npos)
                    << err;
            } else {
                ++undone;
                EXPECT_EQ(status, 128 + SIGTERM) << err;
                EXPECT_EQ(EarlierSetFault(f), "") << err;
            }
            // Stopped at the sync of the committed record, or later: it is written.
            if (call == "fdatasync" || call == "unlinkat") {
                EXPECT_EQ(status, 0) << err;
            }
            const auto next = f.NextRun();
            EXPECT_EQ(f.Fault(), "") << err << next.err;
        }
    }
    EXPECT_GT(committed, 0);
    EXPECT_GT(undone, 0);
}

// Two runs of one structure at once under two names both write its ligand
// list: the later waits for the earlier, and both succeed.
TEST(JournalKills, TwoCalcRunsOfOneStructureBothSucceed)
{
    tvtest::TempDir work, io;
    tvtest::WriteAll(work.file("5a7u.pdb"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/5a7u.pdb"));
    std::vector<pid_t> runs;
    {
        RunEnv env({{"TARVELIX_TEST_FSYNC", "0"}, {"PATH", "/nonexistent"}});
        for (const char* name : {"A", "B"})
            runs.push_back(tvtest::Start({tvtest::ProgramToRun(TV_TARVELIX_BIN), "-zendok",
                                          tvtest::WorkerProgram(TV_ZENDOK_BIN), "-calc", "-pdb", "5a7u.pdb", "-name",
                                          name},
                                         work.str(), io.file(std::string(name) + ".out"),
                                         io.file(std::string(name) + ".err")));
    }
    for (const pid_t pid : runs) {
        ASSERT_GT(pid, 0);
        EXPECT_EQ(tvtest::WaitFor(pid), 0) << tvtest::ReadAll(io.file("A.err")) << tvtest::ReadAll(io.file("B.err"));
    }
    const Files files = FilesIn(work.str());
    for (const char* name : {"A.vgr", "B.vgr", "5a7u.pdb.lig_info"}) EXPECT_EQ(files.count(name), 1u) << name;
    for (const auto& [name, bytes] : files) EXPECT_NE(name[0], '.') << name;
}

// On a file system without locks (flock fails) a killed run is undone by
// the next, as anywhere: nothing of the journal or the claims rests on a lock.
TEST(JournalKills, AKilledRunIsUndoneOnAFileSystemWithoutLocks)
{
    KillFixture f;
    const std::string noLocks = std::to_string(ENOLCK);
    const auto r = f.Write({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_AT", f.LastPublication()}, {"TV_FAIL_FLOCK", noLocks}});
    ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
    tvtest::RunResult next;
    {
        RunEnv env({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_FAIL_FLOCK", noLocks}});
        next = f.NextRun();
    }
    EXPECT_EQ(next.status, 0);
    EXPECT_NE(next.err.find("note: undid an unfinished run"), std::string::npos) << next.err;
    EXPECT_EQ(f.Fault(), "") << next.err;
}

}  // namespace
