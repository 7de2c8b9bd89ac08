// The bounce classifier. The phrase tables are compiled once (per provider settings) into one
// BouncePhraseMatcher plus the lists of phrase ids each step asks about; a classification scans
// the examined text once and then walks the steps over those answers. See BounceCheck.h.
#include <varnock/email/BounceCheck.h>

#include <varnock/email/BouncePhraseMatcher.h>
#include <varnock/email/BounceTables.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace varnock {

namespace {

// The matcher's own not-found value is reused here, so offsets from its hits and results of
// findNoCase can be compared with each other and tested against one constant.
constexpr size_t npos = BouncePhraseMatcher::npos;

// Data of this many bytes or more is not split into words for the last-chance address search.
constexpr size_t kLastChanceLimit = 4000;
// The rest of an address-naming Subject, this many characters or more, names no address.
constexpr size_t kSubjectAddressLimit = 300;

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes outside A to Z, including the bytes of multi-byte UTF-8 characters, pass unchanged.
// Folding never alters a length, so offsets found in folded comparison are valid in the original
// text.
char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

void trimWhite(std::string& s)
{
    // For a string of white space alone, b runs up to e, the second loop does not start and the
    // result is empty.
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isWhite(s[b]))
        ++b;
    while (e > b && isWhite(s[e - 1]))
        --e;
    s = s.substr(b, e - b);
}

bool beginsWith(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return s.size() >= n && s.compare(0, n, prefix) == 0;
}

void removeChars(std::string& s, const char* set)
{
    std::string out;
    out.reserve(s.size());
    // strchr also finds the terminating zero of set, so a zero byte in s would count as a member;
    // the second test keeps such bytes.
    for (char c : s)
        if (!std::strchr(set, c) || c == '\0') out.push_back(c);
    s.swap(out);
}

// One pass from left to right; text put in by a replacement is not searched again. from must not
// be empty: an empty one is found at the same position each time and the loop would not advance.
void replaceAll(std::string& s, const char* from, const char* to)
{
    const size_t n = std::strlen(from);
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + n)
        out.append(s, at, hit - at).append(to);
    out.append(s, at, std::string::npos);
    s.swap(out);
}

// The UTF-7 forms of '@' and '_', which some gateways leave in addresses.
void undoUtf7AtAndUnderscore(std::string& s)
{
    replaceAll(s, "+AEA-", "@");
    replaceAll(s, "+AF8-", "_");
}

bool equalsNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// First occurrence of needle in text[from, n), ignoring ASCII letter case.
size_t findNoCase(const char* text, size_t n, size_t from, const std::string& needle)
{
    const size_t m = needle.size();
    // from > n is tested before the subtraction because n - from is unsigned and would wrap to a
    // huge value. An empty needle counts as not found, which wildcardNoCase has to allow for.
    if (m == 0 || from > n || n - from < m) return npos;
    const char first = foldAscii(needle[0]);
    for (size_t i = from; i + m <= n; ++i)
        if (foldAscii(text[i]) == first && equalsNoCase(text + i, needle.data(), m)) return i;
    return npos;
}

// Whole-text wildcard match ignoring ASCII letter case: '*' matches any run of bytes, every other
// byte itself. The first piece must open the text, the last close it and the pieces between are
// taken leftmost in order, which is exact for patterns whose only wildcard is '*' and costs one
// pass over the text.
bool wildcardNoCase(const char* text, size_t n, const std::string& pattern)
{
    const size_t firstStar = pattern.find('*');
    // Without a star the pattern must equal the whole text, apart from letter case.
    if (firstStar == std::string::npos)
        return n == pattern.size() && equalsNoCase(text, pattern.data(), n);
    const size_t lastStar = pattern.rfind('*');
    const std::string head = pattern.substr(0, firstStar);
    const std::string tail = pattern.substr(lastStar + 1);
    // Head and tail may not share bytes: "ab*ba" needs at least four, so "aba" fails here although
    // it begins with "ab" and ends with "ba". The check also keeps both comparisons below inside
    // the text.
    if (n < head.size() + tail.size()) return false;
    if (!equalsNoCase(text, head.data(), head.size())) return false;
    if (!equalsNoCase(text + n - tail.size(), tail.data(), tail.size())) return false;
    size_t at = head.size();
    // The pieces between stars are sought from the end of the head up to limit, so they cannot use
    // bytes of the tail. For "a*b*c" on "aXbYc", at is 1 and limit is 4; "b" is found at 2 and at
    // becomes 3.
    const size_t limit = n - tail.size();
    size_t piece = firstStar + 1;
    while (piece <= lastStar) {
        const size_t star = pattern.find('*', piece);
        const std::string middle = pattern.substr(piece, star - piece);
        piece = star + 1;
        // Two stars in a row give an empty piece, which matches anywhere; findNoCase would report
        // it as not found and the whole match would fail.
        if (middle.empty()) continue;
        const size_t hit = findNoCase(text, limit, at, middle);
        if (hit == npos) return false;
        at = hit + middle.size();
    }
    return true;
}

