#include "calc/cmd_calc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "calc/calc_pdb.h"
#include "calc/calc_trj.h"
#include "calc/zendok_run.h"
#include "contacts/imin.h"
#include "netfile/netio.h"
#include "params/norm_factors.h"
#include "lifecycle/atomicfile.h"
#include "lifecycle/fdaccess.h"
#include "lifecycle/unique_fd.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "structure/pdbfile.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "util/error.h"

namespace {

const char* const kCalcParamMessage =
    "error: -param option needs a value formatted as lig_name1:lig_param1,lig_name2:lig_param2, "
    "(i.e. RET:148,GDP:250)";

// Network name from the PDB path: after the last "/", before the first ".".
std::string NameFromPdb(const std::string& pdb)
{
    std::string base = BaseName(pdb);
    std::size_t dot = base.find('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

}  // namespace

SamplingStep TrjStatsSamplingStep(const std::string& value, int& step)
{
    if (!IsNumberValue(value)) return SamplingStep::Invalid;
    float v = static_cast<float>(std::strtod(value.c_str(), nullptr));
    if (!(v > 0.0f)) return SamplingStep::Invalid;
    double s = v < 1.0f ? std::round(1.0 / static_cast<double>(v)) : std::trunc(static_cast<double>(v));
    // The step is a 32-bit frame step.
    if (!(s <= 2147483647.0)) return SamplingStep::OutOfRange;
    step = static_cast<int>(s);
    return SamplingStep::Ok;
}

ParamFactor ReadParamFactor(const std::string& text, float& factor)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    double number = std::strtod(begin, &end);
    if (end == begin) return ParamFactor::NotANumber;
    factor = static_cast<float>(number);
    // A factor of 0 or less, or one beyond the float range, would make the
    // interaction strengths infinite or undefined.
    if (!(factor > 0.0f) || !std::isfinite(factor)) return ParamFactor::OutOfRange;
    return ParamFactor::Ok;
}

std::pair<std::string, float> ReadParamOverride(const std::string& piece, const std::string& formatMessage)
{
    if (!StrContains(piece, ":")) Fail(formatMessage);
    std::vector<std::string> sub = Split(piece, ":");
    float factor = 0.0f;
    switch (ReadParamFactor(sub[1], factor)) {
        case ParamFactor::Ok:
            break;
        case ParamFactor::NotANumber:
            Fail(formatMessage);
        case ParamFactor::OutOfRange:
            Fail("error: -param option needs a finite number > 0 as lig_param; " + piece + " passed");
    }
    return {sub[0], factor};
}

namespace {

// An input file of the run (the structure, the trajectory) must open as a
// regular file; else the run ends before any work, with the reason.
void CheckInputReadable(const std::string& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) Fail("error: cannot open " + file + ": " + std::strerror(errno));
    struct stat st {};
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    fd.reset();
    // A directory opens like a file but reads as nothing.
    if (!regular) Fail(WithReadFault("error: unable to read file: " + file, file));
}

void CheckStoredFileName(const std::string& what, const std::string& path)
{
    const std::string base = BaseName(path);
    std::string shown;
    bool bad = false;
    for (unsigned char c : base) {
        const bool control = c < 0x20 || c == 0x7f;
        bad = bad || control || c == ' ';
        if (!control) {
            shown += static_cast<char>(c);
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(c));
        shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : code;
    }
    if (bad)
        Fail("error: the " + what + " file name ``" + shown +
             "'' holds a blank or a control character, which a network file cannot hold; rename the file or copy "
             "it under a name without them");
}

void CheckLigInfoPlace(const std::string& pdbFile)
{
    const std::string ligInfo = pdbFile + ".lig_info";
    std::string dir = std::filesystem::path(ligInfo).parent_path().string();
    if (dir.empty()) dir = ".";
    // An existing file is replaced: it must be a file the caller may write.
    std::error_code ec;
    std::string reason =
        std::filesystem::is_directory(ligInfo, ec) ? std::strerror(EISDIR) : ReplaceRefusal(ligInfo);
    // The file is written under a temporary name beside it, then renamed.
    if (const int err = reason.empty() ? CreateAccessAt(dir.c_str()) : 0; err != 0)
        reason = std::strerror(err);
    if (!reason.empty())
        Fail("error: cannot write " + ligInfo + " beside the structure: " + reason +
             "; copy the structure into a writable directory");
}

}  // namespace

