#pragma once
// Result sets made from a raw IMAP response text for the parser tests. The text is cut into lines
// in both ways a collector may store them: at every CRLF (a literal's bytes become ordinary lines),
// or with each literal's bytes kept as one entry after the line that announced them. The parsers
// must read both alike.

#include <varnock/mail/ImapResultSet.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace varnock_test {

enum class LineSplit { AtEveryCrlf, LiteralWhole };

inline std::vector<std::string> splitResponse(const std::string& text, LineSplit split)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find("\r\n", pos);
        size_t stop = nl == std::string::npos ? text.size() : nl + 2;
        std::string line = text.substr(pos, stop - pos);
        lines.push_back(line);
        pos = stop;
        if (split != LineSplit::LiteralWhole || nl == std::string::npos) continue;
        // "{n}" at the end of the line: the next n bytes are one entry.
        const std::string content = line.substr(0, line.size() - 2);
        const size_t open = content.rfind('{');
        if (open == std::string::npos || content.empty() || content.back() != '}') continue;
        const std::string digits = content.substr(open + 1, content.size() - open - 2);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const size_t n = std::strtoul(digits.c_str(), nullptr, 10);
        const size_t take = n < text.size() - pos ? n : text.size() - pos;
        if (take > 0) lines.push_back(text.substr(pos, take));
        pos += take;
    }
    return lines;
}

inline std::unique_ptr<varnock::ImapResultSet>
makeResultSet(const char* command, const std::string& text, LineSplit split)
{
    auto rs = std::make_unique<varnock::ImapResultSet>();
    rs->setTag("aaab");
    rs->setCommand(command);
    for (const std::string& line : splitResponse(text, split))
        rs->getArray().emplace_back(line.data(), static_cast<unsigned>(line.size()));
    return rs;
}

inline const LineSplit kBothSplits[] = {LineSplit::AtEveryCrlf, LineSplit::LiteralWhole};

} // namespace varnock_test
