/*
 * Compares two networks and writes the tables, drawings, viewer scripts and charts of their
 * differences. ScanVgrDiffOptions turns the option words into a VgrDiffScan, and
 * LoadComparedNetworks makes two pairs of networks from it: vgrNet, selected with the thresholds,
 * and fullNet, without them. The thresholded pair decides which items belong to one network or to
 * both and which items get a perturbation; the full pair supplies the values, the table rows and
 * the drawings. The later steps share fullNet and change it as they go: the written structure's
 * name replaces sMapPdb before the scripts are written, and the perturbation maps are filled just
 * before their tables and drawings.
 */
#include "compare/cmd_vgrdiff.h"

#include <cmath>
#include <filesystem>

#include "compare/vgrdiff_calc.h"
#include "netfile/analysis_defaults.h"
#include "netfile/loadopts.h"
#include "netfile/loadsteps.h"
#include "netfile/netio.h"
#include "netfile/storedpdb.h"
#include "network/analysis_options.h"
#include "output/corrpairs.h"
#include "output/diffdrawing.h"
#include "output/infotables.h"
#include "output/netdrawing.h"
#include "output/plots.h"
#include "output/tabletext.h"
#include "topology/shared.h"
#include "util/globalenv.h"
#include "util/lists.h"
#include "util/options.h"
#include "util/progress.h"
#include "util/smallfiles.h"

