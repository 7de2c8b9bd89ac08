#pragma once
// Rfc822ParseHelp: the empty first base of Rfc822Address. It carries no state; it keeps the
// address's layout (this base first, then VarnockObject) the one the rest of the system expects.

namespace varnock {

class Rfc822ParseHelp {
public:
    Rfc822ParseHelp() = default;
    virtual ~Rfc822ParseHelp() = default;
};

} // namespace varnock
