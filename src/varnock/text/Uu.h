#pragma once
// Uu: finds uuencoded blocks in a text and decodes them. The library only reads this format.
//
// A block:
//   begin <mode in octal> <file name, to the end of the line, blanks allowed>
//   <data lines>
//   `                      (a line whose count is zero; a space or an empty line also counts)
//   end
// A data line is a count character c, standing for (c - 32) & 63 bytes, then groups of four
// characters, each standing for (c - 32) & 63, each group giving three bytes. Every character of
// a data line lies in 0x20-0x60 ("`" and the space both mean 0), and the line holds at least the
// groups its count announces; characters after them are ignored.
//
// What ends the data: a zero-count line or a line beginning with "end" (a block is complete when
// one of them comes). Any other line that is no data line, or the end of the text, first means
// the block was cut off: it is not decoded, so text that follows an unclosed block (a signature,
// the next part of a message) never turns into bytes. Groups are read only within their line.
//
// The file name is the header's text as it stands, not checked: code that writes a file by it
// must resolve it beneath its target directory (FileSys::resolveBeneath).

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <vector>

namespace varnock {

class Uu {
public:
    Uu() = default;
    virtual ~Uu() = default;

    // Decodes every block that starts at an occurrence of "begin " in the text (case-sensitive,
    // also inside a line), in text order; each complete block appends its bytes to datas and its
    // file name to names, at the same index. Blocks do not overlap: the search goes on at the
    // closing line of a block, so a "begin " later in its begin line belongs to its file name.
    // Returns the number of blocks appended.
    int decodeWithHeader(const StringBuffer& text, std::vector<DataBuffer>& datas,
                         std::vector<StringBuffer>& names);
    // Decodes the first complete block that begins a line ("begin " in any letter case),
    // appending its bytes to out and keeping its file name in getFileName(). False, with out
    // as it was and the name empty, when the text holds no such block.
    bool decodeString(const StringBuffer& text, DataBuffer& out);
    // The file name of the block last decoded by decodeString.
    const StringBuffer& getFileName() const { return m_fileName; }

private:
    StringBuffer m_fileName;
};

} // namespace varnock
