// Structure texts kept compressed inside a network.
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "util/smallfiles.h"

void VGRClass::StorePdbFile(const std::string& sPdbFile)
{
    const std::string text = ReadFileToString(sPdbFile);
    mStoredPdbs[sName + ".pdb"] = CompressString(text);
}

void VGRClass::WriteStoredPdb(const std::string& sPdbName)
{
    if (sPdbName.empty()) return;
    auto it = mStoredPdbs.find(sPdbName);
    if (it == mStoredPdbs.end()) {
        std::cerr << "missing coordinate data for file: " << sPdbName << std::endl;
        if (vsPdbs.empty() || (it = mStoredPdbs.find(vsPdbs.front())) == mStoredPdbs.end()) {
            // Nothing stored to fall back on: nothing is written.
            return;
        }
        std::cerr << "using " << vsPdbs.front() << " as " << sPdbName << std::endl;
    }
    // The name may come from a network file: only its base name is used, so
    // the file is always written into the working directory.
    const std::string outName = BaseName(sPdbName);
    if (outName.empty() || outName == "." || outName == "..") {
        std::cerr << "error: unable to open file: " << sPdbName << std::endl;
        std::exit(1);
    }
    std::string text;
    try {
        text = DecompressStringBounded(it->second, kMaxInflatedBytes);
    } catch (const std::exception& e) {
        std::cerr << "error: invalid coordinate data stored for " << it->first << ": " << e.what() << std::endl;
        std::exit(1);
    }
    WriteStringToFile(outName, text);
}
