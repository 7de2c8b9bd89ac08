#pragma once
// ClsBounce: the facade of the public Bounce object. It examines one e-mail at a time with the
// bounce classifier (BounceCheck) and keeps what the last examination found: the kind as a number
// (BounceCheck::kNotBounce and the rest), the bounced address and the text that was examined.
// Each examination replaces all three. The classifier logs nothing, so neither member leaves
// anything in the object's log unless it runs out of memory.
//
// No member throws: the examining members run in ClsBase::CallFrame, the getters in runNoThrow.

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/XString.h>

namespace varnock {

class ClsEmail;

class ClsBounce : public ClsBase {
public:
    ClsBounce();
    ~ClsBounce() override;

    // Classifies the e-mail's engine and stores kind, address and examined text. True; false
    // only when the work ran out of memory, with the reason in the log.
    bool CheckEmail(ClsEmail& email);
    // Loads the MIME text into a temporary e-mail (security layers unwrapped) and classifies it
    // as CheckEmail does. Text that cannot be loaded classifies as an empty e-mail: kind 0.
    bool CheckMime(XString& mimeText);

    // ---- Properties of the last examination
    int get_BounceType();
    void get_BounceAddr(XString& out);
    void get_BounceData(XString& out);

private:
    // Classifies the engine of email into the three fields.
    void examine(ClsEmail& email);
    void clearResult();

    XString m_bounceAddr;
    XString m_bounceData;
    int m_bounceType = 0;
};

} // namespace varnock
