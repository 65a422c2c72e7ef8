#include "calc/zendok_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <filesystem>
#include <iostream>

#include "util/error.h"
#include "util/globalenv.h"
#include "util/strings.h"
#include "lifecycle/zendok_env.h"

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string Trimmed(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The first line that speaks of an error, else the first line with any text.
std::string FirstErrorLine(const std::string& err)
{
    std::string firstText;
    std::size_t pos = 0;
    while (pos < err.size()) {
        std::size_t end = err.find('\n', pos);
        if (end == std::string::npos) end = err.size();
        std::string line = Trimmed(err.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("error") != std::string::npos) return line;
        if (firstText.empty()) firstText = line;
    }
    return firstText;
}

}  // namespace

std::string FindZendokProgram()
{
    const std::string name = vgrenv.sZendokPath.empty() ? std::string("zendok") : vgrenv.sZendokPath;
    if (name.find('/') != std::string::npos) return name;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::string beside = (self.parent_path() / name).string();
        if (IsExecutableFile(beside)) return beside;
    }
    return name;  // looked up on PATH when started
}

std::string ZendokThreadCount(int threads) { return std::to_string(std::max(1, threads)); }

namespace {

// One run with standard error collected (paths of `shown` replaced by their
// names) and standard output collected when `captureOut`.
ZendokOutcome RunCollected(const CommandLine& argv, const std::string& workDir, bool captureOut,
                           const ShownNames& shown, std::string& err)
{
    ProcessSpec spec;
    spec.argv = argv;
    spec.sWorkDir = workDir;
    spec.bCaptureOut = captureOut;
    spec.bCaptureErr = true;
    spec.vEnv = ZendokLibraryEnv();
    spec.vEnv.push_back(ZendokLifelineEnv());
    spec.bLifeline = true;
    std::cout.flush();
    ProcessResult r = RunProcess(spec);
    for (const auto& [path, name] : shown)
        if (!path.empty()) r.sErr = ReplaceAll(r.sErr, path, name);
    ZendokOutcome out;
    out.argv = argv;
    out.iStatus = r.iStatus;
    out.iCpuLimit = r.iCpuLimit;
    out.bStarted = r.bStarted;
    out.sStartError = r.sStartError;
    out.sOut = std::move(r.sOut);
    out.sFirstError = FirstErrorLine(r.sErr);
    err = std::move(r.sErr);
    return out;
}

// A failed run is reported by its caller with zendok's first error line;
// what a successful run says (warnings) passes through.
//
// zendok reads the structures of a run from the scratch copy of the user's
// structure, whose notes (its models, records outside them, numbers
// continued) tarvelix gave when it read the user's file: they are not
// repeated.
void PassOnErr(const ZendokOutcome& run, const std::string& err)
{
    if (err.empty() || !run.bStarted || run.iStatus != 0) return;
    std::string shown;
    std::size_t from = 0;
    while (from < err.size()) {
        std::size_t end = err.find('\n', from);
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(from, 14, "zendok: note: ") != 0) shown.append(err, from, end - from);
        from = end;
    }
    std::cerr << shown << std::flush;
}

}  // namespace

ZendokOutcome RunZendokLine(const CommandLine& argv, const std::string& workDir, bool captureOut,
                            const ShownNames& shown)
{
    std::string err;
    ZendokOutcome out = RunCollected(argv, workDir, captureOut, shown, err);
    PassOnErr(out, err);
    return out;
}

ZendokOutcome RunZendokHeld(const CommandLine& argv, const std::string& workDir, const ShownNames& shown)
{
    std::string err;
    ZendokOutcome out = RunCollected(argv, workDir, true, shown, err);
    out.sHeldErr = std::move(err);
    return out;
}

void PassOnHeldOutput(const ZendokOutcome& run)
{
    std::cout << run.sOut << std::flush;
    PassOnErr(run, run.sHeldErr);
}

