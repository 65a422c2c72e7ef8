/*
 * Measures how similar a network is to a second network, or to each frame of a trajectory, and
 * writes the results to a file. CmdNetSimil reads the network files, parses the options, loads
 * both inputs and the optional links, and checks the combination before it opens the result file,
 * so a wrong option leaves no output behind. One of two writers then fills the file, depending on
 * the kind of the second input. The results appear under their final name only on Commit, and a
 * failure before it leaves none.
 */
#include "compare/cmd_netsimil.h"

#include <cstdlib>
#include <optional>
#include <iostream>

#include "compare/netsimil.h"
#include "netfile/analysis_defaults.h"
#include "netfile/analysis_loader.h"
#include "netfile/loadopts.h"
#include "netfile/trj.h"
#include "network/vgrclass.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/strings.h"
#include "lifecycle/writefailure.h"

namespace {

// The inputs an option word of a per-network option sets: the plain word
// both, the suffixed ones their own; {-1, -1} when the word is not of the
// family.
std::pair<int, int> Targets(const std::string& option, const std::string& family)
{
    // The pair is the first and last input index, both included, ready for a loop: "-freq" gives
    // {0, 1} and "-freq2" gives {1, 1}. The negative first index lets the caller go on to the next
    // family.
    if (option == family) return {0, 1};
    if (option == family + "1") return {0, 0};
    if (option == family + "2") return {1, 1};
    return {-1, -1};
}

// Shared by opening, writing and renaming: the writer keeps its status and error text, so a
// failure at any of these steps can be reported from it.
void OpenFailed(const AtomicFileWriter& out)
{
    Fail(WriteFailureLine(out.Status(), "error: unable to open output file: " + out.FileName(), out.FileName(),
                          out.ErrorText()));
}

// Left-aligned in 15 columns (a longer text whole).
std::string Column(const std::string& text)
{
    // "Frame" gets ten blanks. The size test also keeps the unsigned subtraction from wrapping,
    // and a text of 15 or more characters gets no blank after it.
    return text.size() >= 15 ? text : text + std::string(15 - text.size(), ' ');
}

// The result file, written under a temporary name and renamed into place
// once complete.
class ResultFile {
public:
    // Fails at once when the file cannot be opened, so an existing ResultFile can be written to
    // without a further test.
    explicit ResultFile(const std::string& name) : out_(name)
    {
        if (out_.Status() != AtomicWrite::Ok) OpenFailed(out_);
    }
    // Every write is checked, so a full disk stops the run at the line that fails and not at the
    // end.
    void Line(const std::string& text)
    {
        if (!out_.Write(text) || !out_.Write("\n")) OpenFailed(out_);
    }
    // Must be the last call on a complete result. Leaving through Fail before it keeps the partial
    // text from taking the final name.
    void Commit()
    {
        if (!out_.Commit()) OpenFailed(out_);
    }

private:
    AtomicFileWriter out_;
};

}  // namespace

void NetSimilArgs::ApplyTo(int i, AnalysisOptions& opts) const
{
    // Only the options given on the command line hold a value; the others leave the default
    // already in opts. Index 0 belongs to -vgr1 and index 1 to -vgr2.
    if (fMinFreq[i]) opts.fMinFreq = *fMinFreq[i];
    if (fMinCons[i]) opts.fMinCons = *fMinCons[i];
    if (sMergeClust[i]) opts.sMergeClust = *sMergeClust[i];
    if (bGlyFlag[i]) opts.bGlyFlag = *bGlyFlag[i];
}

bool IsTrjName(const std::string& name)
{
    // The length test comes first because size() - 4 would wrap for a shorter name. Case counts:
    // "run.trj" is a trajectory, "run.TRJ" is read as a network file.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".trj") == 0;
}

