#pragma once
// ClsGzip: the facade of the public Gzip object. Writes and reads gzip data between files and
// memory and keeps a member's optional header fields as properties (Filename, Comment, ExtraData,
// LastMod). The framing, deflating and inflating are Gzip's (Gzip.h).
//
// Writing stores the properties in the header: the file name (only its last component: the
// format keeps no directories), the comment, the extra data and LastMod as MTIME. Reading checks
// every member's CRC-32 and size and the header's FHCRC, refuses reserved header flags, decodes
// all members of a file made of several (zero padding after the last is ignored), and fills
// Filename, Comment and ExtraData from the first member's header (LastMod is left alone; the
// stored time is given to the file an uncompress writes). An output file of 4 GiB or more is
// written whole; an input of 4 GiB or more fails, as the data sources count in 32 bits.

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/FileTime.h>

namespace varnock {

class DataSource;
class Output;
struct GzipHeader;

class ClsGzip : public ClsBase {
public:
    ClsGzip();
    ~ClsGzip() override;

    // Each method reads its input, writes one gzip member (Compress*) or decodes the gzip data
    // (Uncompress*), and returns false with the reason logged when the input cannot be opened,
    // the output cannot be created, or the data is not valid gzip data. Memory outputs are
    // replaced, and are empty after a failure (no bytes of a member whose CRC-32 or ISIZE is
    // wrong are handed out). An output file is written beside its name and takes it only when
    // everything was written, so a failure leaves no partial file and whatever had the name before;
    // a device or a FIFO is written in place (a FIFO without a reader fails at once) and never
    // truncated.
    bool CompressFile(XString& inPath, XString& outPath);
    bool CompressFileToMem(XString& inPath, DataBuffer& out);
    bool CompressMemToFile(DataBuffer& in, XString& outPath);
    bool CompressMemory(DataBuffer& in, DataBuffer& out);
    // With an empty output path the output file is named after the member's stored name (its
    // last component, in the current directory; a file of that name is never replaced), else
    // after the input without ".gz", else "ungzip.dat". An output file (not a device) gets the
    // stored modification time when there is one.
    bool UncompressFile(XString& inPath, XString& outPath);
    bool UncompressMemToFile(DataBuffer& in, XString& outPath);
    bool UncompressFileToMem(XString& inPath, DataBuffer& out);
    bool UncompressMemory(DataBuffer& in, DataBuffer& out);

    // ---- Properties
    void get_Filename(XString& out);
    void put_Filename(XString& name);
    void get_Comment(XString& out);
    void put_Comment(XString& text);
    void get_ExtraData(DataBuffer& out);
    void put_ExtraData(DataBuffer& data);
    // UTC; all zero when never set.
    void get_LastMod(SYSTEMTIME& out);
    void put_LastMod(SYSTEMTIME& time);

private:
    // The header the properties describe.
    void headerFromProperties(GzipHeader& header);
    // Writes a member of src's bytes into out.
    bool writeGzip(DataSource* src, Output* out);
    // Reads the gzip data from src into out; without an output, into the file the stored name
    // or the last source path chooses. *mtime receives the first member's MTIME.
    bool readGzip(DataSource* src, Output* out, u32* mtime);
    // LastMod from the file's last-write time (all zero and not set when it cannot be read).
    void takeFileTime(const char* utf8Path);
    // Compresses the file into the file at outPath (when given) or into out.
    bool compressFileTo(XString& inPath, XString* outPath, Output* out);
    bool uncompressTo(DataSource* src, XString& outPath);
    // CompressMemory and UncompressMemory: out replaced (in may be out).
    bool memoryToMemory(bool compress, DataBuffer& in, DataBuffer& out);

    DataBuffer m_extraData;
    XString m_filename;
    XString m_comment;
    SYSTEMTIME m_lastMod{};
    bool m_lastModSet = false;
    XString m_lastSourcePath;
    XString m_lastOutputPath;
};

} // namespace varnock