namespace {

const char kTextOpenFail[] = "unable to open text file: ";

// The file's bytes, read once for both its kind and its loads.
std::string ReadNetBytes(const std::string& file)
{
    // Both callers, the kind pass and the later load, come through here, so a file that cannot be
    // opened is reported with the same line from either.
    return ReadNetworkFileBytes(file, "unable to open vgr file: " + file);
}

// Copies only the four selection settings that a VgrDiffNetOptions shares with AnalysisOptions.
// They are overwritten unconditionally, so this has to run before any command line value is stored
// in `o`.
void TakeKindDefaults(VgrDiffNetOptions& o, const AnalysisOptions& d)
{
    o.fMinFreq = d.fMinFreq;
    o.fMinCons = d.fMinCons;
    o.sMergeClust = d.sMergeClust;
    o.bGlyFlag = d.bGlyFlag;
}

// The kind pass of one network file: the file is read here, once, and its
// header gives the kind; the selector words "pdb" and "trj" give theirs when
// no file of that name exists.
void KindPass(VgrDiffScan& scan, int i, const std::string& file)
{
    VgrDiffNetOptions& o = scan.options.net[i];
    o.sNetFile = file;
    int kind;
    std::error_code ec;
    // A real file called "pdb" or "trj" wins over the selector word. The error_code overload does
    // not throw: when the lookup itself fails it returns false, and the word is then taken as a
    // selector.
    if ((file == "pdb" || file == "trj") && !std::filesystem::exists(file, ec)) {
        kind = file == "pdb" ? kSingleStructureNet : kTrajectoryNet;
        // Leaves the content empty on purpose; LoadComparedNetworks sees the false flag and reads
        // the bytes under this name later.
        scan.bRead[i] = false;
    } else {
        scan.sContent[i] = ReadNetBytes(file);
        scan.bRead[i] = true;
        // The frame count and type text from the header are enough to tell the kind, so no network
        // is loaded here. The bytes stay in scan.sContent for the real load.
        const NetworkKindFields f = KindFieldsOfContent(scan.sContent[i], file);
        kind = NetworkKindOf(f.iNumOfFrames, f.sType);
    }
    const AnalysisOptions d = DefaultOptionsOfKind(kind);
    if (vgrenv.bDebugFlag) LogDefaultOptions(file, kind, d);
    TakeKindDefaults(o, d);
}

// One option of one network or of both: `base` is the word without its
// network digit. Returns false when the word is no such option.
bool NetOption(VgrDiffOptions& opts, const std::string& word, const std::string& value)
{
    static const char* const kPerNetwork[] = {"-pdb", "-labfile", "-outval", "-freq", "-cons", "-mergeclust", "-gly"};
    std::string base = word;
    // For "-freq2" the base becomes "-freq" and `which` becomes '2' - '1' = 1, so only net[1] is
    // set. For a plain "-freq" it stays -1 and the loop below sets both networks.
    int which = -1;  // -1: both networks
    const char last = word.empty() ? '\0' : word.back();
    if (last == '1' || last == '2') {
        base = word.substr(0, word.size() - 1);
        which = last - '1';
    }
    bool known = false;
    for (const char* w : kPerNetwork) known = known || base == w;
    // A mapping structure has to be named for one network: "-pdb1" and "-pdb2" pass, while a bare
    // "-pdb" returns false and ends as an unknown option in ScanVgrDiffOptions.
    if (!known || (base == "-pdb" && which < 0)) return false;
    for (int i = 0; i < 2; ++i) {
        if (which >= 0 && which != i) continue;
        VgrDiffNetOptions& o = opts.net[i];
        if (base == "-pdb") {
            o.sMapPdb = value;
        } else if (base == "-labfile") {
            o.sLabFile = value;
        } else if (base == "-outval") {
            o.sOutValFile = value;
        } else if (base == "-freq") {
            // The word goes along with its digit, not the base, so the checker is given the option
            // as it was typed.
            o.fMinFreq = PercentOptionValue(word, value);
        } else if (base == "-cons") {
            o.fMinCons = PercentOptionValue(word, value);
        } else if (base == "-mergeclust") {
            o.sMergeClust = MergeClustOptionValue(word, value);
        } else {
            // This last branch is "-gly" alone, because the test against kPerNetwork has already
            // turned away other words. A name added to that list needs its own branch above, or it
            // would be handled here.
            o.bGlyFlag = GlyOptionValue(word, value);
        }
    }
    return true;
}

// Loads one network from bytes already read (the file is read now when the
// kind pass did not read it).
void LoadNet(VGRClass& net, const VgrDiffNetOptions& o, const std::string& content, float minFreq, float minCons)
{
    // The thresholds arrive as separate arguments rather than from `o`, so that the same options
    // can load both the thresholded and the full selection.
    net.Clear();
    LoadNetworkFromMemory(net, content, o.sNetFile,
                          {o.sMergeClust, o.bGlyFlag, o.sMapPdb, o.sLabFile, minFreq, minCons, false});
}

void CommitTable(const std::string& fileName, const std::string& text)
{
    psgtext::CommitText(fileName, text, kTextOpenFail);
}

// The compressed text the mapping structure is written from ("" for none).
std::string StoredMapping(const VGRClass& net)
{
    // The text stored under the mapping name is preferred; failing that, the text of the first
    // listed structure is used. An empty result means that neither is stored.
    auto it = net.mStoredPdbs.find(net.sMapPdb);
    if (it == net.mStoredPdbs.end() && !net.vsPdbs.empty()) it = net.mStoredPdbs.find(net.vsPdbs.front());
    return it == net.mStoredPdbs.end() ? std::string() : it->second;
}

// The viewer scripts load the written structure: the mapping name becomes
// the written file's name, its node attributes carried over.
void UseWrittenStructure(VGRClass& net, const std::string& outName)
{
    // Does nothing without a mapping structure or when the name is unchanged, as with a mapping
    // name that has no directory part and no clash.
    if (net.sMapPdb.empty() || outName == net.sMapPdb) return;
    auto it = net.mNodeAttribs.find(net.sMapPdb);
    if (it != net.mNodeAttribs.end()) {
        // The attributes are copied before the new key is inserted, so nothing is read through the
        // iterator once the map has changed. The entry under the old name stays.
        auto attribs = it->second;
        net.mNodeAttribs[outName] = std::move(attribs);
    }
    net.sMapPdb = outName;
}

}  // namespace

