// The replay of networks: what a command wrote loads back, and its text and
// binary conversions come back byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/outputs.h"
#include "support/run_binary.h"

namespace tvtest {

// The text with the NAME line taken out: the converting commands append
// "_txt" or "_bin" to the stored name.
inline std::string WithoutNameLine(const std::string& text) { return WithoutLinesBeginning(text, "NAME "); }

inline std::set<std::string> FilesOf(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

enum class Loads { Quietly, WithWarnings };

// Each network file of `dir` named in `networks` loads (-vgrinfo), without a
// word when asked; its text conversion t1 loads without a word, and t1 comes
// back byte for byte (but for its NAME) through -bin2txt and through -txt2bin
// then -bin2txt. Each is run under one name, so a file with the bytes of one
// before it would only repeat that one's runs: it is left out.
inline void ExpectNetworksLoadBackUnchanged(const TempDir& dir, const std::vector<std::string>& networks,
                                            Loads loads = Loads::WithWarnings)
{
    namespace fs = std::filesystem;
    std::set<std::string> seen;
    for (const std::string& file : networks) {
        SCOPED_TRACE(file);
        if (!seen.insert(ReadAll(dir.file(file))).second) continue;
        const std::string work = dir.file("rt_" + file.substr(0, file.size() - 4));
        fs::create_directory(work);
        fs::copy_file(dir.file(file), work + "/in.vgr");
        const auto info = Tarvelix({"-vgrinfo", "in.vgr"}, work);
        EXPECT_EQ(info.status, 0) << info.err;
        if (loads == Loads::Quietly) {
            EXPECT_EQ(info.err, "");
        }
        ASSERT_EQ(Tarvelix({"-bin2txt", "in.vgr"}, work).status, 0);
        std::set<std::string> made = FilesOf(work);
        made.erase("in.vgr");
        ASSERT_EQ(made.size(), 1u);
        const std::string text = *made.begin();
        fs::rename(work + "/" + text, work + "/t1.vgr");
        const std::string t1 = ReadAll(work + "/t1.vgr");

        const auto t1Load = Tarvelix({"-bin2txt", "t1.vgr"}, work);
        ASSERT_EQ(t1Load.status, 0);
        EXPECT_EQ(t1Load.err, "");
        ASSERT_EQ(Tarvelix({"-txt2bin", "t1.vgr"}, work).status, 0);
        std::string t2, bin;
        for (const std::string& f : FilesOf(work)) {
            if (f == "in.vgr" || f == "t1.vgr") continue;
            if (f.find("_bin.vgr") != std::string::npos) bin = f;
            else t2 = f;
        }
        ASSERT_FALSE(t2.empty());
        ASSERT_FALSE(bin.empty());
        EXPECT_EQ(WithoutNameLine(ReadAll(work + "/" + t2)), WithoutNameLine(t1));
        fs::rename(work + "/" + bin, work + "/b.vgr");
        fs::remove(work + "/" + t2);
        ASSERT_EQ(Tarvelix({"-bin2txt", "b.vgr"}, work).status, 0);
        std::string t3;
        for (const std::string& f : FilesOf(work))
            if (f != "in.vgr" && f != "t1.vgr" && f != "b.vgr") t3 = f;
        ASSERT_FALSE(t3.empty());
        EXPECT_EQ(WithoutNameLine(ReadAll(work + "/" + t3)), WithoutNameLine(t1));
    }
}

}  // namespace tvtest
