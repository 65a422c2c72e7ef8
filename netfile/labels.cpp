// The network's labels: node id -> label pairs kept in both directions.
#include <map>
#include <string>

#include "network/vgrclass.h"
#include "util/smallfiles.h"

std::map<std::string, std::string> VGRClass::LoadLabFile(const std::string& sLabFile)
{
    mNodeLabel.clear();
    mLabelNode.clear();
    std::map<std::string, std::string> result;
    // The labels file reader of every command; a later line wins in each map.
    ReadLabFile(sLabFile, [&](const std::string& node, const std::string& label) {
        result[node] = label;
        mNodeLabel[node] = label;
        mLabelNode[label] = node;
    });
    return result;
}