namespace {

// FindZendokProgram() followed by `args`.
CommandLine ZendokLineOf(const std::vector<std::string>& args)
{
    CommandLine argv{FindZendokProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

ZendokOutcome RunZendok(const std::vector<std::string>& args, const std::string& workDir, const ShownNames& shown)
{
    return RunZendokLine(ZendokLineOf(args), workDir, false, shown);
}

std::string ZendokFailureCause(const ZendokOutcome& run)
{
    if (!run.bStarted) {
        const std::string program = run.argv.empty() ? std::string() : run.argv[0];
        if (run.sStartError == std::generic_category().message(ENOENT)) return "error: zendok not found: " + program;
        return "error: unable to run zendok: " + program + ": " + run.sStartError;
    }
    return run.sFirstError;
}

namespace {

// The status of a run that a signal ended is 128 plus the signal's number.
bool EndedBySignal(const ZendokOutcome& run) { return run.iStatus > 128 && run.iStatus <= 128 + 64; }

// How a failed run ended, to follow "... failed": " with exit status N",
// ", ended by signal N (SIGNAME)", or ", ended by the CPU time limit of
// T s (ulimit -t) with signal N (SIGNAME)".
std::string FailedRunEnding(const ZendokOutcome& run)
{
    if (run.iStatus == 0) return " without writing its results (exit status 0)";
    if (!EndedBySignal(run)) return " with exit status " + std::to_string(run.iStatus);
    const int signal = run.iStatus - 128;
    const std::string name = SignalAbbreviation(signal);
    const std::string shown = "signal " + std::to_string(signal) + (name.empty() ? std::string() : " (SIG" + name + ")");
    if (run.iCpuLimit > 0)
        return ", ended by the CPU time limit of " + std::to_string(run.iCpuLimit) + " s (ulimit -t) with " + shown;
    return ", ended by " + shown;
}

}  // namespace

bool ZendokCouldNotRun(const ZendokOutcome& run)
{
    if (!run.bStarted) return true;
    const bool loaderFailed = run.iStatus == 126 || run.iStatus == 127;
    return (loaderFailed || EndedBySignal(run)) && run.sFirstError.rfind("zendok: error: ", 0) != 0;
}

void FailZendokRun(const std::string& firstLine, const ZendokOutcome& run, const std::string& lastLine)
{
    const std::string cause = ZendokFailureCause(run);
    if (!run.bStarted) Fail(cause);
    std::string first;
    if (ZendokCouldNotRun(run)) {
        const std::string program = run.argv.empty() ? std::string() : run.argv[0];
        first = EndedBySignal(run) ? "error: zendok run failed" + FailedRunEnding(run) + ": " + program
                                   : "error: unable to run zendok: " + program;
    } else {
        first = firstLine + FailedRunEnding(run);
        if (vgrenv.bDebugFlag) first += "; command line: " + CommandLineText(run.argv);
    }
    std::string text = cause.empty() ? first : first + "\n" + cause;
    if (!lastLine.empty()) text += "\n" + lastLine;
    Fail(text);
}

void FailZendokRun(const ZendokOutcome& run) { FailZendokRun("error: zendok run failed", run); }

void ClearResultFiles(const std::vector<std::string>& results)
{
    std::error_code ec;
    for (const auto& f : results) std::filesystem::remove(f, ec);
}

bool ResultFilesWritten(const std::vector<std::string>& results, int status)
{
    if (status != 0) return false;
    std::error_code ec;
    for (const auto& f : results)
        if (!std::filesystem::exists(f, ec)) return false;
    return true;
}

namespace {

// RunZendokLineChecked, but for a run that ends with exit status
// `*noResults` (when given): false for that run, true for one that succeeded.
bool RunLineChecked(const CommandLine& argv, const std::string& workDir, const std::vector<std::string>& results,
                    const int* noResults, const ShownNames& shown)
{
    ClearResultFiles(results);
    const ZendokOutcome run = RunZendokLine(argv, workDir, false, shown);
    if (noResults != nullptr && run.bStarted && run.iStatus == *noResults) return false;
    if (!ResultFilesWritten(results, run.iStatus)) FailZendokRun(run);
    return true;
}

}  // namespace

void RunZendokLineChecked(const CommandLine& argv, const std::string& workDir, const std::vector<std::string>& results,
                          const ShownNames& shown)
{
    RunLineChecked(argv, workDir, results, nullptr, shown);
}

void RunZendokChecked(const std::vector<std::string>& args, const std::string& workDir,
                      const std::vector<std::string>& results, const ShownNames& shown)
{
    RunLineChecked(ZendokLineOf(args), workDir, results, nullptr, shown);
}

bool RunZendokCheckedUnless(const std::vector<std::string>& args, const std::string& workDir,
                            const std::vector<std::string>& results, int noResults, const ShownNames& shown)
{
    return RunLineChecked(ZendokLineOf(args), workDir, results, &noResults, shown);
}
