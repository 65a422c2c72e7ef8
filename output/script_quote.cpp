#include "output/script_quote.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Letters, digits and ":_-./" are written into every script language as they are.
bool IsPlainNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '-' || c == '.' || c == '/';
}

// The text with its control characters (and the UTF-8 line and paragraph
// separators, which end a JavaScript line) turned into blanks.
std::string Blanked(const std::string& text, bool bKeepKeySep)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += ' ';
            i += 2;
        } else if (IsControl(c) && !(bKeepKeySep && c == 0x07)) {
            out += ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Each character of `special` preceded by a backslash.
std::string BackslashEscaped(const std::string& text, const char* special)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        for (const char* s = special; *s; ++s) {
            if (c == *s) {
                out += '\\';
                break;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

bool IsPlainName(const std::string& text)
{
    for (char c : text)
        if (!IsPlainNameChar(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string PyStringBody(const std::string& text)
{
    // PyMOL cuts a script line at every ";" before Python sees it, and its
    // quote tracking ignores backslashes: the characters that could end the
    // literal or the line are written as hexadecimal escapes.
    std::string out;
    for (char c : Blanked(text, false)) {
        if (c == '"' || c == '\\' || c == ';' || c == '#') {
            static const char digits[] = "0123456789abcdef";
            const unsigned char u = static_cast<unsigned char>(c);
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string JsStringBody(const std::string& text) { return BackslashEscaped(Blanked(text, false), "\\'\""); }

std::string TclWord(const std::string& text)
{
    const std::string blanked = Blanked(text, false);
    if (IsPlainName(blanked)) return blanked;
    if (blanked.find_first_of("{}\\") == std::string::npos) return "{" + blanked + "}";
    // Braces or backslashes inside: every character that Tcl treats specially
    // is escaped on its own instead.
    return BackslashEscaped(blanked, "\\{}[]$\"; ");
}

std::string TclQuotedBody(const std::string& text) { return BackslashEscaped(Blanked(text, false), "\\[]$\""); }

std::string CommentText(const std::string& text) { return Blanked(text, true); }

std::string PmlCommentText(const std::string& text)
{
    std::string out = Blanked(text, true);
    for (char& c : out)
        if (c == ';') c = ' ';
    return out;
}

std::string TclCommentText(const std::string& text) { return BackslashEscaped(Blanked(text, true), "\\"); }
