#pragma once
// VarnockBzip2: the library's bzip2 container, a small header in front of one bzip2 stream.
//
//   offset 0  u32 LE  magic 0xB394A7E1 (bytes E1 A7 94 B3)
//   offset 4  u32 LE  size of the uncompressed data
//   offset 8  ...     one bzip2 stream, block size 3 (it begins "BZh3")
//
// Empty data is stored as an empty container (no header at all). The container holds built-in
// tables, block-list files, cache entries and the cryptography facade's compressed bytes.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;

class VarnockBzip2 {
public:
    static constexpr u32 kMagic = 0xB394A7E1u;
    static constexpr u32 kMagicPos = 0;
    static constexpr u32 kSizePos = 4;
    static constexpr u32 kHeaderSize = 8;
    static constexpr int kBlockSize = 3;
    // Output may exceed the stored size by this many bytes before decoding fails.
    static constexpr u32 kSizeSlack = 20;

    VarnockBzip2() = default;
    virtual ~VarnockBzip2() = default;

    // Empty input empties out. Otherwise out is replaced by the container of the whole input.
    static void compress(const DataBuffer& in, DataBuffer& out);

    // Empty input empties out and gives true. Input shorter than the header or without the magic
    // gives false and leaves out untouched. Otherwise out receives the decoded bytes (true), or
    // stays empty when the stream is damaged, ends early or decodes to more than the stored size
    // plus 20 bytes (false).
    static bool uncompress(const DataBuffer& in, DataBuffer& out);
};

} // namespace varnock
