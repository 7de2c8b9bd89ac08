#include <varnock/foundation/ClsStringArray.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

bool ClsStringArray::LoadFromFile(const char* utf8Path)
{
    LogNull log;
    StringBuffer* text = StringBuffer::createFromFile(utf8Path, &log);
    if (text == nullptr) return false;
    // A UTF-16 file arrives as UTF-8 that still starts with the converted byte-order mark; it is
    // no part of the first line.
    if (text->beginsWith("\xEF\xBB\xBF")) text->removeChunk(0, 3);
    text->removeCharOccurrences('\r');
    const char* line = text->getString();
    const char* end = line + text->getSize();
    while (line < end) {
        const char* lf = line;
        while (lf < end && *lf != '\n')
            ++lf;
        StringBuffer* piece = new StringBuffer(line, static_cast<unsigned>(lf - line));
        if (m_trim) piece->trimWhitespace();
        if (piece->getSize() == 0)
            delete piece;
        else
            addStringBuffer(piece);
        line = lf + 1;
    }
    delete text;
    return true;
}

bool ClsStringArray::SaveToFile(const char* utf8Path) const
{
    DataBuffer content;
    for (int i = 0; i < m_strings.getSize(); ++i) {
        const StringBuffer* sb = getStringBuffer(i);
        if (!content.append(sb->getString(), sb->getSize()) || !content.append("\r\n", 2))
            return false;
    }
    LogNull log;
    return FileSys::writeDataBufferUtf8(utf8Path, content, &log);
}

} // namespace varnock