// Works in two passes over the same map. The first handles only the network files and sets each
// network's defaults; the second stores the remaining values over them.
VgrDiffScan ScanVgrDiffOptions(const std::vector<std::string>& words)
{
    const OptionMap map = ParseOptionMap(words, 0);
    RequireTwoNetworkOptions(map, "-psgdiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options");
    VgrDiffScan scan;
    VgrDiffOptions& opts = scan.options;
    // The map runs in byte order, where "-freq1" comes before "-vgr1". In a single pass the
    // defaults of the file's kind would overwrite the frequency the user had just given.
    for (const auto& [word, value] : map) {
        if (word == "-vgr1") KindPass(scan, 0, value);
        if (word == "-vgr2") KindPass(scan, 1, value);
    }
    for (const auto& [word, value] : map) {
        if (word == "-vgr1" || word == "-vgr2") continue;
        if (word == "-name") {
            opts.sDiffName = value;
        } else if (word == "-pert") {
            // Only the size of the limit counts, so -20 and 20 mean the same; SelectPerturbed
            // sorts the negative and positive changes into separate lists.
            opts.fMinPert = std::fabs(RealOptionValue(word, value));
        } else if (word == "-perttype") {
            // When the option is missing, sPertType stays empty and CmdVgrDiff chooses it after
            // the networks are loaded.
            opts.sPertType = ChoiceValue(value, {"force", "freq"},
                                         "error: invalid values passed to -perttype option; ``" + value +
                                             "''; valid values are: force (default), freq",
                                         2);
        } else if (!NetOption(opts, word, value)) {
            // NetOption is tried last, so a word reaches this point only when neither the general
            // options nor the per-network ones know it.
            FailUnknownOption(word);
        }
    }
    // In "auto" the hubs and links are coloured, and below sized, by their own perturbation. With
    // another setting these fields keep their empty strings.
    if (vgrenv.sColorMode == "auto") {
        opts.sHubColorMode = "hpert";
        opts.sLinkColorMode = "lpert";
    }
    if (vgrenv.sSizeMode == "auto") {
        opts.sHubSizeMode = "hpert";
        opts.sLinkSizeMode = "lpert";
    }
    return scan;
}

