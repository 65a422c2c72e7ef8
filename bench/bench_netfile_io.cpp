// Loading and saving a network of 5,000 nodes and 30,000 links with one
// stored 40,000-atom structure, in the binary and the text form; the save
// once against a save and a refresh; and the compression of a large archive
// (a tiled 50,000-atom structure with all-pairs correlations) by zlib and by
// libdeflate at several levels, and the walk that finds where a block of
// deflate ends.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "netfile/analysis_defaults.h"
#include "netfile/analysis_loader.h"
#include "netfile/binnet.h"
#include "netfile/deflatejoin.h"
#include "netfile/netio.h"
#include "netfile/parallelzlib.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "network/vgrclass.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

// Times the ways a network gets to and from disk, and the compression underneath, on generated
// data. BigNetwork is written once in both forms by Fixture, which Files() creates on first use;
// the load, save and refresh benchmarks start from those files and write their output into the
// same directory, removed at exit. The compression benchmarks share the archive that LargeArchive
// builds in memory on first use. The two benchmarks that set the global vgrenv.sOutFormat put it
// back to "bin", so those that run later find it unchanged.
std::string PdbText(int atoms)
{
    std::string text;
    char line[128];
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> xyz(-50.0f, 50.0f);
    for (int i = 0; i < atoms; ++i) {
        // Eight atoms share a residue number: atoms 0 to 7 get 1, and atom 39999 gets 39999 / 8 +
        // 1 = 5000. So 40,000 atoms give the 5,000 residues of BigNetwork, and 50,000 give the
        // 6,250 of LargeArchive. The column after the 1.00 is a coordinate draw shifted by 50, so
        // it runs from 0 to 100.
        std::snprintf(line, sizeof(line), "ATOM  %5d  CA  LEU A%4d    %8.3f%8.3f%8.3f  1.00 %5.2f           C\n",
                      i + 1, i / 8 + 1, xyz(rng), xyz(rng), xyz(rng), xyz(rng) + 50.0f);
        text += line;
    }
    return text + "END\n";
}

// Fills a network by hand with nodes cycling through six residue types, then draws links until
// 30,000 distinct ones exist. Counts such as iNumOfNodes are set separately from the lists and
// must be changed along with them.
VGRClass BigNetwork()
{
    VGRClass net;
    net.sName = "big";
    net.sType = "VGR";
    net.iNumOfNets = 1;
    net.iNumOfFrames = 1;
    net.vsNets = {"big"};
    net.vsPdbs = {"big.pdb"};
    net.fImin = 3.0f;
    const char* res[] = {"LEU", "LYS", "ASP", "SER", "GLY", "PHE"};
    const char* one[] = {"L", "K", "D", "S", "G", "F"};
    for (int i = 0; i < 5000; ++i) {
        const std::string id = "A:P:" + std::string(one[i % 6]) + std::to_string(i + 1);
        net.vsNodes.push_back(id);
        auto& rec = net.mNodeAttribs["big.pdb"][id];
        rec = {{"mol3", res[i % 6]}, {"mol1", one[i % 6]}, {"par", "6.25"}, {"chn", "A"},
               {"seg", "P"},         {"pos", std::to_string(i + 1)},     {"atm", "CA"}};
        // The classes follow the index into res: 1 and 2 (LYS, ASP) are charged, 0, 4 and 5 (LEU,
        // GLY, PHE) hydrophobic, and 3 (SER) polar, so a node falls into exactly one of them.
        net.mNodeIsCharged[id] = i % 6 == 1 || i % 6 == 2;
        net.mNodeIsHydrophobic[id] = i % 6 == 0 || i % 6 == 4 || i % 6 == 5;
        net.mNodeIsPolar[id] = i % 6 == 3;
        net.mNodeIsOther[id] = 0;
        net.mHubFreq[id] = (i % 7 == 0) ? 100.0f : 0.0f;
        net.mHubCons[id] = 100.0f;
    }
    net.iNumOfNodes = 5000;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> near(1, 40);
    std::uniform_real_distribution<float> force(0.0f, 20.0f);
    // The loop counts links made, not draws, as a repeated pair is skipped. The first end follows
    // the number of links, so a repeat is retried from the same node, and each node ends up as
    // first end of six links. The partner lies 1 to 40 places ahead and wraps around: node 4990
    // with a draw of 25 gives 5015 % 5000 = 15. With 40 possible partners for six links, the loop
    // comes to an end.
    while (net.vsLinks.size() < 30000) {
        const int a = static_cast<int>(net.vsLinks.size() % 5000);
        const int b = (a + near(rng)) % 5000;
        const std::string key = MakeLinkKey(net.vsNodes[a], net.vsNodes[b]);
        if (net.mLinkForce.count(key)) continue;
        net.vsLinks.push_back(key);
        net.mLinkForce[key] = force(rng);
        net.mLinkFreq[key] = 100.0f;
        net.mLinkCons[key] = 100.0f;
        net.mLinkOwner[key] = "big";
    }
    net.iNumOfLinks = 30000;
    net.mStoredPdbs["big.pdb"] = CompressString(PdbText(40000));
    return net;
}

