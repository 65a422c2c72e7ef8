// Default analysis options of a network file, and the refresh of a freshly
// written single-structure network file with its own frame statistics.
#pragma once

#include <string>

#include "network/analysis_options.h"

// The header fields that decide the kind of a network.
struct NetworkKindFields {
    int iNumOfFrames = 0;   // NFR
    std::string sType;      // TYPE
};

// Reads NFR and TYPE of a network file without loading the whole network:
// the text form is scanned as the text reader reads its header keys (TYPE is
// "VGR" when the file has no TYPE line), the binary form is inflated only as
// far as its twelfth stored field. A file that cannot be opened gives "unable
// to open vgr file: <name>", a file of neither form or a damaged binary header
// "error: invalid or corrupted file: <name>" and the reason (FatalError).
NetworkKindFields ReadNetworkKindFields(const std::string& fileName);

// The same fields read from the content of a network file already in memory;
// `fileName` names it in messages.
NetworkKindFields KindFieldsOfContent(const std::string& content, const std::string& fileName);

// The defaults for "pdb" (single structure), "trj" (trajectory) or a network
// file (its kind from NFR and TYPE: NFR 1 single structure, else TYPE "CNS"
// consensus, else trajectory). With logDefaults (the debug flag) the
// selector, the kind and every field are logged on standard error.
AnalysisOptions GetDefaultOptions(const std::string& selector, bool logDefaults);

// Reloads a network file with the default options of its kind, replaces its
// trajectory statistics by those of the network taken as its own single frame
// (sampling 1), and saves it again under the same file name in the form that
// outFormat names ("txt" or "bin"); logDefaults logs the defaults of the load.
// (Defined with the analysis loader.)
void RefreshNetworkFile(const std::string& fileName, const std::string& outFormat, bool logDefaults,
                        unsigned threads);
