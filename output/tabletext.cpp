/*
 * Appends numbers and node fields to a caller-owned string and hands the finished text to a file.
 * The Put functions only append, so a row is built by calling them in column order, and CommitText
 * comes last.
 */
#include "output/tabletext.h"

#include <cmath>

#include "lifecycle/atomicfile.h"
#include "util/format.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "lifecycle/writefailure.h"

namespace psgtext {

void PutReal(std::string& out, float value)
{
    AppendDefaultFormat(out, std::isfinite(value) ? static_cast<double>(value) : 0.0);
}

void PutInt(std::string& out, long long value) { out += std::to_string(value); }

// Both branches append three fields, so later columns stay aligned for a node the structure lacks.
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

void CommitText(const std::string& fileName, const std::string& text, const std::string& failPrefix,
                const std::string& failSuffix)
{
    // The lambda builds the message from the status and reason it is given, using the shown file
    // name twice: inside the caller's wording and on its own.
    WriteTextOrFail(fileName, text, [&](AtomicWrite status, const std::string& why) {
        const std::string shown = ShownFileName(fileName);
        return WriteFailureLine(status, failPrefix + shown + failSuffix, shown, why);
    });
}

}  // namespace psgtext