// A row of the subject or sender table: a prefix (case-sensitive) or, with '*', a wildcard.
struct StartRow {
    std::string text;
    bool wildcard = false;

    bool matches(const std::string& s) const
    {
        // A wildcard row has to cover all of s, so it needs a closing '*' to allow further text. A
        // plain row is satisfied by a matching start.
        return wildcard ? wildcardNoCase(s.data(), s.size(), text)
                        : s.compare(0, text.size(), text) == 0;
    }
};

// A recipient-marker row: the marker, the context that must occur for the row to apply, and
// whether the marker is looked for only after the context.
struct MarkerRow {
    // -1 stands for no phrase. A row without a context applies wherever its marker occurs; compile
    // drops rows without a marker.
    int context = -1;
    int marker = -1;
    bool afterContext = false;
};

// The tables as one classification uses them: phrase ids into one matcher.
struct CompiledTables {
    // The id lists below have meaning for this matcher alone. Equal phrases in different tables
    // get the same id, so one id may stand in several lists.
    BouncePhraseMatcher matcher;
    std::vector<StartRow> subject;
    std::vector<StartRow> sender;
    std::vector<MarkerRow> markers;
    std::vector<int> overLimit;
    std::vector<int> challengeResponse;
    std::vector<int> autoReplyBody;
    std::vector<int> autoReplySubject;
    std::vector<int> mailboxFull;
    std::vector<int> unsubscribe;
    std::vector<int> noSuchUser;
    std::vector<int> delayed;
    // Every virus row as a phrase (the Subject test takes '*' literally) ...
    std::vector<int> virusLiteral;
    // ... and, for the examined text, the rows without '*' as phrases, those with '*' as patterns.
    std::vector<int> virusPlain;
    std::vector<std::string> virusPatterns;
    // A quoted notice that contains this is not taken for a virus notice by the body rows.
    int virusQuoteMark = -1;
    std::string autoReplySender1;
    std::string autoReplySender2;
};

// The pointer leads into s and is good only as long as s lives; null means that the row names no
// setting.
const std::string* settingValue(BounceSetting setting, const BounceCheck::ProviderSettings& s)
{
    switch (setting) {
    case BounceSetting::SenderProvider1:
        return &s.senderProvider1;
    case BounceSetting::SenderProvider2:
        return &s.senderProvider2;
    case BounceSetting::SenderProvider3:
        return &s.senderProvider3;
    case BounceSetting::SenderProvider4:
        return &s.senderProvider4;
    case BounceSetting::MarkerServiceHost:
        return &s.markerServiceHost;
    case BounceSetting::VerifyService1:
        return &s.verifyService1;
    case BounceSetting::VerifyService2:
        return &s.verifyService2;
    case BounceSetting::None:
        break;
    }
    return nullptr;
}

// The texts of a table's rows in order, settings resolved; empty settings are left out.
std::vector<std::string> rowTexts(const BounceTable& table, const BounceCheck::ProviderSettings& s)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < table.count; ++i) {
        const BounceRow& row = table.rows[i];
        if (row.text) {
            out.emplace_back(row.text);
        } else if (const std::string* value = settingValue(row.setting, s)) {
            // An empty value must not become a row: as a prefix in the subject or sender table it
            // would match every string.
            if (!value->empty()) out.push_back(*value);
        }
    }
    return out;
}

