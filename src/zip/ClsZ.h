#pragma once
// ClsZ: the facade of the public UnixCompress object. Compresses and decompresses Unix compress
// (.Z) data; the work is done by LzwCodec, and each method only chooses the source and the output.
// Output is appended to the caller's buffer.

#include "foundation/ClsBase.h"

namespace varnock {

class DataBuffer;
class DataSource;
class Output;

class ClsZ : public ClsBase {
public:
    ClsZ();
    ~ClsZ() override;

    // Engine operations: 0 on success, -1 on an output error (compress) or on bad data or an
    // output error (uncompress). The reason goes to log when one is given.
    static int lzwCompress(DataSource* src, Output* out, LogBase* log = nullptr);
    static int lzwUncompress(DataSource* src, Output* out, LogBase* log = nullptr);

    // The bytes of in compressed (or decompressed) and appended to out. A failed decompression
    // logs "Invalid compressed data" and the reason.
    bool CompressMemory(DataBuffer& in, DataBuffer& out);
    bool UncompressMemory(DataBuffer& in, DataBuffer& out);

private:
    // Runs the engine from src to out and logs a failed decompression.
    bool run(bool compress, DataSource* src, Output* out);
};

} // namespace varnock
