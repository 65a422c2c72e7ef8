// The words of the small files a run leaves to name itself (the run
// journal's file, its claims): names written with every blank, control byte
// and '%' as %XX, so that a line splits at blanks; random tags of hidden
// names; a whole text written out; the entries of a directory.
#pragma once

#include <functional>
#include <string>

namespace filewords {

std::string Encode(const std::string& name);
std::string Decode(const std::string& text);
// Six letters or digits, for hidden names no other run makes.
std::string RandomSuffix();
// Writes all of text at the descriptor's offset: false (errno set) when it
// cannot.
bool WriteAllTo(int fd, const std::string& text);
// Calls `visit` with the name of every entry of the directory open as
// dirFd; nothing when it cannot be read.
void ForEachEntry(int dirFd, const std::function<void(const std::string&)>& visit);

}  // namespace filewords