std::vector<StartRow> startRows(const BounceTable& table, const BounceCheck::ProviderSettings& s)
{
    std::vector<StartRow> out;
    for (std::string& text : rowTexts(table, s)) {
        StartRow row;
        // Looked up before the next line moves the text away.
        row.wildcard = text.find('*') != std::string::npos;
        row.text = std::move(text);
        out.push_back(std::move(row));
    }
    return out;
}

// Must run before the matcher is built, because add refuses phrases after that and returns -1.
std::vector<int> phraseIds(BouncePhraseMatcher& matcher, const BounceTable& table,
                           const BounceCheck::ProviderSettings& s)
{
    std::vector<int> out;
    for (const std::string& text : rowTexts(table, s))
        out.push_back(matcher.add(text));
    return out;
}

// "[context]marker", "[[context]marker" (marker looked for after the context) or "marker".
MarkerRow markerRow(BouncePhraseMatcher& matcher, const std::string& text)
{
    // "[abc]def" gives open 1 and close 4, hence context "abc" and marker "def". "[[abc]def" gives
    // the same two phrases with open 2, which asks for the marker after the context. Without a
    // closing bracket the whole text, brackets included, is the marker.
    MarkerRow row;
    size_t open = 0;
    while (open < 2 && open < text.size() && text[open] == '[')
        ++open;
    const size_t close = open ? text.find(']', open) : std::string::npos;
    if (close == std::string::npos) {
        row.marker = matcher.add(text);
        return row;
    }
    row.context = matcher.add(text.substr(open, close - open));
    row.marker = matcher.add(text.substr(close + 1));
    // An empty context gets id -1 from the matcher. The flag then stays false, so markerRows can
    // use the context id as an index whenever afterContext is set.
    row.afterContext = open == 2 && row.context >= 0;
    return row;
}

std::shared_ptr<const CompiledTables> compile(const BounceCheck::ProviderSettings& s)
{
    auto t = std::make_shared<CompiledTables>();
    BouncePhraseMatcher& m = t->matcher;
    // Subject and sender rows are tied to the start or the whole of a short string, so they are
    // compared directly and do not enter the matcher.
    t->subject = startRows(BounceTables::subject, s);
    t->sender = startRows(BounceTables::sender, s);
    for (const std::string& text : rowTexts(BounceTables::recipientMarker, s)) {
        MarkerRow row = markerRow(m, text);
        if (row.marker >= 0) t->markers.push_back(row);
    }
    t->overLimit = phraseIds(m, BounceTables::overLimit, s);
    t->challengeResponse = phraseIds(m, BounceTables::challengeResponse, s);
    t->autoReplyBody = phraseIds(m, BounceTables::autoReplyBody, s);
    t->autoReplySubject = phraseIds(m, BounceTables::autoReplySubject, s);
    t->mailboxFull = phraseIds(m, BounceTables::mailboxFull, s);
    t->unsubscribe = phraseIds(m, BounceTables::unsubscribe, s);
    t->noSuchUser = phraseIds(m, BounceTables::noSuchUser, s);
    t->delayed = phraseIds(m, BounceTables::delayed, s);
    for (const std::string& text : rowTexts(BounceTables::virus, s)) {
        // Rows with '*' are added too, since the Subject test looks for them with the star as an
        // ordinary character.
        const int id = m.add(text);
        t->virusLiteral.push_back(id);
        if (text.find('*') != std::string::npos)
            t->virusPatterns.push_back(text);
        else
            t->virusPlain.push_back(id);
    }
    t->virusQuoteMark = m.add("protect urself");
    t->autoReplySender1 = s.autoReplySender1;
    t->autoReplySender2 = s.autoReplySender2;
    // Has to follow the last add and precede the first scan: a built matcher accepts no phrase,
    // and an unbuilt one reports no hits.
    m.build();
    return t;
}

// The settings and the tables compiled for them, shared by every thread.
struct SharedState {
    // Guards both members below, which must be read and replaced together so that the compiled
    // tables belong to the settings.
    std::mutex lock;
    BounceCheck::ProviderSettings settings = BounceCheck::defaultProviderSettings();
    std::shared_ptr<const CompiledTables> compiled;
};

SharedState& sharedState()
{
    static SharedState state;
    return state;
}

