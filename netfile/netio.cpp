#include "netfile/netio.h"

#include <fstream>
#include <string_view>

#include "netfile/binnet.h"
#include "netfile/netfile_error.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "util/globalenv.h"

bool IsTextNetworkContent(const std::string& content)
{
    std::string_view rest(content);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line[0] != '#') return line == "VGR 3.0";
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return false;
}

void TryLoadNetworkFromMemory(VGRClass& net, const std::string& content, const std::string& fileName,
                              const std::string& mergeClust, bool glyFlag, const std::string& mapPdb,
                              const std::string& labFile, float minFreq, float minCons)
{
    if (IsTextNetworkContent(content)) {
        ParseTextNetwork(net, content, fileName, mergeClust, glyFlag, mapPdb, labFile, minFreq, minCons);
    } else {
        LoadBinaryNetworkBytes(net, content, fileName, mergeClust, glyFlag, mapPdb, labFile, minFreq, minCons);
    }
}

void TryLoadNetwork(VGRClass& net, const std::string& fileName, const std::string& mergeClust, bool glyFlag,
                    const std::string& mapPdb, const std::string& labFile, float minFreq, float minCons)
{
    {
        std::ifstream probe(fileName);
        if (!probe.is_open()) throw NetFileError("unable to open vgr file: " + fileName);
    }
    // The file is read once; a name that opens but cannot be read (a
    // directory) is neither form.
    std::string content, error;
    if (!TryReadFileToString(fileName, content, error)) {
        throw NetFileError("error: invalid or corrupted file: " + fileName + "\n" + error);
    }
    TryLoadNetworkFromMemory(net, content, fileName, mergeClust, glyFlag, mapPdb, labFile, minFreq, minCons);
}

void LoadNetwork(VGRClass& net, std::string fileName, std::string mergeClust, bool glyFlag, std::string mapPdb,
                 std::string labFile, float minFreq, float minCons)
{
    try {
        TryLoadNetwork(net, fileName, mergeClust, glyFlag, mapPdb, labFile, minFreq, minCons);
    } catch (const NetFileError& e) {
        ExitWithNetFileError(e);
    }
}

void SaveNetwork(VGRClass& net)
{
    if (vgrenv.sOutFormat == "txt") {
        WriteTextNetwork(net);
    } else if (vgrenv.sOutFormat == "bin") {
        SaveBinaryNetwork(net);
    }
}
