#pragma once
// ConvertState: what one conversion run carries from character to character (the shift state of
// a stateful codec, a pending half of a pair, ...). The engine creates one per conversion loop
// and hands it to every decode and encode step of the codec it drives; a codec that needs no
// state ignores it.

#include <varnock/platform/Types.h>

namespace varnock {

class ConvertState {
public:
    ConvertState() = default;
    virtual ~ConvertState() = default;

    // Back to the state of a fresh run.
    void reset() { state = 0; }

    // Codec-defined; 0 at the start of a run.
    s32 state = 0;
};

} // namespace varnock
