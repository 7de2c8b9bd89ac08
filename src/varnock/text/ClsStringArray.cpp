// Every member that may allocate runs its work through runNoThrow: running out of memory gives
// the member's failure value (false, -1, an empty result) and leaves the array usable, each
// element owned and counted at most once. The members that only read or unlink (Find, Contains,
// RemoveAt, Remove, Sort, the getters) cannot throw.

#include <varnock/text/ClsStringArray.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/HashMap.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/NoThrow.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockInt.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>

#include <memory>

namespace varnock {

namespace {

constexpr int kCountBuckets = 499;

// Has to accept each character trimWhitespace strips: normaliseStored uses it to skip elements,
// and one missing here would leave an element untrimmed.
bool isLineWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// The map exists from the start, so m_counts is never null, but its content means nothing until
// counts() has built it and set m_countsKept.
ClsStringArray::ClsStringArray() : m_counts(std::make_unique<HashMap>(kCountBuckets)) {}

ClsStringArray::~ClsStringArray() = default;

void ClsStringArray::put_Trim(bool on)
{
    if (on == m_trim) return;
    // The flag changes first because normaliseStored reads it. Should memory run out midway, the
    // elements not reached yet are normalised when GetString next returns them. Turning Trim off
    // brings no removed white space back.
    m_trim = on;
    runNoThrowVoid([&] {
        for (int i = 0; i < m_strings.getSize(); ++i)
            normaliseStored(*getStringBuffer(i));
    });
}

void ClsStringArray::put_Crlf(bool on)
{
    if (on == m_crlf) return;
    m_crlf = on;
    runNoThrowVoid([&] {
        for (int i = 0; i < m_strings.getSize(); ++i)
            normaliseStored(*getStringBuffer(i));
    });
}

bool ClsStringArray::Append(const char* text)
{
    return appendString(text);
}

bool ClsStringArray::Prepend(const char* text)
{
    return runNoThrow(false, [&] { return insertCopy(0, text); });
}

bool ClsStringArray::InsertAt(int index, const char* text)
{
    return runNoThrow(false, [&] { return insertCopy(index, text); });
}

bool ClsStringArray::AppendSerialized(const char* encoded)
{
    return runNoThrow(false, [&] {
        if (encoded == nullptr || *encoded == '\0') return true;
        const char* piece = encoded;
        // Runs once per piece, the last one included, so an empty piece still counts: with Unique
        // off, "YQ==,,Yg==" adds "a", "" and "b", and a trailing comma adds one more empty string.
        for (;;) {
            const char* comma = piece;
            while (*comma != '\0' && *comma != ',')
                ++comma;
            StringBuffer base64(piece, static_cast<unsigned>(comma - piece));
            auto decoded = std::make_unique<StringBuffer>();
            ContentCoding::appendBase64Decoded(*decoded, base64.getString());
            // A duplicate that Unique drops is no failure; any other refusal is.
            normalise(*decoded);
            // Tested here as well because addStringBuffer answers false both for a duplicate and
            // for a failure; the text is normalised first so that it is compared in the form it
            // would be stored in.
            const bool duplicate = m_unique && counted(decoded->getString());
            if (!duplicate && !addStringBuffer(decoded.release())) return false;
            if (*comma == '\0') break;
            piece = comma + 1;
        }
        return true;
    });
}

bool ClsStringArray::GetString(int index, StringBuffer& out)
{
    out.clear();
    StringBuffer* sb = getStringBuffer(index);
    if (sb == nullptr) return false;
    return runNoThrow(
        false,
        [&] {
            // Prepend and InsertAt store raw text, so the element may need normalising now; the
            // change is kept, and its count moves with it.
            normaliseStored(*sb);
            return out.setStringSb(*sb);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

bool ClsStringArray::LastString(StringBuffer& out)
{
    return GetString(m_strings.getSize() - 1, out);
}

int ClsStringArray::Find(const char* text, int firstIndex) const
{
    if (text == nullptr) return -1;
    // A negative start searches from the beginning. Stored texts are compared as they stand, so
    // with Trim on, one inserted as " a" is not found as "a" until it has been normalised.
    for (int i = firstIndex < 0 ? 0 : firstIndex; i < m_strings.getSize(); ++i)
        if (getStringBuffer(i)->equals(text)) return i;
    return -1;
}

int ClsStringArray::FindStrX(XString& text, int firstIndex) const
{
    return runNoThrow(-1, [&] { return Find(text.getUtf8(), firstIndex); });
}

bool ClsStringArray::Contains(const char* text) const
{
    return runNoThrow(false, [&] { return counted(text); });
}

void ClsStringArray::Serialize(StringBuffer& out) const
{
    out.clear();
    runNoThrowVoid(
        [&] {
            ContentCoding coder;
            StringBuffer piece;
            for (int i = 0; i < m_strings.getSize(); ++i) {
                if (i > 0) out.appendChar(',');
                const StringBuffer* sb = getStringBuffer(i);
                piece.clear();
                coder.encodeBase64(sb->getString(), sb->getSize(), piece);
                piece.trimWhitespace();
                out.appendSb(piece);
            }
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

bool ClsStringArray::Pop(StringBuffer& out)
{
    // The copy comes first: if it fails, the element stays in the array. LastString may also
    // normalise the element, moving its count, so RemoveAt counts down the text as it then stands.
    if (!LastString(out)) return false;
    return RemoveAt(m_strings.getSize() - 1);
}

bool ClsStringArray::RemoveAt(int index)
{
    std::unique_ptr<StringBuffer> sb = m_strings.removeAt(index);
    if (sb == nullptr) return false;
    countDown(sb->getString());
    return true;
}

void ClsStringArray::Remove(const char* text)
{
    if (text == nullptr) return;
    if (m_countsKept) m_counts->remove(text);
    // Runs backwards because deleting an element shifts those behind it; going forwards would skip
    // the neighbour of a match.
    for (int i = m_strings.getSize() - 1; i >= 0; --i) {
        if (getStringBuffer(i)->equals(text)) m_strings.deleteAt(i);
    }
}

bool ClsStringArray::Clear()
{
    return runNoThrow(false, [&] {
        // The fresh map comes first: without one the old map must stay, with the elements it
        // counts.
        auto fresh = std::make_unique<HashMap>(kCountBuckets);
        m_strings.clear();
        m_counts = std::move(fresh);
        m_countsKept = false; // built again from the elements when next read
        return true;
    });
}

void ClsStringArray::Sort(bool ascending)
{
    if (ascending)
        m_strings.sort([](const StringBuffer& a, const StringBuffer& b) {
            return a.compare(b.getString()) < 0;
        });
    else
        m_strings.sort([](const StringBuffer& a, const StringBuffer& b) {
            // Swapping the operands instead of negating the ascending test keeps the order strict:
            // equal texts compare false either way, as a sort needs.
            return b.compare(a.getString()) < 0;
        });
}

bool ClsStringArray::appendString(const char* text)
{
    if (text == nullptr) return false;
    return runNoThrow(false, [&] { return addStringBuffer(new StringBuffer(text)); });
}

void ClsStringArray::consumeString(const char* text)
{
    appendString(text);
}

bool ClsStringArray::addStringBuffer(StringBuffer* sb)
{
    // Ownership is taken before anything can fail, so a refused buffer is deleted and the caller
    // must not use it after a false result.
    std::unique_ptr<StringBuffer> owned(sb);
    if (owned == nullptr) return false;
    return runNoThrow(false, [&] {
        normalise(*owned);
        if (m_unique && counted(owned->getString())) return false;
        owned->shrinkToFit();
        countUp(owned->getString());
        if (m_strings.append(std::move(owned))) return true;
        countDown(owned->getString());
        return false;
    });
}

const char* ClsStringArray::getStringPtr(int index) const
{
    const StringBuffer* sb = getStringBuffer(index);
    return sb == nullptr ? nullptr : sb->getString();
}

StringBuffer* ClsStringArray::getStringBuffer(int index) const
{
    return m_strings.elementAt(index);
}

void ClsStringArray::normalise(StringBuffer& sb) const
{
    if (m_trim) sb.trimWhitespace();
    if (m_crlf)
        sb.toCRLF();
    else
        sb.toLF();
}

void ClsStringArray::normaliseStored(StringBuffer& sb)
{
    // Only white space at the ends and line-end bytes can change; most elements have neither,
    // and are left without copying.
    u32 n = sb.getSize();
    bool endsMayChange =
        m_trim && n > 0 && (isLineWhite(sb.charAt(0)) || isLineWhite(sb.lastChar()));
    if (!endsMayChange && !sb.containsChar('\r') && !sb.containsChar('\n')) return;
    if (!m_countsKept) {
        normalise(sb);
        return;
    }
    // The old text is the map key, and it is gone once the buffer is normalised, so a copy must be
    // taken first. With Trim on and elements " a" and "a", normalising the first drops the key "
    // a" and raises "a" from 1 to 2; both elements stay, even under Unique.
    StringBuffer before(sb);
    normalise(sb);
    if (sb.equalsSb(before)) return;
    countDown(before.getString());
    countUp(sb.getString());
}

HashMap& ClsStringArray::counts() const
{
    if (!m_countsKept) {
        // Built aside and moved in only when whole, with the flag set last, so a failed allocation
        // leaves the map marked as not kept and the next read starts over. Elements "a", "b", "a"
        // give "a" 2 and "b" 1.
        auto fresh = std::make_unique<HashMap>(kCountBuckets);
        for (int i = 0; i < m_strings.getSize(); ++i) {
            const char* text = getStringBuffer(i)->getString();
            VarnockInt* count = static_cast<VarnockInt*>(fresh->lookup(text));
            if (count != nullptr)
                count->setValue(count->getValue() + 1);
            else
                fresh->insert(text, new VarnockInt(1));
        }
        m_counts = std::move(fresh);
        m_countsKept = true;
    }
    return *m_counts;
}

void ClsStringArray::countUp(const char* text)
{
    if (!m_countsKept) return;
    VarnockInt* count = static_cast<VarnockInt*>(m_counts->lookup(text));
    if (count != nullptr)
        count->setValue(count->getValue() + 1);
    else
        m_counts->insert(text, new VarnockInt(1));
}

void ClsStringArray::countDown(const char* text)
{
    if (!m_countsKept) return;
    VarnockInt* count = static_cast<VarnockInt*>(m_counts->lookup(text));
    if (count == nullptr) return;
    // The last holder of a text removes the key instead of leaving a zero, because counted() only
    // asks whether the key exists.
    if (count->getValue() > 1)
        count->setValue(count->getValue() - 1);
    else
        m_counts->remove(text);
}

bool ClsStringArray::insertCopy(int index, const char* text)
{
    if (text == nullptr) return false;
    // Text is checked and counted as given, because that is how it is stored; normaliseStored
    // moves the count if GetString changes it later.
    if (m_unique && counted(text)) return false;
    auto sb = std::make_unique<StringBuffer>(text);
    countUp(text);
    if (m_strings.insertAt(index, std::move(sb))) return true;
    countDown(text);
    return false;
}

// ---- Files

bool ClsStringArray::LoadFromFile(const char* utf8Path)
{
    return runNoThrow(false, [&] {
        LogNull log;
        std::unique_ptr<StringBuffer> text(StringBuffer::createFromFile(utf8Path, &log));
        if (text == nullptr) return false;
        // A UTF-16 file arrives as UTF-8 that still starts with the converted byte-order mark;
        // it is no part of the first line.
        if (text->beginsWith("\xEF\xBB\xBF")) text->removeChunk(0, 3);
        // With CR gone, LF alone ends a line: "a\r\n\r\nb" becomes "a\n\nb", which adds "a" and
        // "b" and skips the empty line.
        text->removeCharOccurrences('\r');
        const char* line = text->getString();
        const char* end = line + text->getSize();
        while (line < end) {
            const char* lf = line;
            while (lf < end && *lf != '\n')
                ++lf;
            auto piece = std::make_unique<StringBuffer>(line, static_cast<unsigned>(lf - line));
            line = lf + 1;
            // Normalising before the size test lets Trim turn a line of only spaces into an empty
            // one, which is skipped.
            normalise(*piece);
            if (piece->getSize() == 0) continue;
            // A duplicate that Unique drops is no failure; any other refusal is.
            if (m_unique && counted(piece->getString())) continue;
            if (!addStringBuffer(piece.release())) return false;
        }
        return true;
    });
}

bool ClsStringArray::SaveToFile(const char* utf8Path) const
{
    return runNoThrow(false, [&] {
        DataBuffer content;
        for (int i = 0; i < m_strings.getSize(); ++i) {
            const StringBuffer* sb = getStringBuffer(i);
            // The content is put together in memory first, so running out of memory here writes
            // nothing. Elements "a" and "b" give the six bytes "a\r\nb\r\n".
            if (!content.append(sb->getString(), sb->getSize()) || !content.append("\r\n", 2))
                return false;
        }
        LogNull log;
        return FileSys::writeDataBufferUtf8(utf8Path, content, &log);
    });
}

} // namespace varnock
