// Atom records whose coordinates are not numbers are found, not read as 0.
#include <gtest/gtest.h>

#include <string>

#include "params/pdb_records.h"

namespace {

const std::string kLine = "ATOM     90  N   ASP A 152      21.554  34.953  27.691  1.00 19.26           N  ";

// kLine with the 8-character field at `start` replaced.
std::string WithField(std::size_t start, const std::string& field)
{
    std::string line = kLine;
    line.replace(start, 8, field);
    return line;
}

TEST(PdbCoordFault, EveryFieldMustBeAFiniteNumber)
{
    struct Case {
        std::string line;
        std::string fault;
    } cases[] = {
        {kLine, ""},
        {WithField(30, "  -1.5e2"), ""},
        {WithField(30, "1       "), ""},
        {WithField(30, " abc.def"), "the x field ``abc.def'' is not a finite number"},
        {WithField(38, " 1.2abc "), "the y field ``1.2abc'' is not a finite number"},
        {WithField(46, "     nan"), "the z field ``nan'' is not a finite number"},
        {WithField(46, "    -inf"), "the z field ``-inf'' is not a finite number"},
        {WithField(30, "  0x1p3 "), "the x field ``0x1p3'' is not a finite number"},
        {WithField(30, "   1e39 "), "the x field ``1e39'' is not a finite number"},
        {WithField(30, "       -"), "the x field ``-'' is not a finite number"},
        {WithField(38, "        "), "the y field is empty"},
        // A record cut inside a field keeps what is there; one cut before a
        // field has no such coordinate.
        {kLine.substr(0, 50), ""},
        {kLine.substr(0, 46), "the z field is empty"},
        {kLine.substr(0, 40), "the y field is empty"},
        {kLine.substr(0, 30), "the x field is empty"},
        {"HETATM" + WithField(30, " abc.def").substr(6), "the x field ``abc.def'' is not a finite number"},
        // Only atom records are looked at.
        {"REMARK" + WithField(30, " abc.def").substr(6), ""},
        {"atom  " + WithField(30, " abc.def").substr(6), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PdbCoordFault(c.line), c.fault) << c.line;
}

TEST(PdbCoordFault, ErrorNamesFileAndLine)
{
    EXPECT_EQ(PdbCoordError(WithField(30, " abc.def"), 7, "dir/x.pdb"),
              "invalid atom record in dir/x.pdb: line 7: the x field ``abc.def'' is not a finite number");
    EXPECT_EQ(PdbCoordError(kLine, 7, "dir/x.pdb"), "");
}

}  // namespace