// Owns the temporary directory: the constructor makes it with both input files, and the destructor
// deletes it together with whatever the benchmarks wrote there.
struct Fixture {
    std::string dir;
    std::string bin, text;
    Fixture()
    {
        // mkdtemp replaces the X's in place, so it needs a writable array and not a string
        // literal.
        char tmpl[] = "/tmp/bench_netfile_XXXXXX";
        dir = mkdtemp(tmpl);
        bin = dir + "/big_bin.vgr";
        text = dir + "/big_txt.vgr";
        VGRClass net = BigNetwork();
        net.sFileName = bin;
        SaveBinaryNetwork(net, 1);
        // The writers take their target from sFileName, so it is changed between the two saves.
        net.sFileName = text;
        WriteTextNetwork(net);
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& Files()
{
    static Fixture f;
    return f;
}

void BM_LoadBinary(benchmark::State& state)
{
    Files();  // made once, outside the timed loop
    for (auto _ : state) {
        // A fresh network per pass keeps one load from building on another; its destruction falls
        // within the timed loop.
        VGRClass net;
        LoadNetwork(net, Files().bin, {"no", false, "", "", 0.0f, 0.0f});
        benchmark::DoNotOptimize(net.vsSeleLinks.size());
    }
}

void BM_LoadText(benchmark::State& state)
{
    Files();  // made once, outside the timed loop
    for (auto _ : state) {
        VGRClass net;
        LoadNetwork(net, Files().text, {"no", false, "", "", 0.0f, 0.0f});
        benchmark::DoNotOptimize(net.vsSeleLinks.size());
    }
}

void BM_SaveBinary(benchmark::State& state)
{
    Files();  // made once, outside the timed loop
    VGRClass net;
    // Loaded before the loop, so that only the save is timed. Later passes write to the same path
    // again.
    LoadNetwork(net, Files().bin, {"no", false, "", "", 0.0f, 0.0f});
    for (auto _ : state) {
        net.sFileName = Files().dir + "/out_bin.vgr";
        SaveBinaryNetwork(net, 1);
    }
}

void BM_SaveText(benchmark::State& state)
{
    Files();  // made once, outside the timed loop
    VGRClass net;
    // Starts from the binary file, as BM_SaveBinary does, so both saves are given the same
    // network.
    LoadNetwork(net, Files().bin, {"no", false, "", "", 0.0f, 0.0f});
    for (auto _ : state) {
        net.sFileName = Files().dir + "/out_txt.vgr";
        WriteTextNetwork(net);
    }
}

// The parts of a binary load and save without the file, the zlib stream and
// the derived-structure rebuild.
void BM_ArchiveRoundTrip(benchmark::State& state)
{
    Files();  // made once, outside the timed loop
    VGRClass net;
    LoadNetwork(net, Files().bin, {"no", false, "", "", 0.0f, 0.0f});
    for (auto _ : state) {
        const std::string bytes = NetworkToArchive(net);
        VGRClass back;
        ArchiveToNetwork(back, bytes);
        benchmark::DoNotOptimize(back.vsLinks.size());
    }
}

void BM_SaveThenRefresh(benchmark::State& state)
{
    Files();  // made once, outside the timed loop
    VGRClass net;
    LoadNetwork(net, Files().bin, {"no", false, "", "", 0.0f, 0.0f});
    // Argument 0 selects the binary form and 1 the text form; the same holds in
    // BM_SaveRefreshedOnce, so runs with equal arguments can be compared.
    vgrenv.sOutFormat = state.range(0) ? "txt" : "bin";
    for (auto _ : state) {
        net.sFileName = Files().dir + "/refresh.vgr";
        SaveNetwork(net, vgrenv.sOutFormat, 1);
        RefreshNetworkFile(net.sFileName, vgrenv.sOutFormat, false, 1);
    }
    vgrenv.sOutFormat = "bin";
}

void BM_SaveRefreshedOnce(benchmark::State& state)
{
    Files();  // made once, outside the timed loop
    VGRClass net;
    LoadNetwork(net, Files().bin, {"no", false, "", "", 0.0f, 0.0f});
    vgrenv.sOutFormat = state.range(0) ? "txt" : "bin";
    for (auto _ : state) {
        net.sFileName = Files().dir + "/once.vgr";
        SaveNetworkRefreshed(net, vgrenv.sOutFormat, false, 1);
    }
    vgrenv.sOutFormat = "bin";
}

// The archive of a tiled 50,000-atom structure (6,250 residues of 8 atoms)
// whose 2,300 first nodes have all-pairs correlations, stored with the
// structure text.
const std::string& LargeArchive()
{
    static const std::string archive = [] {
        VGRClass net;
        net.sName = "tiled";
        net.sType = "VGR";
        net.iNumOfFrames = 1;
        net.vsPdbs = {"tiled.pdb"};
        for (int i = 0; i < 6250; ++i) {
            const std::string id = "A:P:L" + std::to_string(i + 1);
            net.vsNodes.push_back(id);
            net.mNodeAttribs["tiled.pdb"][id] = {{"mol3", "LEU"}, {"mol1", "L"}, {"pos", std::to_string(i + 1)}};
        }
        net.iNumOfNodes = 6250;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> corr(-1.0f, 1.0f);
        // Each unordered pair is taken once: 2300 * 2299 / 2 = 2,643,850 correlations, which make
        // up most of the entries in this network. The end hint affects the cost of an insertion,
        // not its result.
        for (int a = 0; a < 2300; ++a)
            for (int b = a + 1; b < 2300; ++b)
                net.mLinkCorr.emplace_hint(net.mLinkCorr.end(), MakeLinkKey(net.vsNodes[a], net.vsNodes[b]),
                                           corr(rng));
        net.mStoredPdbs["tiled.pdb"] = CompressString(PdbText(50000));
        return NetworkToArchive(net);
    }();
    return archive;
}

// zlib's deflate at a level (range 0), as files were compressed before.
void BM_CompressZlib(benchmark::State& state)
{
    const std::string& in = LargeArchive();
    // compressBound gives the worst case, so compress2 cannot run out of room even on data that
    // does not shrink.
    std::string out(compressBound(in.size()), '\0');
    uLongf n = 0;
    for (auto _ : state) {
        // compress2 reads n as the room available and overwrites it with the compressed size.
        // Without this reset, the second pass would be offered only as much room as the first
        // result took.
        n = out.size();
        compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(),
                  static_cast<int>(state.range(0)));
    }
    state.counters["MB_in"] = static_cast<double>(in.size()) / 1e6;
    state.counters["MB_out"] = static_cast<double>(n) / 1e6;
}

// libdeflate's zlib stream at a level (range 0).
void BM_CompressLibdeflate(benchmark::State& state)
{
    const std::string& in = LargeArchive();
    // Allocated once outside the loop, so the timing covers compression without the setup of the
    // compressor.
    libdeflate_compressor* c = libdeflate_alloc_compressor(static_cast<int>(state.range(0)));
    std::string out(libdeflate_zlib_compress_bound(c, in.size()), '\0');
    std::size_t n = 0;
    for (auto _ : state) n = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    state.counters["MB_in"] = static_cast<double>(in.size()) / 1e6;
    state.counters["MB_out"] = static_cast<double>(n) / 1e6;
}

// Finding where each 1 MiB block's deflate ends, as the save does to join
// them (range 0): 0 the walk over its codes that produces nothing
// (FindDeflateEnds), 1 zlib's inflate stopping at every block boundary.
void BM_WalkDeflateBlocks(benchmark::State& state)
{
    const std::string& in = LargeArchive();
    libdeflate_compressor* c = libdeflate_alloc_compressor(kSaveDeflateLevel);
    std::vector<std::string> blocks;
    std::string room(libdeflate_deflate_compress_bound(c, kZlibBlockBytes), '\0');
    // Each block is compressed on its own into a complete raw deflate stream. The buffer room is
    // reused, and only the n bytes that the compressor returned are copied into blocks. The last
    // block may be shorter than kZlibBlockBytes.
    for (std::size_t at = 0; at < in.size(); at += kZlibBlockBytes) {
        const std::size_t n = std::min(kZlibBlockBytes, in.size() - at);
        blocks.emplace_back(room.data(), libdeflate_deflate_compress(c, in.data() + at, n, room.data(), room.size()));
    }
    libdeflate_free_compressor(c);
    std::vector<char> out(1 << 16);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& b : blocks) {
            if (state.range(0) == 0) {
                sum += FindDeflateEnds(b).lastHeaderBit;
                continue;
            }
            z_stream zs{};
            // Negative window bits tell zlib to expect raw deflate without header or checksum,
            // which is what libdeflate_deflate_compress writes; 15 stands for a 32 KiB window.
            inflateInit2(&zs, -15);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data()));
            zs.avail_in = static_cast<uInt>(b.size());
            // Z_BLOCK makes inflate return at block boundaries as well as when the output is full.
            // The output is thrown away by pointing next_out at the same buffer each turn, which
            // does no harm because inflate keeps its own window. Z_STREAM_END, or an error, ends
            // the loop.
            for (int rc = Z_OK; rc == Z_OK;) {
                zs.next_out = reinterpret_cast<Bytef*>(out.data());
                zs.avail_out = static_cast<uInt>(out.size());
                rc = inflate(&zs, Z_BLOCK);
                // In data_type, 128 means that inflate stopped right after an end-of-block code or
                // the header, and 64 that it is in the last block. So the input left over is added
                // at boundaries before the last block.
                if ((zs.data_type & 128) && !(zs.data_type & 64)) sum += zs.avail_in;
            }
            inflateEnd(&zs);
        }
    }
    // Uses the sum of either walk, so the compiler cannot drop the work.
    benchmark::DoNotOptimize(sum);
    state.counters["MB_in"] = static_cast<double>(in.size()) / 1e6;
}

