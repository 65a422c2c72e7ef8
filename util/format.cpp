#include "util/format.h"

#include <charconv>
#include <cmath>

void AppendDefaultFormat(std::string& out, double value)
{
    // to_chars in general notation with six digits writes what printf's %g
    // and a default stream write ("nan", "-inf" included).
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    out.append(text, end);
}

std::string FloatToString(float value)
{
    std::string out;
    AppendDefaultFormat(out, static_cast<double>(value));
    return out;
}

float RoundFloat(int decimals, float value)
{
    // The fixed-point text an iostream writes, read back: to_chars gives the
    // same digits without a stream per value (values that are not finite
    // read back as themselves).
    const double d = static_cast<double>(value);
    if (!std::isfinite(d)) return value;
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, decimals).ptr;
    double back = 0.0;
    std::from_chars(text, end, back);
    return static_cast<float>(back);
}

std::string IntToString(int value)
{
    return std::to_string(value);
}

std::string MakeFileName(std::string& base, std::string& ext)
{
    if (base.empty())
        base = "noname";
    if (ext.empty())
        ext = ".noext";
    if (ext[0] != '.')
        ext = "." + ext;
    // The extension dot is searched in the last path component only, so a
    // dot in a directory name never cuts the path.
    const std::size_t slash = base.rfind('/');
    const std::size_t from = (slash == std::string::npos) ? 0 : slash + 1;
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot < from)
        dot = std::string::npos;
    const std::string stem = (dot == std::string::npos) ? base : base.substr(0, dot);
    return stem + ext;
}

std::string PercentToHexColor(float percent)
{
    static const char* const kBands[10] = {
        "#000000", "#191919", "#4C4C4C", "#999999", "#0000FF",
        "#007FFF", "#00FF00", "#FFFF00", "#FF9900", "#FF0000",
    };
    // Bands are open below and closed above: (0,10], (10,20], ... (90,100].
    if (!(percent > 0.0f && percent <= 100.0f))
        return "#000000";
    for (int i = 0; i < 10; ++i)
        if (percent <= static_cast<float>(10 * (i + 1)))
            return kBands[i];
    return "#000000";
}

std::string GradeToHexColor(float grade)
{
    static const char* const kGrades[9] = {
        "#10C8D2", "#8CFFFF", "#D6FFFF", "#EBFFFF", "#FFFFFF",
        "#FCEDF4", "#FAC9DE", "#F07DAB", "#A02560",
    };
    const float g = std::round(grade);  // halves away from zero
    if (!(g >= 1.0f && g <= 9.0f))
        return "#000000";
    return kGrades[static_cast<int>(g) - 1];
}