namespace {

// Each file is read once: the selection with the thresholds and the one
// without them both come from the bytes in memory.
void LoadComparedNetworks(VgrDiffScan& scan, VGRClass vgrNet[2], VGRClass fullNet[2])
{
    const VgrDiffOptions& o = scan.options;
    for (int i = 0; i < 2; ++i) {
        const VgrDiffNetOptions& n = o.net[i];
        // Only the selector words get here with bRead false. Their name is opened now, so a
        // missing file fails at this point rather than in the option scan.
        if (!scan.bRead[i]) scan.sContent[i] = ReadNetBytes(n.sNetFile);
        LoadNet(vgrNet[i], n, scan.sContent[i], n.fMinFreq, n.fMinCons);
    }
    for (int i = 0; i < 2; ++i) {
        const VgrDiffNetOptions& n = o.net[i];
        // With both thresholds at zero a second load would give the same selection, so the network
        // is copied instead. If either is above zero, the bytes are parsed again with both at
        // zero.
        if (n.fMinFreq == 0.0f && n.fMinCons == 0.0f)
            fullNet[i] = vgrNet[i];  // the same selection
        else
            LoadNet(fullNet[i], n, scan.sContent[i], 0.0f, 0.0f);
        // Swapping with a temporary releases the buffer at once, where clear() could keep its
        // capacity. The bytes are not needed after the second selection is made.
        std::string().swap(scan.sContent[i]);
    }
}

// Has to follow LoadComparedNetworks, because LoadNet clears a network before filling it. The file
// is read once and its values are copied to the full selection, so both carry the same ones.
// Without a file name the network is left as loaded.
void ReadOutValues(const VgrDiffOptions& o, VGRClass vgrNet[2], VGRClass fullNet[2])
{
    for (int i = 0; i < 2; ++i) {
        if (o.net[i].sOutValFile.empty()) continue;
        vgrNet[i].mNodeOutVal = LoadOutValFile(o.net[i].sOutValFile, false);
        fullNet[i].mNodeOutVal = vgrNet[i].mNodeOutVal;
    }
}

// The summary table: the classification with the shared neighbours, cliques
// and graphlets of the two selections.
void WriteSummaryTable(const std::string& D, const VGRClass& net1, const VGRClass& net2, const VgrDiffClasses& c)
{
    // The neighbour, clique and graphlet measures all work on the same two adjacency maps, built
    // from the selected links that passed the thresholds.
    const AdjacencyMap adj1 = BuildAdjacencyMap(net1.vsSeleLinks);
    const AdjacencyMap adj2 = BuildAdjacencyMap(net2.vsSeleLinks);
    VgrDiffSharedMeasures m;
    m.vfNeighbours = CalcSharedNeighbours(adj1, adj2);
    ProgressLine("cliques and graphlet counts in progress");
    m.fCliques = CalcSharedCliques(adj1, adj2);
    m.fGraphlets = CalcGraphletsSimilarity(adj1, adj2);
    CommitTable(D + "_info.csv", VgrDiffInfoTableText(net1, net2, c, m));
}

// The link and hub tables and the .info tables of the items of each side.
void WriteItemTables(const std::string& D, const VGRClass& full1, const VGRClass& full2, const VgrDiffClasses& c)
{
    // The groups in `c` come from the thresholded networks while full1 and full2 are
    // unthresholded. A link grouped under net1 alone can therefore still exist in full2, below
    // that network's threshold.
    CommitTable(D + "_links_tab.csv", VgrDiffLinksTableText(full1, full2, c));
    CommitTable(D + "_hubs_tab.csv", VgrDiffHubsTableText(full1, full2, c));
    if (!vgrenv.bWriteInfoFile) return;
    WriteDiffLinksInfo(full1, full2, c.vsNet1Links, c.vsSharedLinks, c.vsNet2Links,
                       D + "_net1-vs-net2_difflinks.info", 1);
    WriteDiffLinksInfo(full1, full2, c.vsNet1Hubs, c.vsSharedHubs, c.vsNet2Hubs, D + "_net1-vs-net2_diffhubs.info",
                       1);
    // The networks and their groups are swapped together here. Changing only one of the two would
    // list the items of one network against the data of the other.
    WriteDiffLinksInfo(full2, full1, c.vsNet2Links, c.vsSharedLinks, c.vsNet1Links,
                       D + "_net2-vs-net1_difflinks.info", 1);
    WriteDiffLinksInfo(full2, full1, c.vsNet2Hubs, c.vsSharedHubs, c.vsNet1Hubs, D + "_net2-vs-net1_diffhubs.info",
                       1);
}

// Writes both mapping structures into the working directory and makes the
// viewer scripts load them.
void WriteMappingStructures(const VgrDiffOptions& o, VGRClass& full1, VGRClass& full2)
{
    // Only the base name is kept, so the structures land in the working directory even when the
    // mapping name holds a path. If both networks store the same text under one name, they share
    // one file; if the texts differ, a second network named "mut" with "model.pdb" gets
    // "mut_model.pdb".
    const std::string pdbOut1 = BaseName(full1.sMapPdb);
    std::string pdbOut2 = BaseName(full2.sMapPdb);
    // Two different structures of one name (a wild type and a mutant made
    // from files of the same name): the second is written under its NAME.
    if (!pdbOut2.empty() && pdbOut2 == pdbOut1 && StoredMapping(full1) != StoredMapping(full2))
        pdbOut2 = BaseName(full2.sName) + "_" + pdbOut2;
    // An existing file of either name is left as it is (with a warning when
    // it differs).
    WriteStoredStructure(full1, full1.sMapPdb, pdbOut1, o.net[0].sNetFile);
    // Both structures are written before either network is renamed, since sMapPdb is still the key
    // under which the stored text is found. After UseWrittenStructure the new name need not be a
    // key of mStoredPdbs.
    WriteStoredStructure(full2, full2.sMapPdb, pdbOut2, o.net[1].sNetFile);
    UseWrittenStructure(full1, pdbOut1);
    UseWrittenStructure(full2, pdbOut2);
}

// Writes four scripts for each output format: links and hubs, each drawn once on either network's
// structure with that network's own items first. The hub scripts pass empty link lists and put the
// hubs in the place of the nodes.
void WriteDiffScripts(const std::string& D, const VGRClass& full1, const VGRClass& full2, const VgrDiffClasses& c,
                      const ScriptSettings& script)
{
    for (const std::string& F : vgrenv.vsOut3DFormatVect) {
        WriteDiff3DScript(D + "_net1_vs_net2_linksdiff." + F, F, full1, c.vsNet1Links, c.vsNet1Nodes,
                          c.vsSharedLinks, c.vsSharedNodes, c.vsNet2Links, c.vsNet2Nodes, script);
        WriteDiff3DScript(D + "_net2_vs_net1_linksdiff." + F, F, full2, c.vsNet2Links, c.vsNet2Nodes,
                          c.vsSharedLinks, c.vsSharedNodes, c.vsNet1Links, c.vsNet1Nodes, script);
        WriteDiff3DScript(D + "_net1_vs_net2_hubsdiff." + F, F, full1, {}, c.vsNet1Hubs, {}, c.vsSharedHubs, {},
                          c.vsNet2Hubs, script);
        WriteDiff3DScript(D + "_net2_vs_net1_hubsdiff." + F, F, full2, {}, c.vsNet2Hubs, {}, c.vsSharedHubs, {},
                          c.vsNet1Hubs, script);
    }
}

// The count charts show the counts without the thresholds; the group charts
// the sizes of the groups made with them.
void PlotCountCharts(const std::string& D, const VGRClass& t1, const VGRClass& t2, const VgrDiffClasses& c)
{
    const std::string& c1 = vgrenv.sNet1Color;
    const std::string& cs = vgrenv.sSharedColor;
    const std::string& c2 = vgrenv.sNet2Color;
    // The counts are ints and container sizes; the explicit cast is needed because a braced bar
    // below would not accept a narrowing conversion from a size to a floating value.
    auto f = [](auto n) { return static_cast<float>(n); };
    PlotTwoBars(t1.sName, t2.sName, c1, c2, "Number Of Linked Nodes", D + "_lnodes_hist.png", f(t1.iNumOfSeleNodes),
                f(t2.iNumOfSeleNodes));
    PlotTwoBars(t1.sName, t2.sName, c1, c2, "Number Of Links", D + "_links_hist.png", f(t1.iNumOfSeleLinks),
                f(t2.iNumOfSeleLinks));
    PlotTwoBars(t1.sName, t2.sName, c1, c2, "Number Of Hubs", D + "_hubs_hist.png", f(t1.iNumOfHubs),
                f(t2.iNumOfHubs));
    PlotTwoBars(t1.sName, t2.sName, c1, c2, "Number Of Hub Links", D + "_hlinks_hist.png", f(t1.iNumOfHubLinks),
                f(t2.iNumOfHubLinks));
    PlotThreeBars({t1.sName, c1, f(c.vsNet1Links.size())}, {"Shared", cs, f(c.vsSharedLinks.size())},
                  {t2.sName, c2, f(c.vsNet2Links.size())}, "Number Of Links", D + "_spec_comm_links.png");
    PlotThreeBars({t1.sName, c1, f(c.vsNet1Nodes.size())}, {"Shared", cs, f(c.vsSharedNodes.size())},
                  {t2.sName, c2, f(c.vsNet2Nodes.size())}, "Number Of Linked Nodes", D + "_spec_comm_lnodes.png");
    PlotThreeBars({t1.sName, c1, f(c.vsNet1Hubs.size())}, {"Shared", cs, f(c.vsSharedHubs.size())},
                  {t2.sName, c2, f(c.vsNet2Hubs.size())}, "Number Of Hubs", D + "_spec_comm_hubs.png");
}

// The two halves go around the item word in a file name: with the default name, negative hub
// changes of the first network go to "vgrdiff_net1_neg_perthubs_in_net2." followed by the format.
// The trailing dot in the second half starts the extension.
const char* const kNetTag[2][2] = {{"_net1_", "_in_net2."}, {"_net2_", "_in_net1."}};

// The hub perturbations: their table, the drawings of each network and the
// .info tables.
void WriteHubPerturbations(const VgrDiffOptions& o, VGRClass fullNet[2], const std::vector<std::string>& vsPertHubKeys,
                           const ScriptSettings& script)
{
    const std::string& D = o.sDiffName;
    VGRClass& full1 = fullNet[0];
    VGRClass& full2 = fullNet[1];
    // Any type other than "freq" falls back to the force maps, so a new perturbation type needs a
    // branch here and in WriteLinkPerturbations.
    const bool freq = o.sPertType == "freq";
    // Each network passes its own values first and the other's second, so mHubPert holds the
    // change as seen from that network. The keys are the same union for both, so a hub found in
    // only one of them is also computed.
    full1.mHubPert = CalcDeltaPercent(vsPertHubKeys, freq ? full1.mHubFreq : full1.mHubForce,
                                      freq ? full2.mHubFreq : full2.mHubForce);
    full2.mHubPert = CalcDeltaPercent(vsPertHubKeys, freq ? full2.mHubFreq : full2.mHubForce,
                                      freq ? full1.mHubFreq : full1.mHubForce);
    // The table rows are the items of either network without the thresholds;
    // a row outside the thresholded union has no perturbation.
    const std::vector<std::string> hubRowKeys = UnionStrings(full1.vsHubs, full2.vsHubs);
    PertTableInput hubRows{&full1, &full2, &hubRowKeys, &full1.vsHubs, &full2.vsHubs, o.sPertType,
                           o.net[0].sOutValFile, o.net[1].sOutValFile};
    CommitTable(D + "_perthubs_tab.csv", PertHubsTableText(hubRows));
    std::vector<std::string> neg, pos, sel;
    for (int i = 0; i < 2; ++i) {
        VGRClass& net = fullNet[i];
        // The candidates are the hubs of the full network, but mHubPert was computed only for the
        // thresholded union, so the two key sets can differ.
        SelectPerturbed(net.vsHubs, net.mHubPert, o.fMinPert, neg, pos, sel);
        const std::string pre = D + kNetTag[i][0], post = kNetTag[i][1];
        for (const std::string& F : vgrenv.vsOut3DFormatVect) {
            WriteNetDrawing(pre + "neg_perthubs" + post + F, F, net, {}, neg, o.sHubColorMode, o.sHubSizeMode, script);
            WriteNetDrawing(pre + "pos_perthubs" + post + F, F, net, {}, pos, o.sHubColorMode, o.sHubSizeMode, script);
            WriteNetDrawing(pre + "all_perthubs" + post + F, F, net, {}, vsPertHubKeys, o.sHubColorMode,
                            o.sHubSizeMode, script);
        }
    }
    if (vgrenv.bWriteInfoFile) {
        WritePertInfo(full1, full2, vsPertHubKeys, full1.mHubPert, D + "_net1-vs-net2_perthubs.info");
        WritePertInfo(full1, full2, vsPertHubKeys, full2.mHubPert, D + "_net2-vs-net1_perthubs.info");
    }
}

// The link perturbations: their table, the drawings of each network (nodes
// valued from their perturbed links) and the .info tables.
void WriteLinkPerturbations(const VgrDiffOptions& o, VGRClass fullNet[2],
                            const std::vector<std::string>& vsPertLinkKeys, const ScriptSettings& script)
{
    const std::string& D = o.sDiffName;
    VGRClass& full1 = fullNet[0];
    VGRClass& full2 = fullNet[1];
    const bool freq = o.sPertType == "freq";
    // The same scheme as for the hubs: own values first, the other network's second, over one
    // shared set of keys. The results must be in place before the table below is made, because it
    // reads them through the two network pointers.
    full1.mLinkPert = CalcDeltaPercent(vsPertLinkKeys, freq ? full1.mLinkFreq : full1.mLinkForce,
                                       freq ? full2.mLinkFreq : full2.mLinkForce);
    full2.mLinkPert = CalcDeltaPercent(vsPertLinkKeys, freq ? full2.mLinkFreq : full2.mLinkForce,
                                       freq ? full1.mLinkFreq : full1.mLinkForce);
    const std::vector<std::string> linkRowKeys = UnionStrings(full1.vsSeleLinks, full2.vsSeleLinks);
    PertTableInput linkRows{&full1, &full2, &linkRowKeys, &full1.vsSeleLinks, &full2.vsSeleLinks, o.sPertType,
                            o.net[0].sOutValFile, o.net[1].sOutValFile};
    CommitTable(D + "_pertlinks_tab.csv", PertLinksTableText(linkRows));
    std::vector<std::string> neg, pos, sel;
    for (int i = 0; i < 2; ++i) {
        VGRClass& net = fullNet[i];
        SelectPerturbed(net.vsSeleLinks, net.mLinkPert, o.fMinPert, neg, pos, sel);
        const std::string pre = D + kNetTag[i][0], post = kNetTag[i][1];
        // The drawings need nodes as well as links, so the end nodes of each selection are
        // collected once here instead of once per output format.
        const std::vector<std::string> negNodes = GetNodesFromLinks(neg), posNodes = GetNodesFromLinks(pos),
                                       selNodes = GetNodesFromLinks(sel);
        // A node has no perturbation of its own in this step; its value is derived from the
        // perturbed links that touch it, separately for the negative, positive and combined
        // selections.
        const auto negValues = CalcNodeValuesFromLinks(neg, net.mLinkPert);
        const auto posValues = CalcNodeValuesFromLinks(pos, net.mLinkPert);
        const auto selValues = CalcNodeValuesFromLinks(sel, net.mLinkPert);
        for (const std::string& F : vgrenv.vsOut3DFormatVect) {
            // WriteNetDrawing takes its values from the network it is given, so mNodePert has to
            // be switched to the matching selection before each of the three calls. Moving these
            // assignments out of the format loop would give later formats the values left by the
            // last drawing.
            net.mNodePert = negValues;
            WriteNetDrawing(pre + "neg_pertlinks" + post + F, F, net, neg, negNodes, o.sLinkColorMode,
                            o.sLinkSizeMode, script);
            net.mNodePert = posValues;
            WriteNetDrawing(pre + "pos_pertlinks" + post + F, F, net, pos, posNodes, o.sLinkColorMode,
                            o.sLinkSizeMode, script);
            net.mNodePert = selValues;
            WriteNetDrawing(pre + "all_pertlinks" + post + F, F, net, vsPertLinkKeys, selNodes, o.sLinkColorMode,
                            o.sLinkSizeMode, script);
        }
    }
    if (vgrenv.bWriteInfoFile) {
        WritePertInfo(full1, full2, vsPertLinkKeys, full1.mLinkPert, D + "_net1-vs-net2_pertlinks.info");
        WritePertInfo(full1, full2, vsPertLinkKeys, full2.mLinkPert, D + "_net2-vs-net1_pertlinks.info");
    }
}

}  // namespace

