#pragma once
// The target information of an NTLM CHALLENGE: a list of AV pairs (16-bit id, 16-bit length,
// value) ended by MsvAvEOL. The client copies it into its NTLMv2 response, adding its own flags.
//
// Parsing is defensive: the list is read from a server we have not authenticated, so a pair whose
// header or value runs past the end, a missing MsvAvEOL, a list longer than MAX_SIZE or with more
// than MAX_PAIRS pairs, and a timestamp or flags value of the wrong size are each refused with a
// log text. Nothing read from the list decides an allocation beyond the list's own size.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

#include <vector>

namespace varnock {

class LogBase;

class NtlmTargetInfo {
public:
    // Real servers send a few hundred bytes; anything past this is refused.
    static constexpr u32 MAX_SIZE = 8192;
    static constexpr u32 MAX_PAIRS = 64;

    struct Pair {
        u16 id;
        u32 offset; // of the value within the list's bytes
        u16 length;
    };

    NtlmTargetInfo() = default;
    virtual ~NtlmTargetInfo();

    // Replaces the list with the n bytes; false (the list empty) with a log text when they are
    // not a well-formed list. An empty input is an empty list (true).
    bool parse(const u8* data, u32 n, LogBase* log);

    // Pairs before MsvAvEOL, in their order.
    const std::vector<Pair>& pairs() const { return m_pairs; }
    // The first pair with the id, or null.
    const Pair* find(u16 id) const;
    // The server's MsvAvTimestamp (a FILETIME value) when the list has one.
    bool timestamp(u64& out) const;

    // The list as the client sends it inside its NTLMv2 response: the server's pairs in their
    // order, with MsvAvFlags carrying the MIC bit when withMic (added when the server sent none),
    // then MsvAvEOL. Replaces out.
    bool buildClientList(bool withMic, DataBuffer& out) const;

private:
    DataBuffer m_bytes;
    std::vector<Pair> m_pairs;
};

} // namespace varnock
