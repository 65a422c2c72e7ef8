#include "calc/cmd_lcsprof.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>

#include "contacts/imin.h"
#include "lifecycle/atomicfile.h"
#include "netfile/analysis_loader.h"
#include "network/vgrclass.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "lifecycle/writefailure.h"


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

// A parameter word as a number. A word that is no number by IsNumberValue
// ends the command with the parameter's message, which names the exponent
// when the word would read as a number with one.
double LcsParameter(const std::string& word, const std::string& message)
{
    char* end = nullptr;
    const double x = std::strtod(word.c_str(), &end);
    if (IsNumberValue(word)) return x;  // beyond double precision: infinite, refused as too large
    const bool exponent = !word.empty() && *end == '\0' && word.find_first_of("eE") != std::string::npos &&
                          word.find_first_of("xX") == std::string::npos &&
                          std::isdigit(static_cast<unsigned char>(word.back()));
    if (exponent) Fail(message + ": write the number in plain digits, without an exponent");
    Fail(message);
}

// A value too large for single precision, where every value is used.
void FailIfBeyondSinglePrecision(double value, const std::string& message)
{
    if (value > 0.0 && !std::isfinite(static_cast<float>(value)))
        Fail(message + ", which is too large to use: the largest is " + Num(std::numeric_limits<float>::max()));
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
    WriteTextOrFail(fileName, text, [&fileName](AtomicWrite status, const std::string& why) {
        return WriteFailureLine(status, "unable to create the largest cluster size profile output file " + fileName,
                                fileName, why);
    });
}

std::vector<std::pair<float, float>> CalcLcsProfile(std::string vgrFile, bool write, float first, float last,
                                                    float step)
{
    VGRClass net;
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.bTrjStatsPair = false;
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
    const double first = LcsParameter(words[1], m2), last = LcsParameter(words[2], m3),
                 step = LcsParameter(words[3], m4);
    if (first < 0.0) Fail(m2);
    FailIfBeyondSinglePrecision(first, m2);
    FailIfBeyondSinglePrecision(last, m3);
    FailIfBeyondSinglePrecision(step, m4);
    // The comparisons and the stepping are in single precision.
    const float first32 = static_cast<float>(first), last32 = static_cast<float>(last),
                step32 = static_cast<float>(step);
    if (first32 >= last32) Fail(m3);
    if (step <= 0.0) Fail(m4);
    if (step32 <= 0.0f)
        Fail(m4 + ", which is too small to use: the smallest is " +
             Num(std::numeric_limits<float>::denorm_min()));
    if (!LcsProfileImins(first32, last32, step32))
        Fail("-lcsprof needs a fourth parameter that changes the Imin from one row to the next, as written with 6 "
             "significant digits; " +
             words[3] + " passed");
    CalcLcsProfile(words[0], true, first32, last32, step32);
    return 0;
}
