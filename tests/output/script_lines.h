// Splitting script texts into lines for line-by-line comparison.
#pragma once

#include <string>
#include <vector>

namespace scriptfix {

// The lines of a text that ends with a line feed (no empty line after the last).
inline std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace scriptfix
