// Small file and script helpers of the output tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace outtest {

using tvtest::ReadAll;

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The lines gnuplot reads from a script written as a shell here-document
// ("cat << __EOF | gnuplot &> /dev/null", the lines, "__EOF", with "\$" for
// a dollar sign gnuplot must see): the lines between the two, with "\$"
// read as "$". An empty list when the opening or closing line is missing.
inline std::vector<std::string> HereDocumentBody(const std::vector<std::string>& hereDoc)
{
    if (hereDoc.size() < 2 || hereDoc.front() != "cat << __EOF | gnuplot &> /dev/null" || hereDoc.back() != "__EOF")
        return {};
    std::vector<std::string> body;
    for (std::size_t i = 1; i + 1 < hereDoc.size(); ++i) {
        std::string line;
        const std::string& in = hereDoc[i];
        for (std::size_t k = 0; k < in.size(); ++k) {
            if (in[k] == '\\' && k + 1 < in.size() && in[k + 1] == '$') continue;
            line += in[k];
        }
        body.push_back(line);
    }
    return body;
}

}  // namespace outtest
