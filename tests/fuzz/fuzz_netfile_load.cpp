// libFuzzer target for the network-file loader, both forms.
//
// Build and run from the top of the source tree (clang, in a build tree of
// its own):
//   cmake -S . -B build-fuzz -G Ninja -DTARVELIX_FUZZ=ON -DTARVELIX_BENCH=OFF \
//         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//   ninja -C build-fuzz fuzz_netfile_load
//   mkdir -p corpus && build-fuzz/tests/fuzz/fuzz_netfile_load corpus \
//         tests/fuzz/seeds/netfile -max_total_time=300 -timeout=2
//
// The first input byte picks what the rest is: 0 a whole network file, 1 the
// archive inside a binary file (compressed and given the magic here, so the
// fuzzer reaches the archive reader), 2 the lines of a text file after its
// "VGR 3.0" line. The loader throws FatalError on a bad
// file; anything else escaping (another exception, a crash, a sanitizer
// report, a hang) is a finding. A network that loads is written in both forms
// and loaded again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netfile/binnet.h"
#include "util/error.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "network/vgrclass.h"

namespace {

// The HUBS rows the text reader sees: the writer writes one per node, and a
// row beginning with "#" reads as a comment.
long long HubRows(const VGRClass& net)
{
    long long n = 0;
    for (const auto& node : net.vsNodes) n += node.empty() || node[0] != '#';
    return n;
}

bool TryLoad(VGRClass& net, const std::string& content, std::string* why = nullptr)
{
    net.Clear();
    try {
        LoadNetworkFromMemory(net, content, "fuzz.vgr", {"no", false, "", "", 0.0f, 0.0f});
        return true;
    } catch (const FatalError& e) {
        if (why != nullptr) *why = e.what();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string content;
    switch (data[0] % 3) {
    case 0: content = rest; break;
    case 1: content = "VGR3X" + CompressString(rest); break;
    default: content = "VGR 3.0\n" + rest; break;
    }
    VGRClass net;
    if (!TryLoad(net, content)) return 0;

    // Written again in both forms, the network must load again.
    const std::string binary = "VGR3X" + CompressString(NetworkToArchive(net));
    std::string text;
    try {
        text = FormatTextNetwork(net);
    } catch (const FatalError&) {
        return 0;  // a damaged stored structure text
    }
    VGRClass again;
    if (!TryLoad(again, binary)) __builtin_trap();
    // A network stating more nodes than it has fails the text reader's count
    // check. One decoded from a binary archive may hold what no writer makes
    // (a name with a blank, a link to a node without a MAP row, a value that
    // is not a number): the text reader refuses such a row with its line.
    std::string why;
    const bool reloaded = TryLoad(again, text, &why);
    if (!reloaded && content.rfind("VGR3X", 0) == 0 && why.find(": line ") != std::string::npos) return 0;
    if (reloaded != (net.iNumOfNodes <= HubRows(net))) __builtin_trap();
    return 0;
}
