// The consensus command, -cons (also -calccons).
#pragma once

#include <string>
#include <vector>

// The inputs of one consensus run as the command line gives them.
struct ConsArgs {
    std::string sConsName = "consensus";
    std::vector<std::string> vsNetFiles;
    std::vector<std::string> vsLabFiles;  // one per network file, "" for none
    std::string sIminMode = "avgval";
    bool bSharedNodes = false;
};

// Reads the words after the command word; a bad value or fewer than two
// networks throws FatalError (status 1).
ConsArgs ParseConsArgs(const std::vector<std::string>& words);

// Builds and saves the consensus network; returns the exit status.
int CmdCons(std::vector<std::string> words);
