#include "netfile/cmd_netfile.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include "netfile/analysis_loader.h"
#include "netfile/binnet.h"
#include "netfile/cmd_labels.h"
#include "netfile/fdstream.h"
#include "netfile/netinfo.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "network/vgrclass.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/smallfiles.h"
#include "util/strings.h"

namespace {

// The file commands load through the analysis loader with fixed options in
// place of the defaults of the file's kind: no merge, no mapping PDB, the
// glycine flag, minimums and labels file given.
std::function<void(AnalysisOptions&)> FixedOverrides(bool glyFlag, float minimum)
{
    return [glyFlag, minimum](AnalysisOptions& opts) {
        opts.sMergeClust = "no";
        opts.bGlyFlag = glyFlag;
        opts.fMinFreq = minimum;
        opts.fMinCons = minimum;
    };
}

// `statPairs`: the joint tables of the trajectory statistics are loaded (a
// command that saves the network writes them back).
void LoadFixed(VGRClass& vgr, const std::string& fileName, bool glyFlag, float minimum, const std::string& labFile,
               bool statPairs)
{
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.sLabFile = labFile;
    request.bTrjStatsPair = statPairs;
    request.applyOverrides = FixedOverrides(glyFlag, minimum);
    LoadAnalysisNetwork(vgr, fileName, request);
}

// The loading arguments of the converting and renaming commands: glycine
// flag on, no labels, no minimums, every stored member.
void LoadPlain(VGRClass& vgr, const std::string& fileName)
{
    LoadFixed(vgr, fileName, true, -1.0f, "", true);
}

// The loading parameters of LoadPlain: the overrides set every one of them,
// whatever the file's kind.
LoadParams PlainParams()
{
    AnalysisOptions opts;
    FixedOverrides(true, -1.0f)(opts);
    return LoadParamsOf(opts);
}

// A converted network is written under "<NAME><suffix>.vgr" in the working
// directory, whatever directory the stored name points into.
void NameConverted(VGRClass& vgr, const char* suffix, const std::string& input)
{
    vgr.sName += suffix;
    vgr.sFileName = BaseName(vgr.sName) + ".vgr";
    FailIfOutputReplacesInput(vgr.sFileName, input);
}

// The input of a streamed conversion, open at its first byte, when it is a
// regular file of the form `form` and no debug log is asked for (the whole
// load writes it). The descriptor stays open for the passes over the file
// that come after the first.
struct StreamedInput {
    std::shared_ptr<const SharedFd> fd;
    std::uint64_t size = 0;
    std::unique_ptr<std::istream> in;
};
bool OpenForStreaming(const std::string& input, NetworkForm form, StreamedInput& s)
{
    if (vgrenv.bDebugFlag) return false;
    s.fd = OpenRegularFile(input, s.size);
    if (s.fd == nullptr) return false;
    s.in = std::make_unique<FdInStream>(s.fd, 0);
    return NetworkFormOfStream(*s.in) == form;
}

// -bin2txt of a binary file as it is inflated: the text is written as the
// correlations arrive, and none of them is kept. False when the file is not
// one this way converts, or when anything is wrong on the way (nothing of the
// attempt is left then): the whole load converts it, or words what is wrong
// as it always does.
bool StreamBinaryToText(const std::string& input)
{
    StreamedInput in;
    if (!OpenForStreaming(input, NetworkForm::Binary, in)) return false;
    struct Receiver : CorrPairsReceiver {
        explicit Receiver(const std::string& name) : input(name) {}
        void Begin(VGRClass& net) override
        {
            NameConverted(net, "_txt", input);
            writer.emplace(net);
        }
        void Pair(std::string_view key, float value) override { writer->CorrRow(key, value); }
        const std::string& input;
        std::optional<TextNetworkFileWriter> writer;
    } receiver(input);
    try {
        VGRClass vgr;
        if (!StreamBinaryNetwork(vgr, *in.in, in.size, input, PlainParams(), receiver,
                                 FileArchiveOrigin(in.fd, in.size)))
            return false;
        receiver.writer->Finish(vgr);
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const FileChangedWhileRead&) {
        throw;  // the whole load would read another file
    } catch (const std::exception&) {
        return false;
    }
}

// -txt2bin of a text file read line by line: the correlations go straight
// into the archive bytes, not into a table of the network. The text reader's
// errors are those of the whole load; false, with nothing written, when the
// file is not one this way converts (the whole load does).
bool StreamTextToBinary(const std::string& input, unsigned threads)
{
    StreamedInput in;
    if (!OpenForStreaming(input, NetworkForm::Text, in)) return false;
    VGRClass vgr;
    vgr.Clear();
    CorrPairsArchive pairs(threads);
    const std::function<void(std::string_view, float)> add = [&pairs](std::string_view key, float value) {
        pairs.Add(key, value);
    };
    try {
        if (!StreamTextNetwork(vgr, *in.in, input, PlainParams(), add, in.fd)) return false;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const FatalError&) {
        throw;
    } catch (const FileChangedWhileRead&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    NameConverted(vgr, "_bin", input);
    SaveBinaryNetwork(vgr, std::move(pairs), threads);
    return true;
}

// Rewrites the network under its converted name, streamed where it can be.
void ConvertNetwork(std::vector<std::string>& words, const char* command, const char* suffix, bool text,
                    unsigned threads)
{
    if (words.empty()) Fail(std::string("error: ") + command + " needs 1 parameter, the vgr file name");
    if (text ? StreamBinaryToText(words[0]) : StreamTextToBinary(words[0], threads)) return;
    VGRClass vgr;
    LoadPlain(vgr, words[0]);
    NameConverted(vgr, suffix, words[0]);
    if (text)
        WriteTextNetwork(vgr);
    else
        SaveBinaryNetwork(vgr, threads);
}

}  // namespace

int CmdBin2Txt(std::vector<std::string> words)
{
    ConvertNetwork(words, "-bin2txt", "_txt", true, SaveThreads(vgrenv.iNumOfThreads));
    return 0;
}

int CmdTxt2Bin(std::vector<std::string> words)
{
    ConvertNetwork(words, "-txt2bin", "_bin", false, SaveThreads(vgrenv.iNumOfThreads));
    return 0;
}

namespace {

// The file a name reaches through its symbolic links (each relative link
// read from the directory that holds it); the name itself when it is no link.
std::string FileBehindLinks(std::string name)
{
    namespace fs = std::filesystem;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(name, ec))) return name;
        const fs::path target = fs::read_symlink(name, ec);
        if (ec) return name;
        name = target.is_absolute() ? target.string() : (fs::path(name).parent_path() / target).string();
    }
    return name;
}

}  // namespace

