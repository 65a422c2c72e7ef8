// Networks written by an earlier build load in every command that reads a
// network. The two files of tests/data/earlier were written by that build
// from a structure whose C-terminal serine keeps only its N atom: the residue
// is no node, but that build wrote correlations of it, which every load now
// leaves out with one warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "network_replay.h"
#include "stand_in_drawing.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::string kEarlier = std::string(TV_TEST_DATA) + "/earlier";

// The warning of one load of the file "old.vgr".
std::string LeftOut(int pairs)
{
    return "warning: " + std::to_string(pairs) +
           " correlation pairs of old.vgr name residues that are not nodes of the network; they are left out\n";
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Runs every command that reads a network on a copy of `file` named old.vgr:
// each succeeds and warns once of the correlations the file's loads leave
// out, however often the command loads it.
void ExpectEveryReadingCommandLoads(const std::string& file)
{
    // The pictures are not looked at (the shell drawings are drawn by neato
    // in the tests of -shell2d and of the help topics' output files).
    const tvtest::StandInDrawing drawing({"gnuplot", "neato"});
    const std::string O = "old.vgr";
    struct Case {
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {{"-vgrinfo", O}, 0},
        {{"-bin2txt", O}, 0},
        {{"-txt2bin", O}, 0},
        {{"-fmt", "txt", "-chname", O, "renamed"}, 0},
        {{"-fmt", "bin", "-chname", O, "renamed"}, 0},
        {{"-fmt", "txt", "-vgrmod", O, "name", "renamed"}, 0},
        {{"-fmt", "bin", "-vgrmod", O, "name", "renamed"}, 0},
        {{"-writepdb", "-vgr", O}, 0},
        {{"-psg", O}, 0},
        {{"-shell2d", O, "-root", "A::L18"}, 0},
        {{"-paths", O}, 0},
        {{"-mpdet", O}, 0},
        {{"-fmt", "txt", "-cons", "-vgr", O, "-vgr", O, "-name", "cns"}, 0},
        {{"-psgdiff", "-vgr1", O, "-vgr2", O}, 0},  // loads each twice, with and without its thresholds
        {{"-shell2ddiff", "-vgr1", O, "-vgr2", O, "-root", "A::L18"}, 0},
        {{"-netsimil", "-vgr1", O, "-vgr2", O}, 0},
        {{"-pathsdiff", "-vgr1", O, "-vgr2", O}, 0},
        {{"-tsplots", O, "-dist", "Links"}, 0},
        {{"-tsdiffplots", "-vgr1", O, "-vgr2", O, "-dist", "Links"}, 0},
    };
    {
        for (const Case& c : cases) {
            std::string shown = file;
            for (const auto& w : c.words) shown += " " + w;
            SCOPED_TRACE(shown);
            tvtest::TempDir dir;
            fs::copy_file(kEarlier + "/" + file, dir.file(O));
            const auto r = tvtest::Tarvelix(c.words, dir.str());
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
            EXPECT_EQ(Count(r.err, LeftOut(11)), 1U) << r.err;
        }
    }
}

}  // namespace

TEST(EarlierNetworks, EveryReadingCommandLoadsTheTextForm) { ExpectEveryReadingCommandLoads("cut54_txt.vgr"); }

TEST(EarlierNetworks, EveryReadingCommandLoadsTheBinaryForm) { ExpectEveryReadingCommandLoads("cut54_bin.vgr"); }

// Whatever a command writes of the networks of the earlier build (the
// converting and renaming commands in both forms, a consensus of both) loads
// back without a word and converts back byte for byte.
TEST(EarlierNetworks, WhatTheCommandsWriteOfThemLoadsBack)
{
    tvtest::TempDir dir;
    std::vector<std::string> networks;
    for (const char* old : {"cut54_txt", "cut54_bin"}) {
        const std::string source = kEarlier + "/" + old + ".vgr";
        for (const char* command : {"-bin2txt", "-txt2bin"}) {
            const std::string work = dir.file(std::string(old) + command);
            fs::create_directory(work);
            fs::copy_file(source, work + "/old.vgr");
            ASSERT_EQ(tvtest::Tarvelix({command, "old.vgr"}, work).status, 0);
            for (const std::string& f : tvtest::FilesOf(work)) {
                if (f == "old.vgr") continue;
                const std::string name = std::string(old) + command + ".vgr";
                fs::rename(work + "/" + f, dir.file(name));
                networks.push_back(name);
            }
        }
        for (const char* fmt : {"txt", "bin"}) {
            const std::string chname = std::string("chname_") + fmt + "_" + old + ".vgr";
            const std::string vgrmod = std::string("vgrmod_") + fmt + "_" + old + ".vgr";
            fs::copy_file(source, dir.file(chname));
            fs::copy_file(source, dir.file(vgrmod));
            ASSERT_EQ(tvtest::Tarvelix({"-fmt", fmt, "-chname", chname, "renamed"}, dir.str()).status, 0);
            ASSERT_EQ(tvtest::Tarvelix({"-fmt", fmt, "-vgrmod", vgrmod, "name", "renamed"}, dir.str()).status, 0);
            networks.push_back(chname);
            networks.push_back(vgrmod);
        }
    }
    fs::copy_file(kEarlier + "/cut54_txt.vgr", dir.file("old_txt.vgr"));
    fs::copy_file(kEarlier + "/cut54_bin.vgr", dir.file("old_bin.vgr"));
    for (const char* fmt : {"txt", "bin"}) {
        const std::string name = std::string("cns_") + fmt;
        const auto r = tvtest::Tarvelix({"-fmt", fmt, "-cons", "-vgr", "old_txt.vgr", "-vgr", "old_bin.vgr", "-name", name},
                                        dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        networks.push_back(name + ".vgr");
    }
    ASSERT_EQ(networks.size(), 14u);
    tvtest::ExpectNetworksLoadBackUnchanged(dir, networks, tvtest::Loads::Quietly);
}
