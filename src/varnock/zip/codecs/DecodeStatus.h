#pragma once
// Outcome of the decoders of compressed Zip and gzip data (inflate, implode, unshrink). The codecs
// never log; their callers read this status and log the failure in their own words.

#include <varnock/platform/Types.h>

namespace varnock {

enum class DecodeStatus : u8 {
    // The stream was decoded completely.
    Ok = 0,
    // Resumable decoding only: every byte of input handed over so far has been used.
    NeedInput,
    // Resumable decoding only: the output window is full until the caller takes its bytes.
    NeedOutput,
    // A deflate block header names the reserved block type 3.
    InvalidBlockType,
    // A stored block's length does not match the one's complement stored beside it.
    StoredLengthMismatch,
    // A set of code lengths is over-subscribed, incomplete where that is not allowed, repeats past
    // its end, lacks an end-of-block code, or an implode tree description is malformed.
    BadCodeLengths,
    // A code that no symbol owns, or a symbol that has no meaning (length 286/287, distance
    // 30/31, an unshrink code that cannot be decoded).
    InvalidCode,
    // A match reaches back before the first byte of output.
    DistanceTooFar,
    // The input ended before the end of the stream.
    InputEnded,
    // The output would exceed the limit set for it (or 4 GiB for an in-memory buffer).
    OutputTooLarge,
    // The receiver of the output stopped taking bytes, or the input could not be read.
    StreamFailed,
};

// A short English description of the status, for the callers' logs.
const char* decodeStatusText(DecodeStatus status);

} // namespace varnock