// Gives the network in `fileName` a new name and saves it in place. The name
// is refused before anything is loaded when it is empty or holds white space
// (the text form reads a name back up to its first blank). A symbolic link
// stays as it is and its target is rewritten; a file with other hard links is
// refused, since replacing it would leave the old network under the other
// names.
static void RenameNetworkFile(const char* command, const std::string& fileName, const std::string& newName)
{
    CheckNetworkName(command, newName);
    VGRClass vgr;
    vgr.sFileName = fileName;
    vgr.sFileName = FileBehindLinks(CompleteNetworkFileName(vgr));
    struct stat st{};
    if (stat(vgr.sFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        Fail(std::string("error: ") + command + " will not rewrite " + fileName +
             ": it has other hard links, which would keep the old network; rename a copy of its own instead");
    CheckMayReplace(vgr.sFileName);
    const std::string outName = vgr.sFileName;
    LoadPlain(vgr, fileName);
    vgr.sFileName = outName;
    vgr.sName = newName;
    SaveNetwork(vgr, vgrenv.sOutFormat, SaveThreads(vgrenv.iNumOfThreads));
}

int CmdVgrMod(std::vector<std::string> words)
{
    if (words.size() != 3)
        Fail("-vgrmod needs 3 parameters: vgr_file   field_name   new_value; " + std::to_string(words.size()) +
             " passed");
    if (words[1] != "name") Fail("-vgrmod don't know how to modify " + words[1] + " field");
    RenameNetworkFile("-vgrmod", words[0], words[2]);
    return 0;
}

int CmdChName(std::vector<std::string> words)
{
    if (words.size() != 2)
        Fail("-chname needs 2 parameters: vgr_file   new_value; " + std::to_string(words.size()) + " passed");
    RenameNetworkFile("-chname", words[0], words[1]);
    return 0;
}

int CmdWritePdb(std::vector<std::string> words)
{
    OptionMap opts = ParseOptionMap(words, 0);
    std::string vgrFile = opts.count("-vgr") ? opts["-vgr"] : std::string();
    std::string pdbName = opts.count("-pdb") ? opts["-pdb"] : std::string();
    if (vgrFile.empty()) Fail("error: -writepdb needs at very least 1 arguments, a vgr file");
    VGRClass vgr;
    LoadFixed(vgr, vgrFile, true, -1.0f, "", false);
    // Without -pdb the first structure of the network is written, under its
    // base name in the working directory.
    if (pdbName.empty()) pdbName = vgr.sMapPdb;
    // Without the structure asked for and without a first structure to fall
    // back on there is nothing to write.
    const bool stored = vgr.mStoredPdbs.count(pdbName) > 0 ||
                        (!vgr.vsPdbs.empty() && vgr.mStoredPdbs.count(vgr.vsPdbs.front()) > 0);
    if (!stored) Fail("missing coordinate data for file: " + pdbName);
    vgr.WriteStoredPdb(pdbName, vgrFile);
    return 0;
}

int CmdVgrInfo(std::vector<std::string> words)
{
    if (words.empty())
        Fail("-vgrinfo needs at least one parameter and no more than two, the vgr file name; 0 passed");
    if (words.size() > 2)
        Fail("-vgrinfo needs at least one parameter, the vgr file name; " + std::to_string(words.size()) +
             " passed");
    std::string labFile = words.size() == 2 ? words[1] : std::string();
    // The fields are read in one pass that builds no network; a labels file,
    // the debug log or a file that pass cannot vouch for takes the whole load.
    NetworkInfo vgr;
    if (!labFile.empty() || vgrenv.bDebugFlag || !ReadNetworkInfo(words[0], vgr)) {
        VGRClass net;
        LoadFixed(net, words[0], false, 0.0f, labFile, false);
        vgr = NetworkInfoOf(net);
    }

    std::ostream& out = std::cout;
    const std::string pad(18, ' ');
    out << '\n';
    out << "Date              " << vgr.sDate << '\n';
    out << "Name              " << vgr.sName << '\n';
    out << "Type              " << vgr.sType << '\n';
    out << "Mol               " << vgr.sMol << '\n';
    out << "Trj               " << vgr.sTrj << '\n';
    out << "NFr               " << vgr.iNumOfFrames << '\n';
    out << "Sele              " << vgr.sSele << '\n';
    out << "Lab               " << vgr.sLab << '\n';
    out << "Imin              " << vgr.fImin << '\n';
    out << "Nodes             " << vgr.iNumOfNodes << '\n';
    out << "Nets              " << JoinStrings(vgr.vsNets, ", ") << '\n';
    out << "PDBs              " << JoinStrings(vgr.vsPdbs, ", ") << '\n';
    out << "Corrs             " << vgr.iNumOfCorrs << '\n';
    out << "EmbeddedPDBs      " << vgr.vsStoredPdbs.size() << '\n';
    for (const auto& name : vgr.vsStoredPdbs) out << pad << name << '\n';
    out << "TrjStats Sampling " << vgr.iTrjStatsSampling << '\n';
    out << "TrjStats          " << vgr.vsTrjStats.size() << '\n';
    for (const auto& name : vgr.vsTrjStats) out << pad << name << '\n';
    out << '\n';
    return 0;
}
