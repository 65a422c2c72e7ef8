/*
 * Small helpers that append numbers and node cells to a growing text, choose an output name and
 * write the finished text to disk in one step.
 */
#include "psg/tabletext.h"

#include <cmath>
#include <cstdio>

#include "util/atomicfile.h"
#include "util/error.h"
#include "util/smallfiles.h"

namespace psgtext {

// NaN and infinity are written as 0. Other values get six significant digits, so 4.6666667 becomes
// 4.66667.
void PutReal(std::string& out, float value)
{
    double d = static_cast<double>(value);
    if (!std::isfinite(d)) d = 0.0;
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%g", d);
    out.append(buf, static_cast<std::size_t>(n));
}

void PutInt(std::string& out, long long value) { out += std::to_string(value); }

// Appends three cells in either case, so the columns stay aligned.
void PutTriple(std::string& out, const VGRClass& net, const std::string& node)
{
    if (net.IsValidNodeOrLink(node)) {
        out += '\t';
        out += net.GetNodeSegment(node);
        out += '\t';
        out += net.GetNodePos(node);
        out += '\t';
        out += net.GetNodeAtom(node);
    } else {
        out += "\tNaN\tNaN\tNaN";
    }
}

std::string StemOf(const VGRClass& net)
{
    return net.sBaseName.empty() ? BaseName(net.sName) : net.sBaseName;
}

// Does not return normally on failure.
void CommitText(const std::string& fileName, const std::string& text, const std::string& failPrefix,
                const std::string& failSuffix)
{
    std::string why;
    if (WriteFileAtomically(fileName, text, why) != AtomicWrite::Ok) Fail(failPrefix + fileName + failSuffix + ": " + why);
}

}  // namespace psgtext
