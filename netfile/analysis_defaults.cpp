#include "netfile/analysis_defaults.h"

#include <new>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "netfile/archive_stream.h"
#include "netfile/loadsteps.h"
#include "netfile/memstreams.h"
#include "netfile/netio.h"
#include "network/vgrclass.h"
#include "util/error.h"
#include "util/smallfiles.h"
#include "util/strings.h"

namespace {

// A decimal integer from the leading characters of a word (0 when it does not
// begin with a number).
int LeadingInt(const std::string& word)
{
    return static_cast<int>(std::strtol(word.c_str(), nullptr, 10));
}

// The header keys of the text form that decide the kind, read as the text
// reader reads them: only outside the MAP, LINKS, HUBS, CORR, TRJSTATS and
// COORD blocks, each key tested as a substring, its value the line's word 1.
NetworkKindFields ScanTextHeader(std::istream& in)
{
    NetworkKindFields f;
    f.sType = "VGR";
    static const char* const kBlocks[] = {"MAP", "LINKS", "HUBS", "CORR", "TRJSTATS"};
    bool open[5] = {false, false, false, false, false};
    bool coord = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (coord) {
            if (StrContains(line, "END COORD ")) coord = false;
            continue;
        }
        if (!(open[0] || open[1] || open[2] || open[3] || open[4])) {
            bool hasType = StrContains(line, "TYPE ");
            bool hasNfr = StrContains(line, "NFR ");
            if (hasType || hasNfr) {
                std::vector<std::string> words = Split(line, "");
                std::string word1 = words.size() > 1 ? words[1] : std::string();
                if (hasType) f.sType = word1;
                if (hasNfr) f.iNumOfFrames = LeadingInt(word1);
            }
        }
        bool consumed = false;
        for (int b = 0; b < 5 && !consumed; ++b) {
            if (line == std::string("BEG ") + kBlocks[b]) {
                open[b] = true;
                consumed = true;
            } else if (line == std::string("END ") + kBlocks[b]) {
                open[b] = false;
                consumed = true;
            }
        }
        if (consumed) continue;
        if (StrContains(line, "BEG COORD ")) coord = true;
    }
    return f;
}

NetworkKindFields ReadBinaryHeader(std::istream& in)
{
    InflatingReader src(in);
    PortableHeaderReader ar(src);
    NetworkKindFields f;
    ar.SkipString();  // 1 sName
    ar.SkipString();  // 2 sDate
    (void)ar.U(4);    // 3 fImin
    for (int k = 4; k <= 8; ++k) ar.SkipString();  // sSourceFile, sMol, sTrj, sLab, sSele
    (void)ar.U(4);                                  // 9 iNumOfNets
    f.iNumOfFrames = ar.I32();                      // 10
    std::uint64_t nets = ar.U(8);                   // 11 vsNets
    for (std::uint64_t k = 0; k < nets; ++k) ar.SkipString();
    f.sType = ar.String();                          // 12 sType
    return f;
}


// The kind fields of the network file read from the stream, which stands at
// its first byte; `fileName` names the file in messages.
NetworkKindFields KindFieldsOfStream(std::istream& in, const std::string& fileName)
{
    // The lines scanned are kept to tell why a file is neither form.
    std::string scanned;
    switch (NetworkFormOfStream(in, &scanned)) {
    case NetworkForm::Binary:
        return FailOnInputError([&] { return ReadBinaryHeader(in); }, [&](const char* why) {
            return "error: invalid or corrupted file: " + fileName + "\n" + why;
        });
    case NetworkForm::Text:
        return ScanTextHeader(in);
    case NetworkForm::Neither:
        break;
    }
    Fail("error: invalid or corrupted file: " + fileName + "\n" + WhyNotANetworkFile(scanned));
}

}  // namespace

NetworkKindFields ReadNetworkKindFields(const std::string& fileName)
{
    FailIfUnreadable(fileName, "unable to open vgr file: " + fileName);
    std::ifstream in(fileName, std::ios::binary);
    if (!in) Fail("unable to open vgr file: " + fileName);
    return KindFieldsOfStream(in, fileName);
}

NetworkKindFields KindFieldsOfContent(const std::string& content, const std::string& fileName)
{
    MemoryInBuf buf(content.data(), content.size());
    std::istream in(&buf);
    return KindFieldsOfStream(in, fileName);
}

AnalysisOptions GetDefaultOptions(const std::string& selector, bool logDefaults)
{
    int kind;
    if (selector == "pdb") {
        kind = kSingleStructureNet;
    } else if (selector == "trj") {
        kind = kTrajectoryNet;
    } else {
        NetworkKindFields f = ReadNetworkKindFields(selector);
        kind = NetworkKindOf(f.iNumOfFrames, f.sType);
    }
    AnalysisOptions opts = DefaultOptionsOfKind(kind);
    if (logDefaults) LogDefaultOptions(selector, kind, opts);
    return opts;
}
