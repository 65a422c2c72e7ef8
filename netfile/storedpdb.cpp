// Structure texts kept compressed inside a network.
#include <new>
#include <iostream>
#include <stdexcept>
#include <string>

#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "util/error.h"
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
        std::cerr << "missing coordinate data for file: " << sPdbName << '\n';
        if (vsPdbs.empty() || (it = mStoredPdbs.find(vsPdbs.front())) == mStoredPdbs.end()) {
            // Nothing stored to fall back on: nothing is written.
            return;
        }
    }
    // The name may come from a network file: only its base name is used, so
    // the file is always written into the working directory.
    const std::string outName = BaseName(sPdbName);
    if (outName.empty() || outName == "." || outName == "..") Fail("error: unable to open file: " + sPdbName);
    if (it->first != sPdbName) std::cerr << "using " << it->first << " as " << outName << '\n';
    std::string text;
    try {
        text = DecompressStringBounded(it->second, kMaxInflatedBytes);
    } catch (const std::bad_alloc&) {
        throw;  // not a fault of the file: out of memory
    } catch (const std::exception& e) {
        Fail("error: invalid coordinate data stored for " + it->first + ": " + e.what());
    }
    WriteStringToFile(outName, text);
}