NetSimilArgs ParseNetSimilArgs(const std::vector<std::string>& words)
{
    NetSimilArgs a;
    // Options are visited in the order of the map, not of the command line. When a plain word and
    // a suffixed one set the same input, the one visited later holds.
    for (const auto& [option, value] : ParseOptionMap(words, 0)) {
        if (option == "-vgr1") {
            a.sNetFile1 = value;
        } else if (option == "-vgr2") {
            a.sNetFile2 = value;
        } else if (option == "-name") {
            a.sNetSimilName = value;
        } else if (option == "-labfile") {
            a.sLabFile[0] = a.sLabFile[1] = value;
        } else if (option == "-labfile1") {
            a.sLabFile[0] = value;
        } else if (option == "-labfile2") {
            a.sLabFile[1] = value;
        } else if (option == "-linksfile") {
            a.sLinksFile = value;
        } else if (option == "-similtype") {
            a.sSimilType = ChoiceValue(
                value, {"cos", "lratio", "wratio", "lwratio", "isdiff"},
                "error: invalid -similtype option; valid values are: cos, lratio, wratio, lwratio and isdiff" + value +
                    " passed");
        } else if (option == "-testmode") {
            a.sTestMode = ChoiceValue(value, {"ref", "both"},
                                      "error: invalid -testmode option; valid values are: ref and both, " + value +
                                          " passed");
        } else if (option == "-valuetype") {
            a.sValueType = ChoiceValue(value, {"pres", "freq", "force"},
                                       "error: invalid -valuetype option; valid values are: pres, freq and force, " +
                                           value + " passed");
        } else if (option == "-allsim" || option == "-frameimin") {
            (option == "-allsim" ? a.bAllSim : a.bFrameImin) =
                YesNoValue(value, "error: invalid " + option + " option; valid values are: yes, true, no, false, " +
                                      value + " passed");
        } else if (auto [f0, f1] = Targets(option, "-freq"); f0 >= 0) {
            // The value is checked once and then stored for inputs f0 to f1; the families below
            // work the same way.
            const float v = PercentOptionValue(option, value);
            for (int i = f0; i <= f1; ++i) a.fMinFreq[i] = v;
        } else if (auto [c0, c1] = Targets(option, "-cons"); c0 >= 0) {
            const float v = PercentOptionValue(option, value);
            for (int i = c0; i <= c1; ++i) a.fMinCons[i] = v;
        } else if (auto [m0, m1] = Targets(option, "-mergeclust"); m0 >= 0) {
            // Called for its check alone; the loop stores the value as it was given.
            ChoiceValue(value, {"no", "freq", "imin", "imin2"},
                        "error: invalid value passed to " + option + ": ``" + value +
                            "'', valid values are: no, freq, imin, imin2");
            for (int i = m0; i <= m1; ++i) a.sMergeClust[i] = value;
        } else if (auto [g0, g1] = Targets(option, "-gly"); g0 >= 0) {
            const bool flag = YesNoValue(value,
                                         "error: invalid value passed to " + option + ": ``" + value +
                                             "'', valid values are: yes, true, no, false",
                                         option == "-gly2" ? 2 : 1);
            for (int i = g0; i <= g1; ++i) a.bGlyFlag[i] = flag;
        } else {
            FailUnknownOption(option);
        }
    }
    return a;
}

std::string NetSimilResultFileName(const std::string& sNetSimilName)
{
    // An empty name gives "netsimil.dat", and "run1" gives "run1_netsimil.dat".
    return sNetSimilName.empty() ? std::string("netsimil.dat") : sNetSimilName + "_netsimil.dat";
}

