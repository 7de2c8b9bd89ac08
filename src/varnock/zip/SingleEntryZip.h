#pragma once
// SingleEntryZip: the compressed form of a block of bytes as an in-memory Zip archive with one
// entry "data.dat" holds it, for the objects that carry compressed data outside any archive (the
// Xml object's zipped content, the Crypt object's zip-then-encrypt members). The compressed form
// is what the entry's Copy gives: the raw deflate stream (RFC 1951, no zlib or gzip framing) at
// the entry's default level, without headers; restoring adds those bytes as an already
// compressed entry and inflates it. An empty input compresses to no bytes (the archive stores an
// empty entry without data), and no bytes restore to no bytes.
//
// Each call builds its archive object and entry in a registry of their own and lets go of all of
// it before it returns. Failures are logged into the log given; what is written to out on a
// failure is discarded (out is emptied).

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;

class SingleEntryZip {
public:
    // The name the one entry carries.
    static constexpr const char* kEntryName = "data.dat";

    // What a call did: its callers report the two failures apart.
    enum class Status {
        Ok,
        // The archive object or its entry could not be made.
        NoEntry,
        // The entry's data could not be compressed or inflated.
        Failed
    };

    // out receives the raw deflate data of in.
    static Status compress(const DataBuffer& in, DataBuffer& out, LogBase& log);
    // out receives the inflated bytes of raw deflate data. Data that does not inflate (corrupt,
    // or ending before its final block) logs "Invalid compressed data to inflate" and fails.
    // Bytes after the end of the stream are ignored, as an archive reader ignores them.
    static Status restore(const DataBuffer& deflated, DataBuffer& out, LogBase& log);
};

} // namespace varnock
