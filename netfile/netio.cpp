/*
 * Tells the two network file forms apart by content and passes each load or save to the text or
 * binary code. Loading from disk reads all the bytes first and then takes the in-memory path, so
 * both routes choose the form by the same test. Saving goes by the output format string instead.
 */
#include "netfile/netio.h"

#include <cstring>
#include <string_view>

#include "netfile/binnet.h"
#include "netfile/loadsteps.h"
#include "util/error.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"

bool IsTextNetworkContent(const std::string& content)
{
    std::string_view rest(content);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // Only the first line that is neither empty nor a comment decides: "# a", "", "VGR 3.0" is
        // text, while "VGR 3.0 " with a trailing blank is not.
        if (!line.empty() && line[0] != '#') return line == "VGR 3.0";
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return false;
}

NetworkForm NetworkFormOfStream(std::istream& in, std::string* scanned)
{
    char magic[5] = {0, 0, 0, 0, 0};
    in.read(magic, 5);
    if (in.gcount() == 5 && std::memcmp(magic, "VGR3X", 5) == 0) return NetworkForm::Binary;
    // A file shorter than five bytes leaves the stream failed, and seekg does nothing on a failed
    // stream, so the state is cleared before rewinding.
    in.clear();
    in.seekg(0);
    std::string line;
    while (std::getline(in, line)) {
        if (scanned != nullptr) *scanned += line + "\n";
        if (line.empty() || line[0] == '#') continue;
        if (line != "VGR 3.0") break;
        // The deciding line may end the file without a newline, which sets the end-of-file state;
        // clearing it hands the caller a readable stream.
        in.clear();
        in.seekg(0);
        return NetworkForm::Text;
    }
    return NetworkForm::Neither;
}

void LoadNetworkFromMemory(VGRClass& net, const std::string& content, const std::string& fileName,
                           const LoadParams& params)
{
    if (IsTextNetworkContent(content)) {
        ParseTextNetwork(net, content, fileName, params);
    } else {
        // Whatever is not text comes here, content of neither form included.
        LoadBinaryNetworkBytes(net, content, fileName, params);
    }
}

void LoadNetworkFromMemory(VGRClass& net, std::shared_ptr<const std::string> content, const std::string& fileName,
                           const LoadParams& params)
{
    if (IsTextNetworkContent(*content)) {
        ParseTextNetwork(net, *content, fileName, params);
    } else {
        // Ownership passes on here, so `content` must not be used afterwards; the text branch only
        // borrows the string.
        LoadBinaryNetworkBytes(net, std::move(content), fileName, params);
    }
}

void LoadNetwork(VGRClass& net, const std::string& fileName, const LoadParams& params)
{
    // The file is read once; a name that opens but cannot be read (a
    // directory) is neither form.
    LoadNetworkFromMemory(
        net, std::make_shared<const std::string>(ReadNetworkFileBytes(fileName, "unable to open vgr file: " + fileName)),
        fileName, params);
}

std::string EncodeNetwork(const VGRClass& net, const std::string& outFormat)
{
    if (outFormat == "txt") return FormatTextNetwork(net);
    if (outFormat == "bin") return EncodeBinaryNetwork(net);
    return "";
}

void SaveNetwork(const VGRClass& net, const std::string& outFormat, unsigned threads)
{
    if (outFormat == "txt") {
        WriteTextNetwork(net);
    } else if (outFormat == "bin") {
        SaveBinaryNetwork(net, threads);
    }
}

void CheckNetworkName(const std::string& option, const std::string& name)
{
    if (name.empty()) Fail("error: " + option + " gives an empty network name: ``''");
    if (!IsNetworkName(name))
        Fail("error: " + option + " gives an invalid network name: ``" + name + "''; " + NetworkNameRule());
}
