// External node values: every node gets the value the file gives it (0 when
// the file does not name it), every link the mean of its two ends.
#include <map>
#include <string>
#include <utility>

#include "network/vgrclass.h"
#include "util/linkkey.h"
#include "util/smallfiles.h"

void VGRClass::LoadNodeOutValues(std::string sOutValFile, bool bRescale)
{
    bOutValLoaded = true;
    mNodeOutVal.clear();
    const std::map<std::string, float> values = LoadOutValFile(sOutValFile, bRescale);
    for (const std::string& node : vsNodes) {
        auto it = values.find(node);
        mNodeOutVal[node] = it != values.end() ? it->second : 0.0f;
    }
    mLinkOutVal.clear();
    for (const std::string& link : vsLinks) {
        const std::vector<std::string> ends = ::SplitLink(link);
        float sum = 0.0f;
        for (const std::string& end : ends) {
            auto it = mNodeOutVal.find(end);
            if (it != mNodeOutVal.end()) sum += it->second;
        }
        mLinkOutVal[link] = sum * 0.5f;
    }
}
