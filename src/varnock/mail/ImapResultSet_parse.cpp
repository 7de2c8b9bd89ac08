// The parsers of ImapResultSet: message ids, flags, message texts, header summaries with the
// attachments of their BODYSTRUCTURE, and LIST entries.
//
// Every parser joins the lines once and reads the joined text response by response with
// ImapResponseReader, so a literal's bytes are delimited by the size its announcement gives and
// never searched for markers, and the work is linear in the size of the response. Values are read
// with ImapCursor (see ImapResponseReader.h for its invariants).
#include <varnock/mail/ImapResultSet.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/mail/ClsMailbox.h>
#include <varnock/mail/ClsMailboxes.h>
#include <varnock/mail/ImapMsgSummary.h>
#include <varnock/mail/ImapResponseReader.h>
#include <varnock/text/Utf7.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace varnock {

namespace {

std::string joinLines(const std::vector<StringBuffer>& lines)
{
    size_t total = 0;
    for (const StringBuffer& line : lines)
        total += line.getSize();
    std::string joined;
    joined.reserve(total);
    for (const StringBuffer& line : lines)
        joined.append(line.getString(), line.getSize());
    return joined;
}

// The first n bytes of a and b are equal ignoring ASCII case.
bool equalPrefixNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

int clampToInt(u32 value)
{
    return value > static_cast<u32>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

struct SystemFlags {
    bool seen = false;
    bool deleted = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;

    // Sets the flags a FLAGS list names (each name compared whole, ignoring case).
    void addFrom(const ImapValue& list)
    {
        for (const ImapValue& flag : list.items) {
            if (flag.isAtom("\\Seen"))
                seen = true;
            else if (flag.isAtom("\\Deleted"))
                deleted = true;
            else if (flag.isAtom("\\Flagged"))
                flagged = true;
            else if (flag.isAtom("\\Answered"))
                answered = true;
            else if (flag.isAtom("\\Draft"))
                draft = true;
        }
    }
    void copyTo(bool& seenOut, bool& deletedOut, bool& flaggedOut, bool& answeredOut,
                bool& draftOut) const
    {
        seenOut = seen;
        deletedOut = deleted;
        flaggedOut = flagged;
        answeredOut = answered;
        draftOut = draft;
    }
    void addFrom(const SystemFlags& other)
    {
        seen |= other.seen;
        deleted |= other.deleted;
        flagged |= other.flagged;
        answered |= other.answered;
        draft |= other.draft;
    }
};

// One "* <n> FETCH (...)" response.
struct FetchResponse {
    u32 sequence = 0;
    ImapValue attributes;
    ImapRead status = ImapRead::Ok;

    // The value of the item of that name (ignoring case), null when absent.
    const ImapValue* find(const char* name) const
    {
        for (size_t i = 0; i + 1 < attributes.items.size(); i += 2)
            if (attributes.items[i].isAtom(name)) return &attributes.items[i + 1];
        return nullptr;
    }
    // The whole message: RFC822, BODY[] or a partial BODY[]<origin>.
    const ImapValue* findMessageText() const
    {
        for (size_t i = 0; i + 1 < attributes.items.size(); i += 2) {
            const ImapValue& name = attributes.items[i];
            if (name.isAtom("RFC822") || name.isAtom("BODY[]")) return &attributes.items[i + 1];
            if (name.kind == ImapValue::Kind::Atom && name.text.size() > 7 && name.text[6] == '<' &&
                equalPrefixNoCase(name.text.c_str(), "BODY[]", 6))
                return &attributes.items[i + 1];
        }
        return nullptr;
    }
    bool flags(SystemFlags& out) const
    {
        const ImapValue* list = find("FLAGS");
        if (!list || !list->isList()) return false;
        out.addFrom(*list);
        return true;
    }
};

// Reads the response [begin, end) as a FETCH response; false when it is not one.
bool readFetch(const char* begin, const char* end, FetchResponse& out,
               bool literalsInPlace = false)
{
    ImapCursor cursor(begin, end);
    if (literalsInPlace) cursor.leaveLiteralsInPlace();
    if (cursor.peek() != '*') return false;
    cursor.advance();
    cursor.skipSpaces();
    if (!cursor.readNumber(out.sequence)) return false;
    cursor.skipSpaces();
    if (!cursor.skipWord("FETCH")) return false;
    cursor.skipSpaces();
    if (cursor.peek() != '(') return false;
    out.status = cursor.readValue(out.attributes);
    return true;
}

// Appends the numbers of [p, end): skip white space, an optional sign and digits; stop at a word
// that does not begin with a number; move on to the next space.
void parseNumberSpan(const char* p, const char* end, ExtIntArray& out)
{
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    for (;;) {
        while (p < end && isSpace(*p))
            ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
        const char* digits = p;
        u64 value = 0;
        while (p < end && *p >= '0' && *p <= '9' && value <= 0xFFFFFFFFull)
            value = value * 10 + static_cast<u64>(*p++ - '0');
        if (p == digits || value > 0xFFFFFFFFull) return;
        // Ids above the int range keep their 32-bit pattern, as the array stores them.
        const u32 bits = static_cast<u32>(value);
        out.append(static_cast<int>(negative ? 0u - bits : bits));
        while (p < end && *p != ' ')
            ++p;
        if (p >= end) return;
    }
}

// The file name of a disposition ("attachment" ("filename" "a.pdf")), empty when it is not an
// attachment or names no file.
std::string attachmentFilename(const ImapValue* disposition)
{
    if (!disposition || !disposition->isList()) return std::string();
    const ImapValue* type = disposition->item(0);
    if (!type || !type->textIs("attachment")) return std::string();
    const ImapValue* params = disposition->item(1);
    if (!params || !params->isList()) return std::string();
    for (size_t i = 0; i + 1 < params->items.size(); i += 2) {
        if (params->items[i].textIs("filename") && params->items[i + 1].isText())
            return params->items[i + 1].text;
    }
    return std::string();
}

// Walks a BODYSTRUCTURE value: the parts of a multipart one by one, nested multiparts included;
// a single part with an attachment disposition and a file name becomes an ImapAttachment.
void collectAttachments(const ImapValue& body, ImapMsgSummary& out)
{
    if (!body.isList() || body.items.empty()) return;
    if (body.items[0].isList()) {
        for (const ImapValue& part : body.items) {
            if (!part.isList()) break; // the subtype and the extension data follow the parts
            collectAttachments(part, out);
        }
        return;
    }
    // type subtype params id description encoding size, then per kind: text parts their line
    // count; message/rfc822 parts an envelope, a body and a line count; then MD5, disposition.
    u32 size = 0;
    const ImapValue* sizeValue = body.item(6);
    if (!sizeValue || !sizeValue->asNumber(size)) return;
    size_t dispositionAt = 8;
    const ImapValue* type = body.item(0);
    const ImapValue* seventh = body.item(7);
    const ImapValue* eighth = body.item(8);
    if (seventh && seventh->isList() && eighth && eighth->isList())
        dispositionAt = 11;
    else if (type && type->textIs("text"))
        dispositionAt = 9;
    const std::string name = attachmentFilename(body.item(dispositionAt));
    if (name.empty()) return;
    auto attachment = std::make_unique<ImapAttachment>();
    attachment->filename.appendN(name.data(), static_cast<int>(name.size()));
    attachment->size = clampToInt(size);
    out.appendAttachment(attachment.release());
}

// Fills a summary from one FETCH response; true when it held a BODY[HEADER] text.
bool fillSummary(const FetchResponse& fetch, ImapMsgSummary& out, bool takeUid)
{
    u32 number = 0;
    if (takeUid) {
        const ImapValue* uid = fetch.find("UID");
        if (uid && uid->asNumber(number)) out.id = static_cast<int>(number);
    }
    const ImapValue* size = fetch.find("RFC822.SIZE");
    if (size && size->asNumber(number)) out.size = clampToInt(number);
    SystemFlags flags;
    fetch.flags(flags);
    out.seen = flags.seen;
    out.deleted = flags.deleted;
    out.flagged = flags.flagged;
    out.answered = flags.answered;
    out.draft = flags.draft;
    const ImapValue* structure = fetch.find("BODYSTRUCTURE");
    if (structure) collectAttachments(*structure, out);
    const ImapValue* header = fetch.find("BODY[HEADER]");
    if (!header || !header->isString()) return false;
    out.header.appendN(header->text.data(), static_cast<int>(header->text.size()));
    return true;
}

void logIf(LogBase* log, const char* text)
{
    if (log) log->logError(text);
}

bool isFlagByte(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::strchr("(){\"%*]", c) == nullptr;
}

// Calls f with each FETCH response of the lines, in order, until f returns false.
template <class F> void forEachFetch(const std::vector<StringBuffer>& lines, F f)
{
    const std::string text = joinLines(lines);
    ImapResponseReader reader(text.data(), text.size());
    const char* begin = nullptr;
    const char* end = nullptr;
    while (reader.nextResponse(begin, end)) {
        FetchResponse fetch;
        if (readFetch(begin, end, fetch) && !f(fetch)) return;
    }
}

} // namespace

bool ImapResultSet::getSearchMessageIds(ExtIntArray& out) const
{
    if (!m_command.equals("SEARCH")) return true;
    const std::string text = joinLines(m_lines);
    ImapResponseReader reader(text.data(), text.size());
    const char* begin = nullptr;
    const char* end = nullptr;
    while (reader.nextResponse(begin, end)) {
        ImapCursor cursor(begin, end);
        if (cursor.peek() != '*') continue;
        cursor.advance();
        cursor.skipSpaces();
        if (!cursor.skipWord("SEARCH")) continue;
        parseNumberSpan(cursor.position(), end, out);
    }
    return true;
}

void ImapResultSet::parseNumberList(const char* text, ExtIntArray& out)
{
    if (!text) return;
    parseNumberSpan(text, text + std::strlen(text), out);
}

bool ImapResultSet::getFetchUids(ExtIntArray& out) const
{
    forEachFetch(m_lines, [&](const FetchResponse& fetch) {
        u32 uid = 0;
        const ImapValue* value = fetch.find("UID");
        if (value && value->asNumber(uid)) out.append(static_cast<int>(uid));
        return true;
    });
    return true;
}

bool ImapResultSet::getFlags(bool& seen, bool& deleted, bool& flagged, bool& answered,
                             bool& draft) const
{
    seen = deleted = flagged = answered = draft = false;
    if (!m_command.equals("FETCH")) return false;
    SystemFlags flags;
    forEachFetch(m_lines, [&](const FetchResponse& fetch) {
        fetch.flags(flags);
        return true;
    });
    flags.copyTo(seen, deleted, flagged, answered, draft);
    return true;
}

bool ImapResultSet::getFlagsStr(StringBuffer& out) const
{
    out.clear();
    if (!m_command.equals("FETCH")) return false;
    forEachFetch(m_lines, [&](const FetchResponse& fetch) {
        const ImapValue* list = fetch.find("FLAGS");
        if (!list || !list->isList()) return true;
        out.appendN(list->rawBegin, static_cast<int>(list->rawEnd - list->rawBegin));
        return false;
    });
    return true;
}

bool ImapResultSet::getFetchedMessage(StringBuffer& mime, bool& seen, bool& deleted, bool& flagged,
                                      bool& answered, bool& draft, LogBase* log) const
{
    mime.clear();
    seen = deleted = flagged = answered = draft = false;
    if (!m_command.equals("FETCH")) {
        logIf(log, "Unexpected command, expected FETCH");
        return false;
    }
    if (!isOK()) {
        logIf(log, "IMAP message fetch failed, check the message ID to make sure it exists");
        return false;
    }
    const std::string text = joinLines(m_lines);
    ImapResponseReader reader(text.data(), text.size());
    const char* begin = nullptr;
    const char* end = nullptr;
    std::vector<std::pair<u32, SystemFlags>> flagsBySequence;
    bool found = false;
    u32 sequence = 0;
    bool malformed = false;
    while (reader.nextResponse(begin, end)) {
        FetchResponse fetch;
        // The message text is copied once, from the joined lines straight into mime.
        if (!readFetch(begin, end, fetch, true)) continue;
        SystemFlags flags;
        if (fetch.flags(flags)) flagsBySequence.emplace_back(fetch.sequence, flags);
        const ImapValue* body = found ? nullptr : fetch.findMessageText();
        if (body && body->isString()) {
            if (body->literalBegin)
                mime.appendN(body->literalBegin, static_cast<int>(body->literalSize));
            else
                mime.appendN(body->text.data(), static_cast<int>(body->text.size()));
            sequence = fetch.sequence;
            found = true;
        } else if (!found && fetch.status == ImapRead::Malformed) {
            malformed = true;
            break;
        }
    }
    if (!found) {
        if (!malformed)
            logIf(log, "IMAP message not found, check the message ID to make sure it exists");
        else if (reader.truncated())
            logIf(log, "The message size is larger than the response received");
        else
            logIf(log, "Failed to parse message size");
        return false;
    }
    SystemFlags flags;
    for (const auto& entry : flagsBySequence)
        if (entry.first == sequence) flags.addFrom(entry.second);
    flags.copyTo(seen, deleted, flagged, answered, draft);
    return true;
}

bool ImapResultSet::parseMultipleSummaries(bool byUid, ExtPtrArray& out) const
{
    const std::string text = joinLines(m_lines);
    ImapResponseReader reader(text.data(), text.size());
    const char* begin = nullptr;
    const char* end = nullptr;
    std::unique_ptr<ImapMsgSummary> current;
    auto handOver = [&] {
        if (current && out.appendObject(current.get())) current.release();
        current.reset();
    };
    while (reader.nextResponse(begin, end)) {
        FetchResponse fetch;
        const bool isFetch = readFetch(begin, end, fetch);
        if (isFetch && fetch.status == ImapRead::Malformed) break;
        if (current && !isFetch) continue; // joins the current message's group
        handOver();
        current = std::make_unique<ImapMsgSummary>();
        current->isUid = byUid;
        if (isFetch) fillSummary(fetch, *current, true);
    }
    handOver();
    return true;
}

bool ImapResultSet::parseSummary(ImapMsgSummary& out) const
{
    bool found = false;
    forEachFetch(m_lines, [&](const FetchResponse& fetch) {
        if (fetch.status == ImapRead::Malformed) return false;
        if (!fetch.find("BODY[HEADER]")) return true;
        found = fillSummary(fetch, out, false);
        return false;
    });
    return found;
}

void ImapResultSet::parseBodyStructure(ParseEngine& text, ImapMsgSummary& out)
{
    const StringBuffer& whole = text.getText();
    const char* base = whole.getString();
    ImapCursor cursor(text.current(), base + whole.getSize());
    cursor.skipWhitespace();
    if (cursor.peek() != '(') return;
    ImapValue structure;
    if (cursor.readValue(structure) == ImapRead::Malformed) return;
    collectAttachments(structure, out);
    text.setPosition(static_cast<int>(cursor.position() - base));
}

int ImapResultSet::parseListResult(ClsMailboxes& out)
{
    return parseListResult(m_lines, out);
}

int ImapResultSet::parseListResult(std::vector<StringBuffer>& lines, ClsMailboxes& out)
{
    int added = 0;
    {
        const std::string text = joinLines(lines);
        ImapResponseReader reader(text.data(), text.size());
        const char* begin = nullptr;
        const char* end = nullptr;
        while (reader.nextResponse(begin, end))
            if (parseListLine(begin, static_cast<size_t>(end - begin), out)) ++added;
    }
    for (StringBuffer& line : lines)
        line.trimWhitespace();
    return added;
}

bool ImapResultSet::parseListLine(const char* response, size_t n, ClsMailboxes& out)
{
    if (!response) return false;
    ImapCursor cursor(response, response + n);
    cursor.skipWhitespace();
    if (cursor.peek() != '*') return false;
    cursor.advance();
    cursor.skipSpaces();
    if (!cursor.skipWord("LIST")) return false;

    auto mailbox = std::make_unique<ClsMailbox>();
    mailbox->setHasInferiors(true);
    mailbox->setSelectable(true);
    cursor.skipSpaces();
    if (cursor.peek() == '(') {
        ImapValue flags;
        if (cursor.readValue(flags) != ImapRead::Ok) return false;
        for (const ImapValue& flag : flags.items) {
            if (flag.isAtom("\\Marked"))
                mailbox->setMarked(true);
            else if (flag.isAtom("\\Noinferiors") || flag.isAtom("\\HasNoChildren"))
                mailbox->setHasInferiors(false);
            else if (flag.isAtom("\\Noselect"))
                mailbox->setSelectable(false);
        }
    }
    cursor.skipSpaces();
    ImapValue delimiter;
    if (cursor.readValue(delimiter) != ImapRead::Ok) return false;
    cursor.skipSpaces();
    std::string name;
    if (cursor.peek() == '"' || cursor.peek() == '{') {
        ImapValue quoted;
        if (cursor.readValue(quoted) == ImapRead::Malformed) return false;
        name = std::move(quoted.text);
    } else {
        cursor.readWord(name);
    }
    if (!name.empty() && name.back() == '/') name.pop_back();

    StringBuffer utf8;
    utf8.appendN(name.data(), static_cast<int>(name.size()));
    if (name.find('&') != std::string::npos) {
        DataBuffer utf16;
        if (ModifiedUtf7::decodeBytes(reinterpret_cast<const u8*>(name.data()),
                                      static_cast<u32>(name.size()), utf16))
            utf16.utf16ToUtf8(utf8);
    }
    mailbox->setName(utf8.getString());
    return out.appendMailbox(mailbox.release());
}

bool ImapResultSet::imapFlagName(const char* name, StringBuffer& out)
{
    out.clear();
    if (!name) return false;
    StringBuffer trimmed(name);
    trimmed.trimWhitespace();
    const char* text = trimmed.getString();
    const bool system = text[0] == '\\';
    const char* bare = system ? text + 1 : text;
    if (bare[0] == '\0') return false;
    for (const char* p = bare; *p; ++p)
        if (!isFlagByte(static_cast<unsigned char>(*p)) || *p == '\\') return false;

    static const char* const kSystemFlags[] = {"Seen", "Answered", "Flagged", "Deleted", "Draft"};
    const StringBuffer word(bare);
    const char* canonical = word.equalsIgnoreCase("read") ? "Seen" : nullptr;
    for (const char* flag : kSystemFlags)
        if (!canonical && word.equalsIgnoreCase(flag)) canonical = flag;
    if (canonical) {
        out.appendChar('\\');
        out.append(canonical);
    } else {
        out.append(text);
    }
    return true;
}

} // namespace varnock
