#pragma once
// BouncePhraseMatcher: finds, in one pass over a text, where each phrase of a fixed set first
// occurs, both ignoring ASCII letter case and byte for byte. The bounce classifier asks several
// hundred "does the text contain this phrase" questions of every message; this answers all of them
// at the cost of one scan, however many phrases there are.
//
// Design
//  - An Aho-Corasick automaton over the phrases with ASCII letters folded to lower case, turned
//    into a complete transition table (a DFA) so that the scan does one table look-up per byte
//    and never follows failure links. Bytes are first mapped to classes: every byte that occurs
//    in no phrase is one class, so the table has (distinct phrase bytes + 1) columns rather than
//    256.
//  - Each state that ends a phrase, or has a proper suffix that does, is flagged; only there does
//    the scan leave its loop, walk the chain of phrase ends (own phrases, then the dictionary
//    link to the next suffix state that ends one) and record positions.
//  - A hit ignoring case is checked byte for byte against the phrase as given to know whether it
//    is also an exact occurrence. Phrases that differ only in letter case share a state and are
//    told apart the same way.
//
// Invariants
//  - State 0 is the root; every table entry is a valid state, so the scan needs no bounds check
//    beyond the text's length.
//  - The first hit recorded for a phrase is its leftmost occurrence: hits come in order of their
//    end position, and all occurrences of one phrase have the same length.
//
// Bytes 128-255 only ever match themselves, so UTF-8 phrases match UTF-8 text exactly. The text
// may hold NUL bytes; they are ordinary bytes here. Built once, the matcher is read-only and may
// be used from several threads at the same time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnock {

class BouncePhraseMatcher {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // Where each phrase first occurs in the text scanned last (offsets of its first byte), npos
    // when it does not.
    struct Hits {
        std::vector<size_t> firstAnyCase;
        std::vector<size_t> firstExact;
        bool containsExact(int id) const { return id >= 0 && firstExact[id] != npos; }
    };

    // Adds a phrase and returns its id; the same bytes give the same id. An empty phrase gets -1
    // and is never found. Only before build().
    int add(const std::string& phrase);
    // Makes the automaton; afterwards no phrase may be added.
    void build();

    int phraseCount() const { return static_cast<int>(m_phrases.size()); }
    const std::string& phrase(int id) const { return m_phrases[static_cast<size_t>(id)]; }

    // Scans n bytes of text once and fills hits (resized to phraseCount()).
    void scan(const char* text, size_t n, Hits& hits) const;

private:
    // Records the phrases that end at text[end - 1] in state.
    void recordEnds(uint32_t state, const char* text, size_t end, Hits& hits) const;

    std::vector<std::string> m_phrases;
    // Byte -> column of the transition table.
    uint8_t m_classOf[256] = {};
    uint32_t m_classCount = 1;
    // m_next[state * m_classCount + class]: the state after that byte.
    std::vector<uint32_t> m_next;
    // Whether a phrase ends in the state or in one of its suffix states.
    std::vector<uint8_t> m_reports;
    // The phrases that end exactly in each state: m_endIds[m_endStart[s] .. m_endStart[s + 1]).
    std::vector<uint32_t> m_endStart;
    std::vector<int> m_endIds;
    // The nearest proper suffix state in which a phrase ends; 0 for none (the root ends none).
    std::vector<uint32_t> m_dictLink;
    bool m_built = false;
};

} // namespace varnock