// The caller shares ownership of the tables, so a later change of settings does not destroy them
// while a classification still reads them.
std::shared_ptr<const CompiledTables> currentTables()
{
    SharedState& state = sharedState();
    std::lock_guard<std::mutex> hold(state.lock);
    // Compiling under the lock makes threads that arrive together wait for one result instead of
    // each building its own. If it throws, compiled stays null and the next call tries again.
    if (!state.compiled) state.compiled = compile(state.settings);
    return state.compiled;
}

std::string text(const StringBuffer& sb)
{
    // The length is passed explicitly, so a zero byte inside the buffer does not cut the text
    // short.
    return std::string(sb.getString(), sb.getSize());
}

// One classification: the e-mail, what was found so far and the answers of the one scan.
class Examination {
public:
    // Keeps references, so tables, email and data must outlive the object. Use one object per
    // e-mail: the cached Subject scan and virus answer are not reset by subjectAndSender.
    Examination(const CompiledTables& tables, const Email2& email, StringBuffer& data)
        : m_t(tables), m_email(email), m_data(data)
    {
    }

    // The subject and sender step; the address is left in address().
    int subjectAndSender();
    const std::string& address() const { return m_address; }

private:
    // Steps for the Subjects that name the address themselves; -1 when the Subject is none.
    int addressFromSubject();
    // The classification step: fills the data and decides the kind.
    int classify();
    void collectData();
    // Recipient-marker rows; -1 when none decided the kind.
    int markerRows();
    // Steps 4 to 7 for a row whose marker ends at cursor.
    std::string addressAt(size_t cursor) const;
    int lastChanceAddress();

    bool virusTest();
    bool autoReplyTest();
    bool dataContainsAny(const std::vector<int>& ids) const;
    // Not const, because the first call scans the Subject and keeps the hits.
    bool subjectContainsAny(const std::vector<int>& ids);
    const char* dataBytes() const { return m_data.getString(); }
    size_t dataSize() const { return m_data.getSize(); }
    std::string fromAddress() const;

    const CompiledTables& m_t;
    const Email2& m_email;
    // The caller's buffer. After the scan its content must stay as it is, since the hits are
    // offsets into it.
    StringBuffer& m_data;
    std::string m_subject;
    std::string m_address;
    BouncePhraseMatcher::Hits m_dataHits;
    BouncePhraseMatcher::Hits m_subjectHits;
    bool m_subjectScanned = false;
    // -1 until virusTest has run, then 0 or 1.
    int m_virus = -1;
};

int Examination::subjectAndSender()
{
    m_address.clear();
    m_data.clear();
    StringBuffer subject;
    m_email.getSubject(subject);
    m_subject = text(subject);
    trimWhite(m_subject);

    // Subjects that name the address go first: they settle the result without reading a body, and
    // data stays empty. Otherwise one matching subject or sender row is enough to start classify.
    const int special = addressFromSubject();
    if (special >= 0) return special;
    for (const StartRow& row : m_t.subject)
        if (row.matches(m_subject)) return classify();
    const std::string from = fromAddress();
    for (const StartRow& row : m_t.sender)
        if (row.matches(from)) return classify();
    return BounceCheck::kNotBounce;
}

