#include <varnock/zip/codecs/Implode.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/LsbBitReader.h>

#include <new>
#include <vector>

namespace varnock {

namespace {

constexpr u32 kMaxTreeBits = 16;
constexpr u32 kLiteralTreeSize = 256;
constexpr u32 kLengthTreeSize = 64;
constexpr u32 kDistanceTreeSize = 64;
constexpr u32 kLongLengthSymbol = 63;
// The first reservation for the output: three times the input, at most this much.
constexpr size_t kReserveLimit = 64u * 1024 * 1024;

u32 reverse16(u32 code)
{
    u32 r = 0;
    for (u32 i = 0; i < 16; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

} // namespace

// One Shannon-Fano tree: its codes sorted by length (ties by symbol), each code (the top `length`
// bits of its 16-bit value) held bit-reversed so that it compares with bits in reading order;
// first[n] is the index of the first code of length n.
struct Implode::Tree {
    u16 code[kLiteralTreeSize];
    u8 symbol[kLiteralTreeSize];
    u16 first[kMaxTreeBits + 2];
    u32 maxLength = 0;

    // Reads a tree description of `size` entries. Each description byte gives a code length (low
    // nibble + 1) for a run of consecutive symbols (high nibble + 1); the runs must cover exactly
    // `size` symbols.
    DecodeStatus read(LsbBitReader& bits, u32 size)
    {
        u32 descriptionBytes = 0;
        if (!bits.read(8, descriptionBytes)) return DecodeStatus::InputEnded;
        u8 lengths[kLiteralTreeSize];
        u32 symbols = 0;
        for (u32 i = 0; i <= descriptionBytes; ++i) {
            u32 length = 0;
            u32 run = 0;
            if (!bits.read(4, length) || !bits.read(4, run)) return DecodeStatus::InputEnded;
            if (symbols + run + 1 > size) return DecodeStatus::BadCodeLengths;
            for (u32 r = 0; r <= run; ++r)
                lengths[symbols++] = u8(length + 1);
        }
        if (symbols != size) return DecodeStatus::BadCodeLengths;

        u32 perLength[kMaxTreeBits + 2] = {};
        for (u32 s = 0; s < size; ++s)
            ++perLength[lengths[s]];
        first[0] = first[1] = 0;
        for (u32 n = 1; n <= kMaxTreeBits; ++n)
            first[n + 1] = u16(first[n] + perLength[n]);
        u16 next[kMaxTreeBits + 2];
        for (u32 n = 0; n <= kMaxTreeBits + 1; ++n)
            next[n] = first[n];
        maxLength = 0;
        for (u32 s = 0; s < size; ++s) {
            symbol[next[lengths[s]]++] = u8(s);
            if (lengths[s] > maxLength) maxLength = lengths[s];
        }

        // Codes are handed out from the longest entry back to the first: each entry's code is
        // the previous one plus a step of 2^(16 - length) of the previous length, as 16-bit
        // values whose top `length` bits are the code.
        u32 value = 0;
        u32 step = 0;
        u32 lastLength = 0;
        for (u32 i = size; i-- > 0;) {
            const u32 length = lengths[symbol[i]];
            value = (value + step) & 0xFFFF;
            if (length != lastLength) {
                lastLength = length;
                step = 1u << (16 - length);
            }
            code[i] = u16(reverse16(value) & ((1u << length) - 1));
        }
        return DecodeStatus::Ok;
    }

    // Decodes one symbol: false with InputEnded when the code runs past the input, false with
    // InvalidCode when no code of the tree matches.
    bool decode(LsbBitReader& bits, u32& out, DecodeStatus& fault) const
    {
        u32 available = 0;
        const u32 peeked = bits.peek(available);
        for (u32 n = 1; n <= maxLength; ++n) {
            if (n > available) {
                fault = DecodeStatus::InputEnded;
                return false;
            }
            const u32 v = peeked & ((1u << n) - 1);
            for (u32 i = first[n]; i < first[n + 1]; ++i) {
                if (code[i] == v) {
                    bits.skip(n);
                    out = symbol[i];
                    return true;
                }
            }
        }
        fault = DecodeStatus::InvalidCode;
        return false;
    }
};

Implode::Implode() = default;

Implode::~Implode() = default;

void Implode::setInput(const u8* data, u32 size)
{
    m_data = data;
    m_size = data ? size : 0;
}

// The symbol loop: appends to produced until the input is used up, a code is invalid or the
// output would pass outputLimit bytes.
DecodeStatus Implode::decodeSymbols(LsbBitReader& bits, const Tree& literals, const Tree& lengths,
                                    const Tree& distances, bool eightKWindow, bool literalTree,
                                    size_t outputLimit, std::vector<u8>& produced)
{
    DecodeStatus st = DecodeStatus::Ok;
    // Reaching the member's size ends the data; reaching 4 GiB without a size is a fault.
    const DecodeStatus limitStatus =
        outputLimit == m_outputSize ? DecodeStatus::Ok : DecodeStatus::OutputTooLarge;
    const u32 minMatch = literalTree ? 3 : 2;
    const u32 distanceLowBits = eightKWindow ? 7 : 6;
    // The stream has no end code: input running out at any point is its end, and so is the
    // member's size. Bits cut off inside the last symbol produce nothing.
    if (outputLimit == 0) return st;
    for (;;) {
        u32 flag = 0;
        if (!bits.read(1, flag)) break;
        DecodeStatus fault = DecodeStatus::Ok;
        if (flag) {
            u32 literal = 0;
            if (literalTree ? !literals.decode(bits, literal, fault) : !bits.read(8, literal)) {
                if (fault == DecodeStatus::InvalidCode) st = fault;
                break;
            }
            produced.push_back(u8(literal));
            if (produced.size() >= outputLimit) return limitStatus;
            continue;
        }
        u32 low = 0;
        u32 high = 0;
        u32 lengthSymbol = 0;
        if (!bits.read(distanceLowBits, low) || !distances.decode(bits, high, fault) ||
            !lengths.decode(bits, lengthSymbol, fault)) {
            if (fault == DecodeStatus::InvalidCode) st = fault;
            break;
        }
        u32 length = lengthSymbol + minMatch;
        if (lengthSymbol == kLongLengthSymbol) {
            u32 more = 0;
            if (!bits.read(8, more)) break;
            length += more;
        }
        // The member's size ends the data: a match may run past it only in padding bits.
        const bool last = length >= outputLimit - produced.size();
        if (last) length = u32(outputLimit - produced.size());
        // A match that reaches before the first byte reads zeros there, as the window of the
        // writers started out as zeros.
        const size_t back = size_t((high << distanceLowBits) | low) + 1;
        for (u32 i = 0; i < length; ++i) {
            const size_t at = produced.size();
            produced.push_back(at >= back ? produced[at - back] : 0);
        }
        if (last) return limitStatus;
    }

    return st;
}

bool Implode::decode(bool eightKWindow, bool literalTree, DataBuffer& out)
{
    LsbBitReader bits(m_data, m_size);
    Tree literals;
    Tree lengths;
    Tree distances;
    DecodeStatus st = DecodeStatus::Ok;
    if (literalTree) st = literals.read(bits, kLiteralTreeSize);
    if (st == DecodeStatus::Ok) st = lengths.read(bits, kLengthTreeSize);
    if (st == DecodeStatus::Ok) st = distances.read(bits, kDistanceTreeSize);
    if (st != DecodeStatus::Ok) {
        m_status = st;
        return false;
    }

    std::vector<u8> produced;
    try {
        produced.reserve(size_t(m_size) < kReserveLimit / 3 ? size_t(m_size) * 3 : kReserveLimit);
        const u32 room = 0xFFFFFFFFu - out.getSize();
        st = decodeSymbols(bits, literals, lengths, distances, eightKWindow, literalTree,
                           m_outputSize < room ? m_outputSize : room, produced);
    } catch (const std::bad_alloc&) {
        st = DecodeStatus::OutputTooLarge;
    }

    if (!produced.empty() && !out.append(produced.data(), u32(produced.size())))
        st = DecodeStatus::OutputTooLarge;
    m_status = st;
    return st == DecodeStatus::Ok;
}

} // namespace varnock
