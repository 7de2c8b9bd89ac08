#include <varnock/email/BouncePhraseMatcher.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

namespace varnock {

namespace {

// The table's entries are row offsets (state * classCount) with this bit set when the state
// reports, so the scan needs neither a multiplication nor a second look-up per byte.
constexpr uint32_t kReportBit = 0x80000000u;
constexpr uint32_t kOffsetMask = ~kReportBit;

unsigned char foldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace

int BouncePhraseMatcher::add(const std::string& phrase)
{
    if (phrase.empty() || m_built) return -1;
    for (size_t i = 0; i < m_phrases.size(); ++i)
        if (m_phrases[i] == phrase) return static_cast<int>(i);
    m_phrases.push_back(phrase);
    return static_cast<int>(m_phrases.size() - 1);
}

void BouncePhraseMatcher::build()
{
    // Byte classes: one per distinct folded byte of the phrases, class 0 for all other bytes.
    uint8_t classOfFolded[256] = {};
    uint32_t classes = 1;
    for (const std::string& p : m_phrases) {
        for (char ch : p) {
            const unsigned char f = foldAscii(static_cast<unsigned char>(ch));
            if (classOfFolded[f] == 0) classOfFolded[f] = static_cast<uint8_t>(classes++);
        }
    }
    // Folding leaves at most 230 distinct byte values, so a class number fits a byte.
    for (int b = 0; b < 256; ++b)
        m_classOf[b] = classOfFolded[foldAscii(static_cast<unsigned char>(b))];
    m_classCount = classes;

    // The trie: child 0 means "none" while it is built (the root is nobody's child).
    std::vector<uint32_t> child(classes, 0);
    std::vector<std::vector<int>> ends(1);
    for (size_t id = 0; id < m_phrases.size(); ++id) {
        uint32_t s = 0;
        for (char ch : m_phrases[id]) {
            const size_t at =
                static_cast<size_t>(s) * classes + m_classOf[static_cast<unsigned char>(ch)];
            if (child[at] == 0) {
                child[at] = static_cast<uint32_t>(ends.size());
                ends.emplace_back();
                child.resize(child.size() + classes, 0);
            }
            s = child[at];
        }
        ends[s].push_back(static_cast<int>(id));
    }
    const size_t states = ends.size();
    if (states * classes >= kReportBit) throw std::bad_alloc();

    // Breadth first: each missing edge becomes the edge of the failure state, which lies higher
    // in the trie and is complete already.
    std::vector<uint32_t> fail(states, 0);
    m_dictLink.assign(states, 0);
    std::deque<uint32_t> queue;
    for (uint32_t c = 0; c < classes; ++c)
        if (child[c] != 0) queue.push_back(child[c]);
    while (!queue.empty()) {
        const uint32_t s = queue.front();
        queue.pop_front();
        for (uint32_t c = 0; c < classes; ++c) {
            uint32_t& slot = child[static_cast<size_t>(s) * classes + c];
            const uint32_t viaFail = child[static_cast<size_t>(fail[s]) * classes + c];
            if (slot == 0) {
                slot = viaFail;
                continue;
            }
            const uint32_t t = slot;
            fail[t] = viaFail;
            m_dictLink[t] = !ends[viaFail].empty() ? viaFail : m_dictLink[viaFail];
            queue.push_back(t);
        }
    }

    m_endStart.assign(states + 1, 0);
    m_endIds.clear();
    m_reports.assign(states, 0);
    for (size_t s = 0; s < states; ++s) {
        m_endStart[s] = static_cast<uint32_t>(m_endIds.size());
        m_endIds.insert(m_endIds.end(), ends[s].begin(), ends[s].end());
        m_reports[s] = !ends[s].empty() || m_dictLink[s] != 0;
    }
    m_endStart[states] = static_cast<uint32_t>(m_endIds.size());

    m_next.resize(child.size());
    for (size_t i = 0; i < child.size(); ++i) {
        const uint32_t t = child[i];
        m_next[i] = t * classes | (m_reports[t] ? kReportBit : 0u);
    }
    m_built = true;
}

void BouncePhraseMatcher::scan(const char* text, size_t n, Hits& hits) const
{
    hits.firstAnyCase.assign(m_phrases.size(), npos);
    hits.firstExact.assign(m_phrases.size(), npos);
    if (!m_built || m_phrases.empty() || !text) return;
    const uint32_t* next = m_next.data();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t row = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = next[row + m_classOf[p[i]]];
        row = v & kOffsetMask;
        if (v & kReportBit) recordEnds(row / m_classCount, text, i + 1, hits);
    }
}

void BouncePhraseMatcher::recordEnds(uint32_t state, const char* text, size_t end, Hits& hits) const
{
    for (uint32_t s = state; s != 0; s = m_dictLink[s]) {
        for (uint32_t k = m_endStart[s]; k < m_endStart[s + 1]; ++k) {
            const size_t id = static_cast<size_t>(m_endIds[k]);
            const std::string& phrase = m_phrases[id];
            const size_t start = end - phrase.size();
            if (hits.firstAnyCase[id] == npos) hits.firstAnyCase[id] = start;
            if (hits.firstExact[id] == npos &&
                std::memcmp(text + start, phrase.data(), phrase.size()) == 0)
                hits.firstExact[id] = start;
        }
    }
}

} // namespace varnock