int Examination::addressFromSubject()
{
    const std::string& s = m_subject;
    // Without a '<' the Subject names no address here and goes on to the later tests and the
    // ordinary rows.
    if (beginsWith(s, "Returned mail: User unknown:") && s.find('<') != std::string::npos) {
        m_address = s.substr(s.find('<'));
        removeChars(m_address, "<>");
        trimWhite(m_address);
        return BounceCheck::kHardBounce;
    }
    if (beginsWith(s, "Delivery failure (")) {
        m_address = s.substr(std::strlen("Delivery failure ("));
        removeChars(m_address, ")");
        trimWhite(m_address);
        return BounceCheck::kHardBounce;
    }
    auto firstWord = [](const std::string& rest) {
        size_t b = 0;
        while (b < rest.size() && isWhite(rest[b]))
            ++b;
        size_t e = b;
        while (e < rest.size() && !isWhite(rest[e]))
            ++e;
        return rest.substr(b, e - b);
    };
    if (beginsWith(s, "Unable to deliver to ")) {
        const std::string rest = s.substr(std::strlen("Unable to deliver to "));
        if (rest.size() < kSubjectAddressLimit) {
            const std::string word = firstWord(rest);
            if (word.find('@') != std::string::npos) m_address = word;
        }
        // The Subject alone makes this a hard bounce; when the rest is too long or its first word
        // has no '@', the address is left empty.
        return BounceCheck::kHardBounce;
    }
    if (beginsWith(s, "DELIVERY FAILURE: User ")) {
        const std::string rest = s.substr(std::strlen("DELIVERY FAILURE: User "));
        const size_t paren = rest.find('(');
        // Measures what follows the parenthesis. From "joe (x@y) not listed" the first word after
        // it is "x@y)", and removing the parentheses leaves "x@y".
        if (paren != std::string::npos && rest.size() - paren - 1 < kSubjectAddressLimit) {
            std::string word = firstWord(rest.substr(paren + 1));
            removeChars(word, "()");
            if (word.find('@') != std::string::npos) m_address = word;
        }
        return BounceCheck::kHardBounce;
    }
    if (s == "Invalid E-Mail Address") {
        StringBuffer field;
        m_email.getHeaderField("original-recipient", field);
        std::string value = text(field);
        replaceAll(value, "rfc822;", "");
        trimWhite(value);
        // With no usable header value the function falls through to -1, and the e-mail is judged
        // by the ordinary rows.
        if (!value.empty()) {
            m_address = value;
            return BounceCheck::kHardBounce;
        }
    }
    return -1;
}

void Examination::collectData()
{
    // An e-mail without parts is its own first part.
    const Email2* first = m_email.getNumParts() > 0 ? m_email.getPart(0) : &m_email;
    if (!m_data.appendData(first->getBodyBuffer())) throw std::bad_alloc();
    const Email2* second = m_email.getPart(1);
    if (!second || second->getBodyBuffer().getSize() == 0) return;
    bool append = false;
    // A report takes its second part whatever its type. A mixed message takes it only when it is
    // plain text or its type contains rfc822, so other attachments stay out of the search.
    if (m_email.isMultipartReport()) {
        append = true;
    } else if (m_email.isMultipartMixed()) {
        const StringBuffer& type = second->contentType();
        append = type.containsNoCase("rfc822") || type.equalsIgnoreCase("text/plain");
    }
    if (!append) return;
    // The line break keeps the last word of the first body from joining the first word of the
    // second. A failed append throws, so no verdict is based on partial text.
    if (!m_data.append("\r\n") || !m_data.appendData(second->getBodyBuffer()))
        throw std::bad_alloc();
}

int Examination::classify()
{
    collectData();
    // Every later step reads these hits, so the scan must come after collectData and before
    // markerRows.
    m_t.matcher.scan(dataBytes(), dataSize(), m_dataHits);

    const int byMarker = markerRows();
    if (byMarker >= 0) return byMarker;
    if (virusTest()) return BounceCheck::kVirus;
    if (dataContainsAny(m_t.overLimit)) return BounceCheck::kOverLimit;
    if (autoReplyTest()) {
        // An automatic reply names no failed recipient, so its sender is reported instead.
        if (m_address.empty()) m_address = fromAddress();
        return BounceCheck::kAutoReply;
    }
    if (dataContainsAny(m_t.unsubscribe)) return BounceCheck::kUnsubscribe;
    if (dataContainsAny(m_t.delayed)) return BounceCheck::kDelayed;
    // Any word with '@' is a weak sign, so the last-chance search is allowed only when a phrase
    // about an unknown user occurs.
    if (!dataContainsAny(m_t.noSuchUser)) return BounceCheck::kUndetermined;
    return lastChanceAddress();
}

