// Text formatting of numbers, colour tables and output file names.
#pragma once

#include <string>
#include <vector>

// Default stream formatting (six significant digits, general notation).
std::string FloatToString(float value);
// The same text for a double, appended to `out` without a stream.
void AppendDefaultFormat(std::string& out, double value);
// Rounded through the fixed-point text with `decimals` digits after the point.
float RoundFloat(int decimals, float value);
std::string IntToString(int value);

// Stem of `base` (up to its last "." after the last "/") followed by `ext`.
// An empty base becomes "noname", an empty ext ".noext", and ext gets a
// leading "." when it lacks one; both changes are made in the caller's strings.
std::string MakeFileName(std::string& base, std::string& ext);

// Colour of one of ten percent bands, "#RRGGBB".
std::string PercentToHexColor(float percent);
// Colour of a conservation grade 1..9 (rounded half away from zero), "#RRGGBB".
std::string GradeToHexColor(float grade);
