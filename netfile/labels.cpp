// The network's labels reader: node id -> label pairs kept in both directions.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "network/vgrclass.h"
#include "util/globalenv.h"
#include "util/strings.h"

std::map<std::string, std::string> VGRClass::LoadLabFile(const std::string& sLabFile)
{
    mNodeLabel.clear();
    mLabelNode.clear();
    std::map<std::string, std::string> result;
    if (sLabFile.empty()) return result;

    std::ifstream in(sLabFile);
    if (!in.is_open()) {
        std::cerr << "unable to open lab file: " << sLabFile << std::endl;
        std::exit(1);
    }
    std::string line;
    int lineNo = 0;
    // A stream that opens but cannot be read (a directory) ends the loop too.
    while (!in.eof() && std::getline(in, line)) {
        ++lineNo;
        const auto last = line.find_last_not_of(" \t\r\n\v\f");
        line.erase(last == std::string::npos ? 0 : last + 1);
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> words = Split(line, "");
        const std::string& node = words[0];
        const std::string label = words.size() > 1 ? words[1] : std::string();
        if (label.find('\x07') != std::string::npos) {
            std::cerr << "invalid label defined in file: " << sLabFile << " at line: " << lineNo << "; ``\x07''"
                      << " character is not allowed" << std::endl;
            std::exit(1);
        }
        if (vgrenv.bDebugFlag) {
            std::cerr << "[i] {LoadLabFile} from file " << sLabFile << " adding pair " << node << " " << label
                      << std::endl;
        }
        result[node] = label;
        mNodeLabel[node] = label;
        mLabelNode[label] = node;
    }
    return result;
}