int Examination::markerRows()
{
    const BouncePhraseMatcher& m = m_t.matcher;
    // Table order matters: the first row that yields an address, or the first applicable marker in
    // a virus notice, ends the search.
    for (const MarkerRow& row : m_t.markers) {
        if (row.context >= 0 && !m_dataHits.containsExact(row.context)) continue;
        if (!m_dataHits.containsExact(row.marker)) continue;
        const std::string& marker = m.phrase(row.marker);
        // The row applies only if the marker occurs in exact case, but the cursor starts at its
        // first occurrence in any case, which may be an earlier one.
        size_t at = m_dataHits.firstAnyCase[row.marker];
        if (row.afterContext) {
            // The context was found above, so its offset is a real position. With a three-byte
            // context at 10, from is 13: a marker first seen at 4 is searched again from 13, while
            // one first seen at 20 is already the right one.
            const size_t from = m_dataHits.firstAnyCase[row.context] + m.phrase(row.context).size();
            if (at < from) at = findNoCase(dataBytes(), dataSize(), from, marker);
        }
        if (at == npos) continue;
        std::string found = addressAt(at + marker.size());
        // Asked before the check for an empty address, so a virus notice is reported even when no
        // address follows the marker.
        if (virusTest()) {
            m_address = found;
            return BounceCheck::kVirus;
        }
        if (found.empty()) continue;
        m_address = found;
        // The order decides when several phrases occur: a full mailbox outranks a delay, and a
        // delay outranks a challenge. With none of them the address counts as a hard bounce.
        if (dataContainsAny(m_t.mailboxFull)) return BounceCheck::kMailboxFull;
        if (dataContainsAny(m_t.delayed)) return BounceCheck::kDelayed;
        if (dataContainsAny(m_t.challengeResponse)) return BounceCheck::kChallengeResponse;
        return BounceCheck::kHardBounce;
    }
    return -1;
}

std::string Examination::addressAt(size_t cursor) const
{
    const char* d = dataBytes();
    const size_t n = dataSize();
    auto skipWhite = [&](size_t i) {
        while (i < n && isWhite(d[i]))
            ++i;
        return i;
    };
    auto wordEnd = [&](size_t i) {
        while (i < n && !isWhite(d[i]))
            ++i;
        return i;
    };
    // Line breaks are skipped as well, so the address may stand on the line after the marker.
    size_t start = skipWhite(cursor);
    // A quoted display name may contain blanks, so reading resumes behind its closing quote. If
    // the quote is not closed, start becomes n and the result is empty.
    if (start < n && d[start] == '"') {
        const void* close = std::memchr(d + start + 1, '"', n - start - 1);
        start = close ? static_cast<size_t>(static_cast<const char*>(close) - d) + 1 : n;
        start = skipWhite(start);
    }
    std::string address(d + start, wordEnd(start) - start);
    // For an unquoted name such as Joe Doe before a bracketed address, the first word is "Joe".
    // The address is then taken from behind the first '<', but only on the same line, so that a
    // later line's bracket is not used.
    if (address.find('@') == std::string::npos) {
        size_t lineEnd = start;
        while (lineEnd < n && d[lineEnd] != '\r' && d[lineEnd] != '\n')
            ++lineEnd;
        const void* lt = std::memchr(d + start, '<', lineEnd - start);
        if (lt) {
            const size_t from = static_cast<size_t>(static_cast<const char*>(lt) - d) + 1;
            address.assign(d + from, wordEnd(from) - from);
        }
    }
    removeChars(address, "'<>`;\":()[]");
    // Done after the brackets are gone, so a full stop that ended the sentence behind a closing
    // bracket is now last and is removed too.
    while (!address.empty() && address.back() == '.')
        address.pop_back();
    // Must precede the final '@' test, or an address whose '@' is still in UTF-7 form would be
    // discarded. An empty result tells markerRows to try the next row.
    undoUtf7AtAndUnderscore(address);
    trimWhite(address);
    if (address.find('@') == std::string::npos) address.clear();
    return address;
}

int Examination::lastChanceAddress()
{
    const char* d = dataBytes();
    const size_t n = dataSize();
    if (n >= kLastChanceLimit) return BounceCheck::kUndetermined;
    // Words end at any white space, not only at blanks, so an address at the start of a line is
    // not glued to the last word of the line before.
    for (size_t i = 0; i < n;) {
        while (i < n && isWhite(d[i]))
            ++i;
        const size_t b = i;
        while (i < n && !isWhite(d[i]))
            ++i;
        // Trailing white space yields an empty word here, which has no '@' and lets the loop end.
        std::string word(d + b, i - b);
        if (word.find('@') == std::string::npos) continue;
        removeChars(word, "'<>`;");
        trimWhite(word);
        m_address = word;
        return BounceCheck::kHardBounce;
    }
    return BounceCheck::kUndetermined;
}

// Reads the recorded hits and does not touch the text, so it is valid only after classify has
// scanned. An empty list gives false.
bool Examination::dataContainsAny(const std::vector<int>& ids) const
{
    for (int id : ids)
        if (m_dataHits.containsExact(id)) return true;
    return false;
}

