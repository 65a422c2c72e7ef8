// Structure texts kept compressed inside a network.
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <new>
#include <string>

#include "netfile/storedpdb.h"
#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "util/atomicfile.h"
#include "util/error.h"
#include "util/smallfiles.h"

void VGRClass::StorePdbFile(const std::string& sPdbFile)
{
    const std::string text = ReadFileToString(sPdbFile);
    mStoredPdbs[sName + ".pdb"] = CompressString(text);
}

void WriteStoredStructure(const VGRClass& net, const std::string& sPdbName, const std::string& sOutName,
                          const std::string& sNetworkFile)
{
    if (sPdbName.empty()) return;
    auto it = net.mStoredPdbs.find(sPdbName);
    if (it == net.mStoredPdbs.end()) {
        std::cerr << "missing coordinate data for file: " << sPdbName << '\n';
        if (net.vsPdbs.empty() || (it = net.mStoredPdbs.find(net.vsPdbs.front())) == net.mStoredPdbs.end()) {
            // Nothing stored to fall back on: nothing is written.
            return;
        }
    }
    if (sOutName.empty() || sOutName == "." || sOutName == ".." || sOutName.find('/') != std::string::npos)
        Fail("error: unable to open file: " + sPdbName);
    if (it->first != sPdbName) std::cerr << "using " << it->first << " as " << sOutName << '\n';
    const std::string text = FailOnInputError(
        [&] { return DecompressStringBounded(it->second, kMaxInflatedBytes); },
        [&](const char* why) { return "error: invalid coordinate data stored for " + it->first + ": " + why; });
    // The user's own file of that name is never replaced.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(sOutName, ec))) {
        const bool same = std::filesystem::is_regular_file(sOutName, ec) && ReadFileToString(sOutName) == text;
        if (!same)
            std::cerr << "warning: " << sOutName << " exists and differs from the structure stored in "
                      << (sNetworkFile.empty() ? std::string("the network") : sNetworkFile) << "; left unchanged\n";
        return;
    }
    WriteTextOrFail(sOutName, text, [&sOutName](AtomicWrite, const std::string& why) {
        return "error: unable to open file: " + sOutName + ": " + why;
    });
}

void VGRClass::WriteStoredPdb(const std::string& sPdbName, const std::string& sNetworkFile) const
{
    // The name may come from a network file: only its base name is used, so
    // the file is always written into the working directory.
    WriteStoredStructure(*this, sPdbName, BaseName(sPdbName), sNetworkFile);
}
