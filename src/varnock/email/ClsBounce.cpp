#include <varnock/email/ClsBounce.h>

#include <varnock/email/BounceCheck.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>

#include <memory>
#include <new>
#include <string>

namespace varnock {

ClsBounce::ClsBounce() = default;
ClsBounce::~ClsBounce() = default;

void ClsBounce::clearResult()
{
    m_bounceType = 0;
    m_bounceAddr.clear();
    m_bounceData.clear();
}

void ClsBounce::examine(ClsEmail& email)
{
    Email2* engine = email.getEmail2();
    if (!engine) throw std::bad_alloc();
    StringBuffer address;
    StringBuffer data;
    const int kind = BounceCheck().checkEmail(*engine, address, data);
    m_bounceAddr.setFromUtf8(address.getString());
    m_bounceData.setFromUtf8(data.getString());
    m_bounceType = kind;
}

bool ClsBounce::CheckEmail(ClsEmail& email)
{
    CallFrame frame(*this, "CheckEmail");
    return frame.run(false, [&] {
        clearResult();
        examine(email);
        return true;
    });
}

bool ClsBounce::CheckMime(XString& mimeText)
{
    CallFrame frame(*this, "CheckMime");
    return frame.run(false, [&] {
        clearResult();
        // A temporary Email object loads the text with the security layers unwrapped; what it
        // logs stays with it. Text that cannot be loaded leaves its new empty e-mail, which
        // classifies as no bounce.
        std::unique_ptr<ClsEmail> temp(new ClsEmail());
        temp->SetFromMimeTextX(mimeText, true);
        examine(*temp);
        return true;
    });
}

int ClsBounce::get_BounceType()
{
    return m_bounceType;
}

void ClsBounce::get_BounceAddr(XString& out)
{
    runNoThrowVoid([&] { out.copyFromX(m_bounceAddr); });
}

void ClsBounce::get_BounceData(XString& out)
{
    runNoThrowVoid([&] { out.copyFromX(m_bounceData); });
}

} // namespace varnock