namespace {

// The two inputs and their analysis options.
struct NetSimilInputs {
    // Either net2 or trj is filled, as bNet2IsTrj tells; the other stays as constructed. Both sets
    // of options are filled in either case.
    VGRClass net1, net2;
    TrjClass trj;
    bool bNet2IsTrj = false;
    AnalysisOptions opts1, opts2;
};

// Each network file is read once, before any option is checked: its kind
// gives the defaults, the command line's options go over them.
NetSimilArgs ReadFilesAndArgs(const std::vector<std::string>& words, std::optional<AnalysisNetworkFile> (&files)[2])
{
    // The words are parsed twice: here for the file names alone, and at the end for all values. An
    // unreadable network file is therefore reported ahead of a bad option value.
    const OptionMap named = ParseOptionMap(words, 0);
    RequireTwoNetworkOptions(named, "-netsimil command needs a .vgr file selected with the -vgr1 option and a .vgr "
                                    "or .trj file selected with the -vgr2 option");
    const char* inputs[2] = {"-vgr1", "-vgr2"};
    for (int i = 0; i < 2; ++i) {
        const auto it = named.find(inputs[i]);
        // The entry stays empty for a trajectory, which LoadInputs opens itself.
        if (it != named.end() && !IsTrjName(it->second)) files[i] = ReadAnalysisNetworkFile(it->second, vgrenv.bDebugFlag);
    }
    return ParseNetSimilArgs(words);
}

void LoadInputs(const NetSimilArgs& a, std::optional<AnalysisNetworkFile> (&files)[2], NetSimilInputs& in)
{
    // Takes the file read earlier when there is one and reads it now otherwise. The earlier one is
    // moved out, so each input can be loaded only once.
    auto load = [&](VGRClass& net, int i, const std::string& name) {
        // The callback lays the command line's options for input i over the defaults. It holds a
        // by reference, so a must outlive the load.
        const LoadRequest request{"", a.sLabFile[i], [&a, i](AnalysisOptions& o) { a.ApplyTo(i, o); },
                                  vgrenv.bDebugFlag, false};
        return LoadAnalysisNetwork(net, files[i] ? std::move(*files[i]) : ReadAnalysisNetworkFile(name, request.bDebug),
                                   request);
    };
    in.opts1 = load(in.net1, 0, a.sNetFile1);
    in.bNet2IsTrj = IsTrjName(a.sNetFile2);
    if (in.bNet2IsTrj) {
        // No network file was read that could name its kind, so the trajectory defaults are asked
        // for by name, and the command line's options go over them in the same way.
        in.opts2 = GetDefaultOptions("trj", vgrenv.bDebugFlag);
        a.ApplyTo(1, in.opts2);
        in.trj.Clear();
        in.trj.OpenTrj(a.sNetFile2, "");
        // Checked right after opening, so a trajectory without a map stops here and not while
        // frames are being read.
        if (!in.trj.bMapRead) Fail("error: trj file " + a.sNetFile2 + " holds no node map");
        in.trj.bStrict = true;
    } else {
        in.opts2 = load(in.net2, 1, a.sNetFile2);
    }
}

void CheckTrjOptions(const NetSimilArgs& a, bool bNet2IsTrj)
{
    // Relies on the kind of the second input, so it runs after LoadInputs. -allsim is refused for
    // a trajectory as a whole; it would include the value type freq, which the last test refuses
    // on its own.
    if (!bNet2IsTrj && a.bFrameImin) Fail("error: -frameimin option can be used only if -vgr2 is a trj file");
    if (a.bAllSim && bNet2IsTrj) Fail("error: -allsim can not be used if a trj file is passed to -vgr2");
    if (!a.bAllSim && bNet2IsTrj && a.sValueType == "freq")
        Fail("error: if a trj file is passed to -vgr2 -valuetype can not be set to freq");
}

// The two networks: their options, then one block per measure.
void WriteNetworkSimilarities(const NetSimilArgs& a, const NetSimilInputs& in,
                              const std::vector<std::string>& vsPreselLinks, ResultFile& out)
{
    // The lists start with the single choice of each kind, so one set of loops serves both cases:
    // one block normally, and 2 x 5 x 3 = 30 blocks with -allsim, which overrides -testmode,
    // -similtype and -valuetype.
    std::vector<std::string> vsTestModes{a.sTestMode}, vsSimilTypes{a.sSimilType}, vsValueTypes{a.sValueType};
    if (a.bAllSim) {
        vsTestModes = {"ref", "both"};
        vsSimilTypes = {"cos", "lratio", "wratio", "lwratio", "isdiff"};
        vsValueTypes = {"pres", "freq", "force"};
    }
    // The head shows the options in force after defaults and command line were merged, not only
    // those that were typed.
    out.Line("Net1           : " + a.sNetFile1);
    out.Line("Net1 Min Freq  : " + FloatToString(in.opts1.fMinFreq));
    out.Line("Net1 Min Cons  : " + FloatToString(in.opts1.fMinCons));
    out.Line("Net1 Merge Type: " + in.opts1.sMergeClust);
    out.Line("Net1 Gly Flag  : " + BoolToYesNo(in.opts1.bGlyFlag));
    out.Line("Net2           : " + a.sNetFile2);
    out.Line("Net2 Min Freq  : " + FloatToString(in.opts2.fMinFreq));
    out.Line("Net2 Min Cons  : " + FloatToString(in.opts2.fMinCons));
    out.Line("Net2 Merge Type: " + in.opts2.sMergeClust);
    out.Line("Net2 Gly Flag  : " + BoolToYesNo(in.opts2.bGlyFlag));
    out.Line("Sele Links File: " + a.sLinksFile);
    out.Line("Sele Links Num : " + std::to_string(vsPreselLinks.size()));
    for (const std::string& testMode : vsTestModes) {
        for (const std::string& similType : vsSimilTypes) {
            for (const std::string& valueType : vsValueTypes) {
                const float r = CalcNetSimil(testMode, similType, valueType, vsPreselLinks, in.net1, in.net2);
                out.Line("");
                out.Line("Test Mode      : " + testMode);
                out.Line("Similarity Type: " + similType);
                out.Line("Value Type     : " + valueType);
                out.Line("Net Similarity : " + FloatToString(r));
            }
        }
    }
}

// One row per frame of the trajectory.
void WriteFrameSimilarities(const NetSimilArgs& a, NetSimilInputs& in, const std::vector<std::string>& vsPreselLinks,
                            ResultFile& out)
{
    TrjClass& trj = in.trj;
    out.Line(Column("Frame") + Column("NetSimilarity"));
    // Commits by itself and then fails, so the Commit at the end of CmdNetSimil is not reached a
    // second time.
    if (in.opts2.sMergeClust == "freq") {
        // Refused at the first frame: the file keeps its head row.
        out.Commit();
        Fail("-mergeclust can not be freq with a trj frame");
    }
    long long framesRead = 0;
    // Set up once for the whole run with the first network and the preselected links; each frame
    // is then compared against it.
    TrjNetSimil simil(a.sTestMode, a.sSimilType, a.sValueType, vsPreselLinks, in.net1);
    // The loop ends both at the last frame and at a frame that cannot be read; sError tells the
    // two apart afterwards.
    while (trj.ReadTrjFrame(a.bFrameImin, in.opts2.sMergeClust, in.opts2.bGlyFlag, false, false)) {
        const float r = simil.Frame(trj);
        out.Line(Column(std::to_string(trj.iCurFrame)) + Column(FloatToString(r)));
        ++framesRead;
    }
    // A damaged trajectory leaves no result file.
    if (!trj.sError.empty()) {
        // A bad row is most often the cut end of a truncated file.
        trj.SeekOffset(0);
        // Counts the whole frames from the start of the file. With 100 frames announced and 60
        // complete, the message gives the two counts; when the count is not short, the reading
        // error itself is reported.
        const long long complete = CountCompleteFrames(trj.IndexFrames());
        Fail(complete < trj.iNumOfFrames ? TrjFrameCountError(a.sNetFile2, complete, trj.iNumOfFrames) : trj.sError);
    }
    // Covers a file that ends without a reading error but holds fewer frames than announced.
    // Failing here, before Commit, drops the rows written so far.
    if (framesRead < trj.iNumOfFrames) Fail(TrjFrameCountError(a.sNetFile2, framesRead, trj.iNumOfFrames));
}

}  // namespace

