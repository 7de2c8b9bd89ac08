#include <varnock/crypto/CryptoMsg.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CryptoSP.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CertContext.h>
#include <varnock/platform/Pkcs7Message.h>

#include <vector>

namespace varnock {

namespace {

void logWithLastError(LogBase* log, const char* prefix)
{
    StringBuffer text(prefix);
    text.appendLastErrorText();
    log->logError(text.getString());
}

} // namespace

CryptoMsg::CryptoMsg() {}

CryptoMsg::~CryptoMsg() {}

bool CryptoMsg::setMessage(const u8* data, u32 size, LogBase* log)
{
    LogNull nullLog;
    if (log == nullptr) log = &nullLog;
    m_message.reset();
    m_data.clear();
    if (data != nullptr && size != 0) m_data.append(data, size);

    // The message is decoded with a verify-only provider context, as the message services want
    // one; it is released as soon as the message is open.
    std::unique_ptr<CryptoSP> provider = CryptoSP::acquireDefault(nullptr, true, false, true, log);
    if (!provider) {
        log->logError("Failed to obtain CSP context");
        return false;
    }
    std::unique_ptr<Pkcs7Message> message(new Pkcs7Message());
    provider.reset();
    if (!message->decode(m_data.getData2(), m_data.getSize())) {
        logWithLastError(log, "CryptMsgUpdate: ");
        log->logData("method", "CryptoMsg::setMessage");
        return false;
    }
    m_message = std::move(message);
    return true;
}

int CryptoMsg::getNumCerts() const
{
    return m_message ? m_message->certificateCount() : 0;
}

std::unique_ptr<Certificate> CryptoMsg::getCertificate(int index, LogBase* log)
{
    LogNull nullLog;
    if (log == nullptr) log = &nullLog;
    if (index < 0 || index >= getNumCerts()) {
        log->logError("Failed to get certificate from msg (1)");
        return nullptr;
    }
    std::vector<u8> der;
    if (!m_message->certificateDer(index, &der)) {
        log->logError("Failed to get certificate from msg (2)");
        return nullptr;
    }
    CertContext* context = CertContext::createFromDer(der.data(), der.size());
    if (context == nullptr) {
        logWithLastError(log, "createFromBinary: ");
        return nullptr;
    }
    return std::unique_ptr<Certificate>(new Certificate(context, log));
}

} // namespace varnock