bool Examination::subjectContainsAny(const std::vector<int>& ids)
{
    if (!m_subjectScanned) {
        // The same matcher serves Subject and body, so the same ids index both sets of hits.
        m_t.matcher.scan(m_subject.data(), m_subject.size(), m_subjectHits);
        m_subjectScanned = true;
    }
    for (int id : ids)
        if (m_subjectHits.containsExact(id)) return true;
    return false;
}

bool Examination::virusTest()
{
    // The answer is kept because markerRows may ask once per row and classify asks again
    // afterwards.
    if (m_virus >= 0) return m_virus == 1;
    bool inData = dataContainsAny(m_t.virusPlain);
    // Each pattern costs a pass over the text, so patterns are tried only until something has
    // matched, and not at all after a plain phrase.
    for (size_t i = 0; !inData && i < m_t.virusPatterns.size(); ++i)
        inData = wildcardNoCase(dataBytes(), dataSize(), m_t.virusPatterns[i]);
    const bool quoted = m_dataHits.containsExact(m_t.virusQuoteMark);
    // The quote mark cancels evidence from the body only; a virus phrase in the Subject still
    // counts.
    const bool virus = (inData && !quoted) || subjectContainsAny(m_t.virusLiteral);
    m_virus = virus ? 1 : 0;
    return virus;
}

bool Examination::autoReplyTest()
{
    if (dataContainsAny(m_t.autoReplyBody)) return true;
    const std::string from = fromAddress();
    // The check for an empty From keeps a message without a sender from equalling a setting that
    // was left empty.
    if (!from.empty() && (from == m_t.autoReplySender1 || from == m_t.autoReplySender2))
        return true;
    return subjectContainsAny(m_t.autoReplySubject);
}

std::string Examination::fromAddress() const
{
    StringBuffer from;
    m_email.getFromAddress(from);
    return text(from);
}

} // namespace

BounceCheck::ProviderSettings BounceCheck::defaultProviderSettings()
{
    ProviderSettings s;
    s.senderProvider1 = "mailer-daemon@mail.example.com";
    // The stars make this a wildcard row: any mailbox name before the '@' and any text after the
    // host are accepted.
    s.senderProvider2 = "*@auto-response.example.net*";
    s.senderProvider3 = "mailer-daemon@mx.example.org";
    s.senderProvider4 = "complaints@example.com";
    // Ends right where the address begins, because addressAt reads on from the end of the marker.
    s.markerServiceHost = "verify.example.com/confirm?email=";
    s.verifyService1 = "https://verify.example.com/";
    s.verifyService2 = "https://challenge.example.net/";
    s.autoReplySender1 = "auto-reply@example.com";
    s.autoReplySender2 = "autoresponder@example.net";
    return s;
}

BounceCheck::ProviderSettings BounceCheck::getProviderSettings()
{
    SharedState& state = sharedState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.settings;
}

void BounceCheck::setProviderSettings(const ProviderSettings& settings)
{
    // Compiled before the lock is taken, so other threads are not held up, and an exception leaves
    // the old settings and tables in force.
    std::shared_ptr<const CompiledTables> fresh = compile(settings);
    SharedState& state = sharedState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.settings = settings;
    state.compiled = std::move(fresh);
}

int BounceCheck::checkEmail(const Email2& email, StringBuffer& address, StringBuffer& data) const
{
    // This local pointer keeps the tables alive for the whole call, since the examination holds
    // only a reference.
    const std::shared_ptr<const CompiledTables> tables = currentTables();
    Examination exam(*tables, email, data);
    address.clear();
    const int kind = exam.subjectAndSender();
    if (kind == kNotBounce) return kind;
    std::string found = exam.address();
    if (!found.empty()) {
        // Addresses from the Subject or a header have not passed through addressAt, so the UTF-7
        // forms are undone here as well. This comes before the next line, which drops a leading
        // '@': "@x@y" becomes "x@y".
        undoUtf7AtAndUnderscore(found);
        if (found[0] == '@') found.erase(0, 1);
    }
    if (!address.appendN(found.data(), static_cast<int>(found.size()))) throw std::bad_alloc();
    return kind;
}

} // namespace varnock