int CmdNetSimil(std::vector<std::string> words)
{
    if (words.empty()) Fail("error: -netsimil needs at very least 2 tarvelix files");

    std::optional<AnalysisNetworkFile> files[2];
    const NetSimilArgs a = ReadFilesAndArgs(words, files);
    // ReadFilesAndArgs skipped a trajectory name without reading it, so this refusal comes before
    // anything tries to load it as a network.
    if (IsTrjName(a.sNetFile1)) Fail("error: trj files can only be passed to -vgr2 option");
    NetSimilInputs in;
    LoadInputs(a, files, in);

    // Stays empty without -linksfile; the result head then shows 0 selected links.
    std::vector<std::string> vsPreselLinks;
    if (!a.sLinksFile.empty()) {
        if (vgrenv.bDebugFlag) std::cerr << "{CmdNetSimil} loading links from file " << a.sLinksFile << '\n';
        vsPreselLinks = ReadLinksFile(a.sLinksFile);
    }
    if (vgrenv.bDebugFlag) std::cerr << "{CmdNetSimil} there are " << vsPreselLinks.size() << " preselected links\n";
    // Placed ahead of the ResultFile below, so a refused combination does not even start an output
    // file.
    CheckTrjOptions(a, in.bNet2IsTrj);

    const std::string resultName = NetSimilResultFileName(a.sNetSimilName);
    ResultFile out(resultName);
    if (vgrenv.bDebugFlag) std::cerr << "{CmdNetSimil} writing results in file " << resultName << '\n';
    if (in.bNet2IsTrj)
        WriteFrameSimilarities(a, in, vsPreselLinks, out);
    else
        WriteNetworkSimilarities(a, in, vsPreselLinks, out);
    // Reached only when the writer returned normally, since its failures leave through Fail.
    out.Commit();
    return 0;
}