PdbReadReport CheckStructureRecords(const std::string& pdbFile)
{
    if (!std::ifstream(pdbFile, std::ios::binary)) return {};
    PdbReadReport report =
        ReadPdbAtomsOfFile(pdbFile, pdbFile, PdbRecordCheck::Refuse, {}, "error: unable to read file: " + pdbFile);
    if (report.iAtoms == 0) Fail("error: " + PdbNoAtomsError(pdbFile, report.iModels));
    for (const std::string& note : report.Notes(pdbFile)) std::cerr << note << '\n';
    std::cerr.flush();
    return report;
}

namespace {

// Writes all of `data` to fd; returns 0 or the errno of the write that failed
// (EFBIG past the file size limit, ENOSPC on a full disk).
int WriteAllTo(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies the structure from `in` to `out`, the first model alone when the
// file holds `models` >= 2; returns 0 or the errno of the call that failed.
int CopyStructureBytes(int in, int out, std::int64_t models)
{
    std::string text;
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (models >= 2) {
            text.append(block.data(), static_cast<std::size_t>(n));
        } else if (const int err = WriteAllTo(out, block.data(), static_cast<std::size_t>(n)); err != 0) {
            return err;
        }
    }
    if (models < 2) return 0;
    const std::string first = PdbFirstModelText(text);
    return WriteAllTo(out, first.data(), first.size());
}

// The scratch copy of a file of several models holds its first model only,
// so that the conversion, and every reader after it, sees that model alone.
// A copy that fails says why: the errno of the call that failed.
void CopyStructure(const std::string& pdbFile, const std::string& source, std::int64_t models)
{
    const UniqueFd in(::open(pdbFile.c_str(), O_RDONLY | O_CLOEXEC));
    int err = !in ? errno : 0;
    UniqueFd out(err != 0 ? -1 : ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (err == 0 && !out) err = errno;
    if (err == 0) err = CopyStructureBytes(in.get(), out.get(), models);
    // A file system that writes late reports its failure here.
    if (const int closed = out.Close(); err == 0) err = closed;
    if (err != 0) Fail("error: cannot copy " + pdbFile + " into the scratch directory: " + std::strerror(err));
}

}  // namespace

std::string ConvertMolecule(const std::string& pdbFile, const ScratchDir& scratch, std::int64_t models)
{
    const std::string source = scratch.File("input.pdb");
    const std::string converted = scratch.File("structure.pdb");
    std::error_code ec;
    CheckInputReadable(pdbFile);
    CopyStructure(pdbFile, source, models);
    ZendokOutcome run = RunZendok({"-conv", "-imol", source, "-omol", converted}, scratch.Path(), {{source, pdbFile}});
    if (run.iStatus != 0) FailZendokRun("Error while processing input molecule " + pdbFile + ": zendok failed", run);
    if (!std::filesystem::exists(converted, ec)) FailZendokRun(run);
    return converted;
}

namespace {

// The options of one -calc command.
struct CalcRequest {
    std::string pdbFile, trjFile, name, sele, labFile, corrFile, paramDbFile;
    std::string iminType = "AVGVAL", ignoredChains;
    int trjStatsSampling = 3;
    bool calcTrjStats = true, delTrj = true, haveTrj = false, haveName = false;
    std::map<std::string, float> overrides;
};

void ReadTrjStatsSampling(const std::string& value, int& step)
{
    switch (TrjStatsSamplingStep(value, step)) {
        case SamplingStep::Ok:
            break;
        case SamplingStep::Invalid:
            Fail("error: -trjstatsampling option needs a numerical value > 0; " + value + " passed");
        case SamplingStep::OutOfRange:
            Fail("error: -trjstatsampling option needs a value giving a frame step from 1 to 2147483647 "
                 "(at least 0.0000000005); " +
                 value + " passed");
    }
}

void ReadParamOverrides(const std::string& value, std::map<std::string, float>& overrides, bool debug)
{
    for (const auto& piece : Split(value, ",")) {
        const auto [code, factor] = ReadParamOverride(piece, kCalcParamMessage);
        overrides[code] = factor;
        if (debug) std::cerr << "{CmdCalc} -param " << code << " = " << static_cast<double>(factor) << '\n';
    }
}

std::string YesNoMessage(const std::string& option, const std::string& value)
{
    return "error: invalid option passed to " + option + ": valid values are: yes, true, no or false; " + value +
           " passed";
}

// Reads the options in the order of the option map (a repeated option keeps
// its last value); every bad value ends the command with its option's message.
CalcRequest ReadCalcOptions(const std::vector<std::string>& words, bool debug)
{
    CalcRequest r;
    OptionMap options = ParseOptionMap(words, 0);
    for (const auto& [opt, value] : options) {
        if (opt == "-pdb") {
            if (!StrContains(value, ".pdb") && !StrContains(value, ".PDB"))
                Fail("error: -pdb option needs a pdb file as values, " + value + " passed");
            r.pdbFile = value;
        } else if (opt == "-trj") {
            if (!StrContains(value, ".dcd") && !StrContains(value, ".DCD"))
                Fail("error: -trj option needs a dcd file as values, " + value + " passed");
            r.trjFile = value;
            r.haveTrj = true;
        } else if (opt == "-name") {
            r.name = value;
            r.haveName = true;
        } else if (opt == "-imintype") {
            bool average = false;
            float fixed = 0.0f;
            if (!ReadIminType(value, average, fixed))
                Fail("error: -imintype option needs AVGVAL or a finite number; " + value + " passed");
            r.iminType = value;
        } else if (opt == "-labfile") {
            r.labFile = value;
        } else if (opt == "-sele") {
            r.sele = value;
        } else if (opt == "-corrfile") {
            r.corrFile = value;
        } else if (opt == "-paramdb") {
            r.paramDbFile = value;
            ReadParamDbFile(value);  // a damaged file ends the run here, before any work
        } else if (opt == "-trjstatsampling") {
            ReadTrjStatsSampling(value, r.trjStatsSampling);
        } else if (opt == "-param") {
            ReadParamOverrides(value, r.overrides, debug);
        } else if (opt == "-ignoreselfint") {
            r.ignoredChains = ReplaceAll(value, ",", " --IGNORESELFINT ");
        } else if (opt == "-calctrjstat") {
            r.calcTrjStats = YesNoValue(value, YesNoMessage(opt, value));
        } else if (opt == "-deltrj") {
            r.delTrj = YesNoValue(value, YesNoMessage(opt, value));
        } else {
            FailUnknownOption(opt);
        }
    }
    return r;
}

// The network name is the stem of every output; it may not be empty.
void SetNetworkName(CalcRequest& r)
{
    if (r.haveName) {
        CheckNetworkName("-name", r.name);
    } else {
        r.name = NameFromPdb(r.pdbFile);
        if (r.name.empty()) Fail("error: the pdb file name gives an empty network name: ``" + r.pdbFile + "''");
        CheckNetworkName("the pdb file name", r.name);
    }
}

// The names of the given files, which the network file stores.
void CheckStoredFileNames(const CalcRequest& r)
{
    CheckStoredFileName("structure", r.pdbFile);
    if (r.haveTrj) CheckStoredFileName("trajectory", r.trjFile);
    if (!r.labFile.empty() && r.labFile != "-") CheckStoredFileName("labels", r.labFile);
}

// What the run needs of its inputs before any work: a structure file that
// can be read, with atom records whose coordinates are numbers that fit their
// columns, and a writable place beside it for its ligand info file; a
// trajectory file that can be read.
PdbReadReport CheckInputFiles(const CalcRequest& r)
{
    CheckInputReadable(r.pdbFile);
    PdbReadReport survey = CheckStructureRecords(r.pdbFile);
    CheckLigInfoPlace(r.pdbFile);
    if (r.haveTrj) CheckInputReadable(r.trjFile);
    return survey;
}

}  // namespace

int CmdCalc(std::vector<std::string> words)
{
    const bool debug = vgrenv.bDebugFlag;
    CalcRequest r = ReadCalcOptions(words, debug);
    if (r.pdbFile.empty()) Fail("error: -calc needs at very least 1 arguments, a pdb file");
    CheckStoredFileNames(r);
    SetNetworkName(r);
    const PdbReadReport survey = CheckInputFiles(r);
    // Every file the run leaves in place, checked before the first of them
    // is written.
    std::vector<std::string> outputs{r.pdbFile + ".lig_info", r.name + ".vgr"};
    if (r.haveTrj && !r.delTrj) outputs.push_back(r.name + ".trj");
    CheckMayReplaceAll(outputs);

    ScratchDir scratch;
    std::string converted = ConvertMolecule(r.pdbFile, scratch, survey.iModels);
    const PdbCalcSettings settings{debug, vgrenv.sSharedLabsForce, vgrenv.fCorrFloor, vgrenv.sOutFormat,
                                   vgrenv.iNumOfThreads};
    if (r.haveTrj)
        CalcTrjNetwork(PdbInput{converted, scratch.Path(), &survey},
                       {r.name, r.pdbFile, r.trjFile, r.iminType, r.sele, r.labFile, r.corrFile, r.paramDbFile,
                        r.overrides, r.ignoredChains, r.calcTrjStats, r.trjStatsSampling, r.delTrj, settings});
    else
        CalcPdbNetwork(PdbInput{converted, scratch.Path(), &survey}, r.name, r.pdbFile, r.sele, r.labFile, r.corrFile,
                       r.paramDbFile, r.overrides, settings);
    return 0;
}