// The stream of the save: libdeflate in blocks on threads (range 0:
// level, 1: threads, 2: block KiB), the archive written in 64 KiB pieces.
void BM_CompressParallelZlib(benchmark::State& state)
{
    const std::string& in = LargeArchive();
    std::uint64_t n = 0;
    for (auto _ : state) {
        n = 0;
        // The callback counts the compressed bytes and stores nothing, so no disk is involved. The
        // block size comes in KiB: 1024 << 10 = 1,048,576 bytes.
        ParallelZlibWriter w([&n](std::string_view b) { n += b.size(); }, static_cast<unsigned>(state.range(1)),
                             static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(2)) << 10);
        // substr cuts the last piece at the end of the archive, so its size need not be a multiple
        // of 64 KiB.
        for (std::size_t at = 0; at < in.size(); at += 65536) w.Write(std::string_view(in).substr(at, 65536));
        w.Finish();
    }
    state.counters["MB_in"] = static_cast<double>(in.size()) / 1e6;
    state.counters["MB_out"] = static_cast<double>(n) / 1e6;
}

}  // namespace

// The product gives 3 * 2 * 1 = 6 runs, and the two Args lines add smaller and larger blocks at
// level 6 on 8 threads. Real time is used because the CPU time of the calling thread would leave
// out work done on other threads.
BENCHMARK(BM_CompressParallelZlib)
    ->ArgsProduct({{6, 7, 8}, {1, 8}, {1024}})
    ->Args({6, 8, 256})
    ->Args({6, 8, 4096})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkDeflateBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveThenRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRefreshedOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressZlib)->Arg(6)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressLibdeflate)->Arg(6)->Arg(9)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
