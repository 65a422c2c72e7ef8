// The walk patterns behind the neighbour-walk orbit counters and the one
// engine that counts them.
//
// A pattern places the root a and then b, c, d (and e) one by one. A walked
// position takes every entry of the list of an already placed node, so a
// node standing m times there is taken m times; a node-list position takes
// the nodes of the node list (once per occurrence) that stand in, or whose
// list holds, an already placed node. All positions must be different nodes,
// and each link test "x~y" needs x to stand in the list of y. The count of a
// root is the number of accepted ordered assignments. The engine rejects a
// repeat or a failed test as soon as the positions involved are placed, and
// counts trailing positions that carry no test in closed form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "topology/adjacency.h"
#include "topology/graph_index.h"

namespace topo {

struct WalkPattern {
    enum class Source { kWalk, kNodeListOut, kNodeListIn };
    struct Position {
        int parent = -1;
        Source source = Source::kWalk;
        std::int64_t minLengthExclusive = -1;  // list of the placed node must be longer
    };
    int size = 0;                               // positions, the root included
    Position pos[5];
    std::vector<std::pair<int, int>> tests;     // (x, y): x stands in the list of y
};

// Parses "[#p>n ...] b:a c:b d:*b e:^c | x~y ...": position b walks a's list,
// "*b" takes node-list nodes from b's list, "^b" node-list nodes whose list
// holds b; "#p>n" requires p's list to hold more than n entries.
WalkPattern ParseWalkPattern(const std::string& text);

// The pattern of orbit 4..71 (neighbour-walk orbits only).
const WalkPattern& OrbitWalkPattern(int orbit);
bool IsWalkOrbit(int orbit);

// Count of every node number for one pattern (index by node number).
std::vector<std::int64_t> CountWalkPattern(const GraphIndex& g, const WalkPattern& p);

// Per-node counts into the distribution, node-list order.
OrbitDistribution ToDistribution(const GraphIndex& g, const std::vector<std::int64_t>& counts);

}  // namespace topo
