/*
 * Maps each decoder outcome to a fixed phrase for logs. The phrases are string literals, so the
 * pointer stays valid and is never freed.
 */
#include <varnock/zip/codecs/DecodeStatus.h>

namespace varnock {

const char* decodeStatusText(DecodeStatus status)
{
    // Without a default label, compilers that check enum switches can report a status that has no
    // phrase; values outside the enumeration fall through to the last return.
    switch (status) {
    case DecodeStatus::Ok:
        return "complete";
    case DecodeStatus::NeedInput:
        return "needs more input";
    case DecodeStatus::NeedOutput:
        return "output window full";
    case DecodeStatus::InvalidBlockType:
        return "invalid block type";
    case DecodeStatus::StoredLengthMismatch:
        return "stored block length mismatch";
    case DecodeStatus::BadCodeLengths:
        return "bad code lengths";
    case DecodeStatus::InvalidCode:
        return "invalid code";
    case DecodeStatus::DistanceTooFar:
        return "distance too far back";
    case DecodeStatus::InputEnded:
        return "input ended early";
    case DecodeStatus::OutputTooLarge:
        return "output too large";
    case DecodeStatus::StreamFailed:
        return "stream read or write failed";
    }
    return "unknown";
}

} // namespace varnock