// The order of the steps matters: load, choose the perturbation type, read the node values,
// classify, write the structures, and only then write what refers to them.
int CmdVgrDiff(std::vector<std::string> words)
{
    VgrDiffScan scan = ScanVgrDiffOptions(words);
    VgrDiffOptions& o = scan.options;
    const std::string& D = o.sDiffName;
    const ScriptSettings script{vgrenv.bWriteInfoFile, vgrenv.sPathSep, vgrenv.sColorMode};

    VGRClass vgrNet[2];
    VGRClass fullNet[2];
    LoadComparedNetworks(scan, vgrNet, fullNet);
    // Decided only now because the frame count is known after loading, and only the first network
    // is asked: up to 2 frames gives "force", 3 or more gives "freq". A type from the command line
    // is kept.
    if (o.sPertType.empty()) o.sPertType = vgrNet[0].iNumOfFrames <= 2 ? "force" : "freq";
    WriteCorrPairsDistDiff(vgrNet[0], vgrNet[1], D);
    ReadOutValues(o, vgrNet, fullNet);

    // Grouping uses the thresholded pair. Using fullNet here would make the frequency and
    // consensus options lose their effect on the groups.
    const VgrDiffClasses c = ClassifyNetworks(vgrNet[0], vgrNet[1]);
    WriteSummaryTable(D, vgrNet[0], vgrNet[1], c);

    // Link and hub tables, .info tables, structures, scripts and charts.
    const std::vector<std::string> vsPertLinkKeys = UnionStrings(vgrNet[0].vsSeleLinks, vgrNet[1].vsSeleLinks);
    // The keys to compare come from the thresholded networks, but their values are looked up in
    // the full ones. An item that passes in one network only is thus compared through the full
    // maps of both.
    const std::vector<std::string> vsPertHubKeys = UnionStrings(vgrNet[0].vsHubs, vgrNet[1].vsHubs);
    VGRClass& full1 = fullNet[0];
    VGRClass& full2 = fullNet[1];
    WriteItemTables(D, full1, full2, c);
    // WriteMappingStructures can replace sMapPdb by the written file's name, so the original names
    // are kept here for the _diff.info file at the end.
    const std::string mapPdb1 = full1.sMapPdb, mapPdb2 = full2.sMapPdb;
    // Has to come before the scripts and the perturbation drawings, which take the structure name
    // from sMapPdb.
    WriteMappingStructures(o, full1, full2);
    WriteDiffScripts(D, full1, full2, c, script);
    PlotCountCharts(D, full1, full2, c);

    WriteHubPerturbations(o, fullNet, vsPertHubKeys, script);
    WriteLinkPerturbations(o, fullNet, vsPertLinkKeys, script);
    if (vgrenv.bWriteInfoFile) {
        const std::string info = "Net1 " + o.net[0].sNetFile + " " + full1.sName + " " + mapPdb1 + "\nNet2 " +
                                 o.net[1].sNetFile + " " + full2.sName + " " + mapPdb2 + "\n";
        CommitTable(D + "_diff.info", info);
    }
    return 0;
}
