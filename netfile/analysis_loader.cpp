#include "netfile/analysis_loader.h"

#include <utility>

#include "netfile/analysis_defaults.h"
#include "netfile/binnet.h"
#include "netfile/frame_stats.h"
#include "netfile/loadsteps.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"

namespace {

// The defaults of the kind that the header fields name, logged as
// GetDefaultOptions logs them for the file.
AnalysisOptions DefaultsOfFields(const NetworkKindFields& fields, const std::string& fileName, bool logDefaults)
{
    const int kind = NetworkKindOf(fields.iNumOfFrames, fields.sType);
    AnalysisOptions opts = DefaultOptionsOfKind(kind);
    if (logDefaults) LogDefaultOptions(fileName, kind, opts);
    return opts;
}

// The network becomes its own single frame: earlier statistics, pairs
// included, must not mix with the new counts.
void TakeAsOwnSingleFrame(VGRClass& vgr)
{
    vgr.mTrjStatsSingle.clear();
    vgr.mTrjStatsPair.clear();
    CalcFrameNetStats(vgr);
    AccumulateTrjStats(vgr);
    vgr.iTrjStatsSampling = 1;
}

}  // namespace

AnalysisNetworkFile ReadAnalysisNetworkFile(const std::string& fileName, bool logDefaults)
{
    AnalysisNetworkFile file;
    file.sFileName = fileName;
    file.content = ReadNetworkFileBytes(fileName, "unable to open vgr file: " + fileName);
    file.defaults = DefaultsOfFields(KindFieldsOfContent(file.content, fileName), fileName, logDefaults);
    return file;
}

AnalysisOptions LoadAnalysisNetwork(VGRClass& net, AnalysisNetworkFile&& file, const LoadRequest& request)
{
    auto content = std::make_shared<const std::string>(std::move(file.content));
    file.content.clear();
    AnalysisOptions opts = file.defaults;
    if (request.applyOverrides) request.applyOverrides(opts);
    net.Clear();
    LoadNetworkFromMemory(net, std::move(content), file.sFileName,
                          LoadParamsOf(opts, request.sMapPdb, request.sLabFile, request.bTrjStatsPair));
    return opts;
}

AnalysisOptions LoadAnalysisNetwork(VGRClass& net, const std::string& fileName, const LoadRequest& request)
{
    return LoadAnalysisNetwork(net, ReadAnalysisNetworkFile(fileName, request.bDebug), request);
}

void RefreshNetworkFile(const std::string& fileName, const std::string& outFormat, bool logDefaults,
                        unsigned threads)
{
    VGRClass vgr;
    LoadRequest request;
    request.bDebug = logDefaults;
    LoadAnalysisNetwork(vgr, fileName, request);
    TakeAsOwnSingleFrame(vgr);
    vgr.sFileName = fileName;
    SaveNetwork(vgr, outFormat, threads);
}

namespace {

// The single save of SaveNetworkRefreshed. With `owned`, the network is the
// caller's to give up: in the binary form its correlations move into the saved
// network instead of passing through the archive (the archive keeps them bit
// for bit and no load step reads them), so a network with millions of
// correlation pairs is not held twice.
void SaveRefreshed(const VGRClass& net, VGRClass* owned, const std::string& outFormat, bool logDefaults,
                  unsigned threads)
{
    // What a save followed by a reload with the defaults of the file's kind
    // gives, computed in memory: the network is taken through its own file
    // form and back (the binary form's archive needs no compression for that).
    const bool text = outFormat == "txt";
    if (!text && outFormat != "bin") return;  // SaveNetwork writes nothing either
    const std::string fileName = CompleteNetworkFileName(net);
    AnnounceSlowSave(net, fileName, net.mLinkCorr.size());
    VGRClass reloaded;
    reloaded.Clear();
    if (text) {
        const std::string content = FormatTextNetwork(net);
        const AnalysisOptions opts =
            DefaultsOfFields(KindFieldsOfContent(content, fileName), fileName, logDefaults);
        ParseTextNetwork(reloaded, content, fileName, LoadParamsOf(opts));
    } else {
        // NFR and TYPE are stored in the archive exactly as the network has them.
        const AnalysisOptions opts = DefaultsOfFields({net.iNumOfFrames, net.sType}, fileName, logDefaults);
        CorrPairsMap corr;
        if (owned != nullptr) corr.swap(owned->mLinkCorr);
        LoadBinaryArchive(reloaded, NetworkToArchive(net), fileName, LoadParamsOf(opts));
        if (owned != nullptr) {
            owned->Clear();
            reloaded.mLinkCorr.swap(corr);
        }
    }
    TakeAsOwnSingleFrame(reloaded);
    reloaded.sFileName = fileName;
    if (text) {
        WriteTextNetwork(reloaded);  // streamed: the text is never held whole
        return;
    }
    // The correlations are the bulk of a big network: once they are in the
    // archive they go, before the end of its stream is written.
    WriteBinaryNetworkFile(reloaded, fileName, threads, [&reloaded, owned] {
        if (owned != nullptr) CorrPairsMap().swap(reloaded.mLinkCorr);
    });
}

}  // namespace

void SaveNetworkRefreshed(const VGRClass& net, const std::string& outFormat, bool logDefaults, unsigned threads)
{
    SaveRefreshed(net, nullptr, outFormat, logDefaults, threads);
}

void SaveNetworkRefreshed(VGRClass&& net, const std::string& outFormat, bool logDefaults, unsigned threads)
{
    SaveRefreshed(net, &net, outFormat, logDefaults, threads);
}
