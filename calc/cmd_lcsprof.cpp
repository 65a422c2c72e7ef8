#include "calc/cmd_lcsprof.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "contacts/imin.h"
#include "util/atomicfile.h"
#include "netfile/analysis_loader.h"
#include "network/vgrclass.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"


namespace {

// A number as the table writes it: general notation, 6 significant digits.
std::string Num(float v)
{
    std::ostringstream s;
    s << static_cast<double>(v);
    return s.str();
}

// The text of Num, without a stream: the step check formats up to a million
// values.
void WriteAsTable(float v, char (&text)[32])
{
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
}

}  // namespace

std::optional<std::vector<float>> LcsProfileImins(float first, float last, float step)
{
    std::vector<float> imins;
    if (!(step > 0.0f)) return std::nullopt;
    char previous[32] = "", text[32] = "";
    for (std::int64_t i = 0;; ++i) {
        const float imin = static_cast<float>(static_cast<double>(first) +
                                              static_cast<double>(i) * static_cast<double>(step));
        if (!(imin <= last)) break;
        // Rows increase, so two rows that read the same are neighbours; with
        // 6 significant digits a step too small shows within about a million
        // rows.
        WriteAsTable(imin, text);
        if (!imins.empty() && (!(imin > imins.back()) || std::strcmp(text, previous) == 0)) return std::nullopt;
        std::memcpy(previous, text, sizeof text);
        imins.push_back(imin);
    }
    return imins;
}

std::vector<std::pair<float, float>> LcsProfileRows(const std::vector<std::string>& links,
                                                    const std::map<std::string, float>& strengths,
                                                    int nodeCount, float first, float last, float step)
{
    const std::vector<float> imins = LcsProfileImins(first, last, step).value_or(std::vector<float>{});
    std::vector<float> pct = CalcLargestClusterProfile(links, strengths, nodeCount, imins);
    std::vector<std::pair<float, float>> rows;
    rows.reserve(imins.size());
    for (std::size_t k = 0; k < imins.size(); ++k) rows.emplace_back(imins[k], pct[k]);
    return rows;
}

void WriteLcsProfile(const std::string& fileName, const std::vector<std::pair<float, float>>& rows)
{
    std::string text = "Imin,Pop%\n";
    for (const auto& [imin, pct] : rows) text += Num(imin) + "," + Num(pct) + "\n";
    WriteTextOrFail(fileName, text, [](AtomicWrite, const std::string&) {
        return std::string("unable to create the largest cluster size profile output file");
    });
}

std::vector<std::pair<float, float>> CalcLcsProfile(std::string vgrFile, bool write, float first, float last,
                                                    float step)
{
    VGRClass net;
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.applyOverrides = [](AnalysisOptions& opts) {
        opts.sMergeClust = "no";
        opts.bGlyFlag = true;
        opts.fMinFreq = -1.0f;
        opts.fMinCons = -1.0f;
    };
    LoadAnalysisNetwork(net, vgrFile, request);
    // The table goes to the working directory whatever the stored name holds.
    const std::string table = BaseName(net.sName) + "_lcs_profile.csv";
    std::vector<std::pair<float, float>> rows =
        LcsProfileRows(net.vsLinks, net.mLinkForce, net.iNumOfNodes, first, last, step);
    if (write) WriteLcsProfile(table, rows);
    return rows;
}

int CmdLcsProf(std::vector<std::string> words)
{
    if (words.size() != 4)
        Fail("-lcsprof needs 4 parameters: vgr_file   first_imin   last_imin   step_imin; " +
             std::to_string(words.size()) + " passed");
    const std::string m2 = "-lcsprof needs a float number >= 0 as second parameter; " + words[1] + " passed";
    const std::string m3 =
        "as third parameter, -lcsprof needs a float number > than the second parameter; " + words[2] + " passed";
    const std::string m4 = "-lcsprof needs a float number > 0 as fourth parameter; " + words[3] + " passed";
    // Every word must be a number before any range is checked.
    float first = static_cast<float>(RealValue(words[1], m2));
    float last = static_cast<float>(RealValue(words[2], m3));
    float step = static_cast<float>(RealValue(words[3], m4));
    if (first < 0.0f) Fail(m2);
    if (first >= last) Fail(m3);
    if (step <= 0.0f) Fail(m4);
    if (!LcsProfileImins(first, last, step))
        Fail("-lcsprof needs a fourth parameter that changes the Imin from one row to the next, as written with 6 "
             "significant digits; " +
             words[3] + " passed");
    CalcLcsProfile(words[0], true, first, last, step);
    return 0;
}
