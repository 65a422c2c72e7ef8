// The frame reader of network trajectories as plain line-by-line code: every
// row is split, converted and keyed anew, and the link lists and maps of the
// frame are built from nothing. The reader's kept keys and reused storage
// must give the same frames.
#pragma once

#include <cstdlib>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "netfile/trj.h"
#include "util/format.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace reftrj {

struct Frame {
    int iFrame = 0;
    float fImin2 = 0.0f;
    std::vector<std::string> vsLinks, vsSeleLinks, vsCutLinks;
    std::map<std::string, float> mLinkForce, mLinkFreq;
};

// Reads the next frame from `in` (positioned as the reader's stream is) with
// the node map of the opened trajectory `trj`; false when no "END FRM" line
// closed it.
inline bool ReadFrame(std::istream& in, TrjClass& trj, bool useFrameImin, bool glyFlag, Frame& f)
{
    f = Frame{f.iFrame, f.fImin2, {}, {}, {}, {}, {}};
    float threshold = trj.fImin;
    bool open = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (StrContains(line, "BEG FRM")) {
            const std::vector<std::string> w = Split(line, "");
            f.iFrame = w.size() > 2 ? static_cast<int>(std::strtol(w[2].c_str(), nullptr, 10)) : 0;
            f.fImin2 = w.size() > 3 ? static_cast<float>(std::strtod(w[3].c_str(), nullptr)) : 0.0f;
            open = true;
            if (useFrameImin) threshold = f.fImin2;
            continue;
        }
        if (StrContains(line, "END FRM")) return true;
        if (!open) continue;
        const std::vector<std::string> w = Split(line, "");
        if (w.size() < 3) continue;
        const int i1 = static_cast<int>(std::strtol(w[0].c_str(), nullptr, 10));
        const int i2 = static_cast<int>(std::strtol(w[1].c_str(), nullptr, 10));
        if (!glyFlag && (trj.mIndexIsGly[i1] || trj.mIndexIsGly[i2])) continue;
        const float strength = RoundFloat(2, static_cast<float>(std::strtod(w[2].c_str(), nullptr)));
        const std::string key = MakeLinkKey(trj.mIndexNode[i1], trj.mIndexNode[i2]);
        f.vsLinks.push_back(key);
        f.mLinkForce[key] = strength;
        f.mLinkFreq[key] = 100.0f;
        if (strength >= threshold) {
            f.vsSeleLinks.push_back(key);
            f.vsCutLinks.push_back(key);
        }
    }
    return false;
}

}  // namespace reftrj
