// Hand-made PDB records for the structure reader tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "support/run_binary.h"

namespace calcfix {

struct Atom {
    std::string name;
    std::string res;
    std::string chain;
    std::string resNum;
    float x = 0, y = 0, z = 0;
    std::string seg;
    char alt = ' ';
    std::string record = "ATOM  ";
    int serial = 1;
};

inline std::string Line(const Atom& a)
{
    std::string name = a.name.size() < 4 ? " " + a.name : a.name;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%-6s%5d %-4s%c%3s %1s%4s    %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s", a.record.c_str(),
                  a.serial, name.c_str(), a.alt, a.res.c_str(), a.chain.c_str(), a.resNum.c_str(), a.x, a.y, a.z, 1.0,
                  0.0, a.seg.c_str());
    return buf;
}

// Writes the atoms (serials 1, 2, ... unless set) as a PDB file.
inline void WritePdb(const std::string& path, std::vector<Atom> atoms, const std::string& tail = "END\n")
{
    std::string text;
    int serial = 1;
    for (auto& a : atoms) {
        if (a.serial == 1) a.serial = serial;
        ++serial;
        text += Line(a) + "\n";
    }
    text += tail;
    tvtest::WriteAll(path, text);
}

// Escapes a literal text for a death-test regular expression.
inline std::string Literal(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace calcfix
