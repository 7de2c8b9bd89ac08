#pragma once
// ClsZ: the facade of the public UnixCompress object. Compresses and decompresses Unix compress
// (.Z) data between files and memory; the work is done by LzwCodec, and each method only chooses
// the source and the output. Data whose first code is above 255 is refused as invalid (see
// LzwCodec.h). Output files are written through 64-bit
// positions, so a result of 4 GiB or more is written whole.

#include <varnock/foundation/ClsBase.h>

namespace varnock {

class DataBuffer;
class DataSource;
class Output;
class XString;

class ClsZ : public ClsBase {
public:
    ClsZ();
    ~ClsZ() override;

    // Engine operations: 0 on success, -1 on an output error (compress) or on bad data or an
    // output error (uncompress). The reason goes to log when one is given. Like the members
    // below they never throw: running out of memory is -1 with "Out of memory." in the log.
    static int lzwCompress(DataSource* src, Output* out, LogBase* log = nullptr);
    static int lzwUncompress(DataSource* src, Output* out, LogBase* log = nullptr);

    // Each method reads its input (a file, or the bytes of in), compresses or decompresses it and
    // writes the result (to a file at the path, or appended to out). False when the input file
    // cannot be opened, the output file cannot be created, or the engine fails; a failed
    // decompression logs "Invalid compressed data" and the reason. An output file is written
    // beside its name and takes it only when the result was written whole, so a failure leaves
    // what the name held; a device or a FIFO is written in place and never truncated.
    bool CompressFile(XString& inPath, XString& outPath);
    bool UncompressFile(XString& inPath, XString& outPath);
    bool CompressFileToMem(XString& inPath, DataBuffer& out);
    bool UncompressFileToMem(XString& inPath, DataBuffer& out);
    bool CompressMemToFile(DataBuffer& in, XString& outPath);
    bool UncompressMemToFile(DataBuffer& in, XString& outPath);
    bool CompressMemory(DataBuffer& in, DataBuffer& out);
    bool UncompressMemory(DataBuffer& in, DataBuffer& out);

private:
    // Runs the engine from src to out and logs a failed decompression.
    bool run(bool compress, DataSource* src, Output* out);
    bool fileToFile(bool compress, XString& inPath, XString& outPath);
    bool fileToMemory(bool compress, XString& inPath, DataBuffer& out);
    bool memoryToFile(bool compress, DataBuffer& in, XString& outPath);
    bool memoryToMemory(bool compress, DataBuffer& in, DataBuffer& out);
};

} // namespace varnock
