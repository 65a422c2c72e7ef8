// Commands that work on one network file: -bin2txt, -txt2bin, -vgrmod,
// -chname, -writepdb and -vgrinfo. Each takes the words after its command
// word and returns the exit status.
#pragma once

#include <string>
#include <vector>

int CmdBin2Txt(std::vector<std::string> words);
int CmdTxt2Bin(std::vector<std::string> words);
int CmdVgrMod(std::vector<std::string> words);
int CmdChName(std::vector<std::string> words);
int CmdWritePdb(std::vector<std::string> words);
int CmdVgrInfo(std::vector<std::string> words);
