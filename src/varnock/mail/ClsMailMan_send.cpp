// The mail manager's sends over SMTP, the rendering of a sending copy, the server checks and the
// list of refused addresses.
//
// Each member opens one SmtpConnImpl for the call (one for a whole bundle), configured the same
// way by configureConnection, and the session ends (QUIT) when it goes out of scope. What is sent
// is always a sending copy (prepareEmailForSending); the application's e-mail never changes.
//
// Progress: a monitor over the estimated size runs for every send; the connection sees it only
// when the caller gave an event, so without one nothing can abort and nothing is reported.
//
// Results: a message that reached no recipient makes the member false (SendBundle included) and
// the log names it; NumSent and NumFailed count the messages of the call.
#include <varnock/mail/ClsMailMan.h>

#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/SmtpConnImpl.h>
#include <varnock/text/ClsStringArray.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace varnock {

namespace {

constexpr const char* kAborted = "Mail sending aborted by application";
constexpr const char* kConnectFailed = "Failed to connect to SMTP server.";
constexpr const char* kPrepareFailed = "Failed to prepare email for sending.";
constexpr const char* kPartialFailure = "Partial send failure.";
constexpr const char* kSendFailed = "Send failed.";

// Progress units the steps of a send consume.
constexpr u32 kBeforeConnectStep = 200;
constexpr u32 kConnectedStep = 200;
constexpr u32 kPreparedStep = 50;
constexpr u32 kBundleMessageStep = 75;
constexpr u32 kMimeSendExtra = 5200;

// The private fields that ask the mail manager to act; a sending copy keeps them until they are
// handled.
const char* const kControlFields[] = {"VNX-ReturnReceipt", "VNX-Bcc", "VNX-FileDistList"};

// estimate x 3 / 2 per message, plus the 200 consumed before connecting; computed in 64 bits and
// kept within the monitor's 32-bit total.
u32 progressTotal(u64 estimate, u64 messages)
{
    const u64 total = estimate * 3 / 2 * messages + kBeforeConnectStep;
    return static_cast<u32>(std::min<u64>(total, 0xFFFFFFFFu));
}

// Consumes n; true when the application asked to stop.
bool stepAborts(ProgressMonitor& monitor, u32 n)
{
    bool abort = false;
    monitor.consumeProgress(n, &abort);
    return abort || monitor.isAborted();
}

// stepAborts that says so in the log.
bool stepAborts(ProgressMonitor& monitor, u32 n, LogBase& log)
{
    if (!stepAborts(monitor, n)) return false;
    log.logError(kAborted);
    return true;
}

Email2& engineOf(ClsEmail& email)
{
    Email2* e = email.getEmail2();
    if (!e) throw std::bad_alloc();
    return *e;
}

// The copy made with replacements is parsed from MIME, which never brings the control fields
// with it: they are the application's settings on the e-mail and are carried over as they are.
void carryControlFields(const Email2& original, Email2& copy)
{
    for (const char* name : kControlFields) {
        StringBuffer value;
        if (copy.getHeader().hasField(name)) continue;
        if (original.getHeaderField(name, value) && value.getSize())
            copy.addHeaderField(name, value.getString());
    }
}

// "VNX-ReturnReceipt: YES" (exactly) asks for a Disposition-Notification-To of the sender's bare
// address, unless the e-mail names one already.
void requestReceipt(Email2& copy)
{
    StringBuffer value;
    copy.getHeaderField("VNX-ReturnReceipt", value);
    if (!value.equals("YES")) return;
    StringBuffer existing;
    copy.getHeaderField("Disposition-Notification-To", existing);
    if (existing.getSize() == 0) {
        StringBuffer from;
        copy.getFromAddress(from);
        StringBuffer field;
        field.append("<");
        field.appendSb(from);
        field.append(">");
        copy.setHeaderField("Disposition-Notification-To", field.getString());
    }
    copy.removeHeaderField("VNX-ReturnReceipt");
}

// "VNX-Bcc" addresses become Bcc recipients of the copy: envelope recipients only, written into
// no header a recipient receives.
void moveBccFieldToRecipients(Email2& copy, LogBase& log)
{
    StringBuffer value;
    copy.getHeaderField("VNX-Bcc", value);
    if (value.getSize() == 0) return;
    copy.addMultipleBcc(value.getString(), &log);
    copy.removeHeaderField("VNX-Bcc");
}

// The read time-out in milliseconds for the session (0 stays 0: the session's default).
int readTimeoutMs(int seconds)
{
    return static_cast<int>(std::min<s64>(static_cast<s64>(seconds) * 1000, 0x7FFFFFFF));
}

// The log's text for a send that went wrong, as the accepted and tried counts tell it.
const char* failureText(int accepted, int tried)
{
    return accepted != 0 && accepted == tried ? kPartialFailure : kSendFailed;
}

} // namespace

// ---- The session

void ClsMailMan::configureConnection(SmtpConnImpl& smtp, bool withDsn)
{
    smtp.setSsl(m_smtpSsl);
    smtp.setAllOrNone(m_allOrNone);
    smtp.setStartTls(m_startTls);
    smtp.setVerifyServer(m_verifyServer);
    if (m_trustedCaFile.getSize()) smtp.setTrustedCaFile(m_trustedCaFile.getString());
    smtp.setAllowPlaintextLogin(m_allowPlaintextLogin);
    if (withDsn)
        smtp.setDsnSettings(m_dsnNotify.getString(), m_dsnEnvid.getString(), m_dsnRet.getString());
}

bool ClsMailMan::connectAndLogin(SmtpConnImpl& smtp, const char* host, int port)
{
    return smtp.SMTP_Connect(host, port, m_smtpUsername.getString(), m_smtpPassword.getString(),
                             m_smtpLoginDomain.getString(), m_smtpAuthMethod.getString(),
                             m_pop.getConnectTimeout(), readTimeoutMs(m_pop.getReadTimeout()),
                             m_log);
}

bool ClsMailMan::sendOneEmail(SmtpConnImpl& smtp, Email2& copy, ProgressMonitor* monitor,
                              int& accepted, int& tried, bool& fatal, bool newMessageId)
{
    accepted = 0;
    tried = 0;
    fatal = false;
    return smtp.sendEmail(&copy, nullptr, m_logMailSentFilename.getString(), m_log, monitor,
                          accepted, tried, fatal, &m_badAddresses, m_sendIndividual, newMessageId);
}

void ClsMailMan::logUndelivered(int position, const Email2& email)
{
    char text[120];
    if (position > 0)
        std::snprintf(text, sizeof text, "Message %d was not delivered to any recipient.",
                      position);
    else
        std::snprintf(text, sizeof text, "The message was not delivered to any recipient.");
    m_log.logError(text);
    StringBuffer subject;
    email.getSubject(subject);
    m_log.logData("subject", subject.getString());
}

// ---- The sending copy

std::unique_ptr<Email2> ClsMailMan::prepareEmailForSending(ClsEmail& email)
{
    Email2& original = engineOf(email);
    std::unique_ptr<Email2> copy;
    if (email.hasReplacePatterns()) {
        copy = email.cloneWithReplacements(&m_log);
        if (!copy) {
            m_log.logError("Failed to clone with replacements.");
            return nullptr;
        }
        carryControlFields(original, *copy);
    } else {
        copy = original.clone(&m_log);
        if (!copy) return nullptr;
    }
    requestReceipt(*copy);
    moveBccFieldToRecipients(*copy, m_log);
    if (!original.getSendSigned() && !original.getSendEncrypted()) return copy;
    return createSecureEmail(*copy);
}

std::unique_ptr<Email2> ClsMailMan::createSecureEmail(Email2& copy)
{
    const bool sign = copy.getSendSigned();
    const bool encrypt = copy.getSendEncrypted();
    if (!sign && !encrypt) {
        m_log.logError("Internal error: called createSecureEmail without needing security");
        return nullptr;
    }
    if (!encrypt)
        return m_opaqueSigning ? copy.createOpaqueSigned(m_embedCertChain, &m_log)
                               : copy.createDetachedSigned(m_embedCertChain, &m_log);
    if (!sign) return copy.createEncrypted(&m_log);
    // Signed and encrypted is always signed opaquely first, then the signed form is encrypted.
    std::unique_ptr<Email2> signedForm = copy.createOpaqueSigned(m_embedCertChain, &m_log);
    if (!signedForm) return nullptr;
    // The signed form is a new e-mail: it keeps the addressing but not whom else to encrypt for.
    signedForm->setEncryptForSender(copy.getEncryptForSender());
    return signedForm->createEncrypted(&m_log);
}

// ---- Sending e-mails

bool ClsMailMan::SendEmail(ClsEmail* email, ProgressEvent* event)
{
    m_lastSmtpStatus = 0;
    m_numSent = 0;
    m_numFailed = 0;
    CallFrame frame(*this, "SendEmail");
    return frame.run(false, [&] {
        if (!email) {
            m_log.logError("Email parameter is NULL in SendEmail");
            return false;
        }
        m_numFailed = 1;
        ProgressMonitor monitor(event, progressTotal(engineOf(*email).estimateSize(), 1));
        ProgressMonitor* given = event ? &monitor : nullptr;
        if (stepAborts(monitor, kBeforeConnectStep, m_log)) return false;
        SmtpConnImpl smtp;
        configureConnection(smtp, true);
        if (!connectAndLogin(smtp, m_smtpHost.getString(), m_smtpPort)) {
            m_log.logError(kConnectFailed);
            monitor.consumeRemaining();
            return false;
        }
        if (stepAborts(monitor, kConnectedStep, m_log)) return false;
        std::unique_ptr<Email2> copy = prepareEmailForSending(*email);
        if (!copy) {
            m_log.logError(kPrepareFailed);
            monitor.consumeRemaining();
            return false;
        }
        if (stepAborts(monitor, kPreparedStep, m_log)) return false;
        if (m_returnPathStripHost.getSize() &&
            m_smtpHost.equalsIgnoreCase(m_returnPathStripHost.getString()))
            copy->removeHeaderField("return-path");
        int accepted = 0, tried = 0;
        bool fatal = false;
        const bool ok =
            sendOneEmail(smtp, *copy, given, accepted, tried, fatal, m_autoGenMessageId);
        m_lastSmtpStatus = smtp.getLastStatus();
        monitor.consumeRemaining();
        if (accepted > 0) {
            m_numSent = 1;
            m_numFailed = 0;
        }
        if (!ok) {
            if (accepted == 0) logUndelivered(0, *copy);
            m_log.logError(failureText(accepted, tried));
            return false;
        }
        return true;
    });
}

bool ClsMailMan::SendBundle(ClsEmailBundle* bundle, ProgressEvent* event)
{
    m_lastSmtpStatus = 0;
    m_numSent = 0;
    m_numFailed = 0;
    CallFrame frame(*this, "SendBundle");
    return frame.run(false, [&] {
        if (!bundle) {
            m_log.logError("Bundle parameter is NULL in SendBundle");
            return false;
        }
        const int count = bundle->get_MessageCount();
        m_log.logDataLong("MessageCount", count);
        u64 estimate = 0;
        for (int i = 0; i < count; ++i)
            if (ClsEmail* e = bundle->getEmailAt(i)) estimate += engineOf(*e).estimateSize();
        ProgressMonitor monitor(event, progressTotal(estimate, 1));
        ProgressMonitor* given = event ? &monitor : nullptr;
        if (stepAborts(monitor, kBeforeConnectStep, m_log)) return false;
        SmtpConnImpl smtp;
        configureConnection(smtp, true);
        if (!connectAndLogin(smtp, m_smtpHost.getString(), m_smtpPort)) {
            m_log.logError(kConnectFailed);
            m_numFailed = count;
            monitor.consumeRemaining();
            return false;
        }
        if (stepAborts(monitor, kConnectedStep, m_log)) return false;
        bool failure = false;
        for (int i = 0; i < count; ++i) {
            ClsEmail* email = bundle->getEmailAt(i);
            if (!email) {
                m_log.logError("Failed to get email from bundle");
                continue;
            }
            std::unique_ptr<Email2> copy = prepareEmailForSending(*email);
            if (stepAborts(monitor, kBundleMessageStep, m_log)) return false;
            if (!copy) {
                m_log.logError("Failed to create email for sending.");
                logUndelivered(i + 1, engineOf(*email));
                ++m_numFailed;
                failure = true;
                continue;
            }
            char text[40];
            std::snprintf(text, sizeof text, "Sending message %d", i + 1);
            m_log.logInfo(text);
            int accepted = 0, tried = 0;
            bool fatal = false;
            m_log.enterContext("SendMessage", true);
            sendOneEmail(smtp, *copy, given, accepted, tried, fatal, m_autoGenMessageId);
            m_log.leaveContext();
            m_lastSmtpStatus = smtp.getLastStatus();
            if (monitor.isAborted()) {
                m_log.logError(kAborted);
                return false;
            }
            // A message whose recipients were all refused went to no one: that is a failure,
            // and the log says which message it was.
            if (accepted > 0) {
                ++m_numSent;
            } else {
                ++m_numFailed;
                logUndelivered(i + 1, *copy);
                failure = true;
            }
            if (fatal) failure = true;
        }
        monitor.consumeRemaining();
        return !failure;
    });
}

bool ClsMailMan::SendToDistributionList(ClsEmail* email, ClsStringArray* addresses,
                                        ProgressEvent* event)
{
    m_lastSmtpStatus = 0;
    m_numSent = 0;
    m_numFailed = 0;
    CallFrame frame(*this, "SendToDistributionList");
    return frame.run(false, [&] {
        if (!email || !addresses) {
            m_log.logError("NULL parameter(s)");
            return false;
        }
        const int strings = addresses->get_Count();
        if (strings == 0) {
            m_log.logError("Distribution list is empty.");
            return false;
        }
        DistributionList list;
        for (int i = 0; i < strings; ++i)
            list.addAddress(addresses->getStringPtr(i));
        const u64 messages = m_sendIndividual ? static_cast<u64>(strings) : 1;
        ProgressMonitor monitor(event, progressTotal(engineOf(*email).estimateSize(), messages));
        ProgressMonitor* given = event ? &monitor : nullptr;
        if (stepAborts(monitor, kBeforeConnectStep, m_log)) return false;
        const int planned = m_sendIndividual ? list.getCount() : (list.getCount() + 99) / 100;
        SmtpConnImpl smtp;
        configureConnection(smtp, true);
        if (!connectAndLogin(smtp, m_smtpHost.getString(), m_smtpPort)) {
            m_numFailed = planned;
            return false;
        }
        if (stepAborts(monitor, kConnectedStep, m_log)) return false;
        std::unique_ptr<Email2> copy = prepareEmailForSending(*email);
        if (!copy) {
            m_log.logError(kPrepareFailed);
            m_numFailed = planned;
            return false;
        }
        if (stepAborts(monitor, kPreparedStep, m_log)) return false;
        int accepted = 0, tried = 0, delivered = 0;
        bool fatal = false;
        const bool ok = smtp.sendToDistributionList(
            list, copy.get(), nullptr, m_logMailSentFilename.getString(), m_log, given, accepted,
            tried, fatal, &m_badAddresses, m_sendIndividual, &delivered);
        m_lastSmtpStatus = smtp.getLastStatus();
        m_numSent = delivered;
        m_numFailed = planned - delivered;
        if (m_numFailed > 0) {
            char text[120];
            std::snprintf(text, sizeof text,
                          "%d of %d messages were not delivered to any "
                          "recipient.",
                          m_numFailed, planned);
            m_log.logError(text);
            StringBuffer subject;
            copy->getSubject(subject);
            m_log.logData("subject", subject.getString());
        }
        if (!ok || m_numFailed > 0) {
            m_log.logError(failureText(accepted, tried));
            return false;
        }
        monitor.consumeRemaining();
        return true;
    });
}

// ---- Sending ready MIME text

bool ClsMailMan::SendMime(const char* from, const char* recipients, const char* mimeAnsi,
                          ProgressEvent* event)
{
    m_lastSmtpStatus = 0;
    m_numSent = 0;
    m_numFailed = 1;
    CallFrame frame(*this, "SendMime");
    return frame.run(false, [&] {
        const StringBuffer mime(mimeAnsi ? mimeAnsi : "");
        ProgressMonitor monitor(event, static_cast<u32>(std::min<u64>(
                                           u64{mime.getSize()} + kMimeSendExtra, 0xFFFFFFFFu)));
        ProgressMonitor* given = event ? &monitor : nullptr;
        if (stepAborts(monitor, kBeforeConnectStep, m_log)) return false;
        SmtpConnImpl smtp;
        configureConnection(smtp, true);
        if (!connectAndLogin(smtp, m_smtpHost.getString(), m_smtpPort)) return false;
        if (stepAborts(monitor, kConnectedStep, m_log)) return false;
        const bool ok =
            smtp.sendMime(StringBuffer(from ? from : ""),
                          StringBuffer(recipients ? recipients : ""), mime, m_log, given);
        m_lastSmtpStatus = smtp.getLastStatus();
        if (!monitor.isAborted()) monitor.consumeRemaining();
        if (ok) {
            m_numSent = 1;
            m_numFailed = 0;
        }
        return ok;
    });
}

bool ClsMailMan::SendMimeX(XString& from, XString& recipients, XString& mime, ProgressEvent* event)
{
    return SendMime(from.getUtf8(), recipients.getUtf8(), mime.getAnsi(), event);
}

bool ClsMailMan::SendMimeToList(const char* from, const char* listFile, const char* mimeAnsi,
                                ProgressEvent*)
{
    m_lastSmtpStatus = 0;
    m_numSent = 0;
    m_numFailed = 0;
    CallFrame frame(*this, "SendMimeToList");
    return frame.run(false, [&] {
        DistributionList list;
        if (list.loadFromFile(listFile, &m_log) < 0) return false;
        const int planned = (list.getCount() + 99) / 100;
        SmtpConnImpl smtp;
        configureConnection(smtp, true);
        if (!connectAndLogin(smtp, m_smtpHost.getString(), m_smtpPort)) {
            m_numFailed = planned;
            return false;
        }
        int delivered = 0;
        const bool ok =
            smtp.sendMimeToList(list, StringBuffer(from ? from : ""),
                                StringBuffer(mimeAnsi ? mimeAnsi : ""), m_log, nullptr, &delivered);
        m_lastSmtpStatus = smtp.getLastStatus();
        m_numSent = delivered;
        m_numFailed = planned - delivered;
        return ok;
    });
}

bool ClsMailMan::SendMimeToListX(XString& from, XString& listFile, XString& mime,
                                 ProgressEvent* event)
{
    return SendMimeToList(from.getUtf8(), listFile.getUtf8(), mime.getAnsi(), event);
}

bool ClsMailMan::QuickSend(const char* from, const char* to, const char* subject, const char* body,
                           const char* server, ProgressEvent* event)
{
    m_numSent = 0;
    m_numFailed = 1;
    CallFrame frame(*this, "QuickSend");
    return frame.run(false, [&] {
        std::unique_ptr<Email2> email = Email2::createNewEmail();
        email->setHeaderField("subject", subject ? subject : "");
        DataBuffer text;
        if (body) text.append(body, static_cast<u32>(std::strlen(body)));
        email->setBody(text, false);
        email->addMultipleTo(to ? to : "", &m_log);
        email->setFrom(from ? from : "");
        ProgressMonitor monitor(event, progressTotal(email->estimateSize(), 1));
        ProgressMonitor* given = event ? &monitor : nullptr;
        stepAborts(monitor, kBeforeConnectStep);
        SmtpConnImpl smtp;
        configureConnection(smtp, true);
        if (!connectAndLogin(smtp, server, m_quickSendPort)) {
            m_log.logError(kConnectFailed);
            monitor.consumeRemaining();
            return false;
        }
        int accepted = 0, tried = 0;
        bool fatal = false;
        const bool ok = sendOneEmail(smtp, *email, given, accepted, tried, fatal, true);
        if (accepted > 0) {
            m_numSent = 1;
            m_numFailed = 0;
        }
        if (!ok) {
            if (accepted == 0) logUndelivered(0, *email);
            m_log.logError(kSendFailed);
            return false;
        }
        monitor.consumeRemaining();
        return true;
    });
}

bool ClsMailMan::QuickSendX(XString& from, XString& to, XString& subject, XString& body,
                            XString& server, ProgressEvent* event)
{
    return QuickSend(from.getUtf8(), to.getUtf8(), subject.getUtf8(), body.getUtf8(),
                     server.getUtf8(), event);
}

// ---- Rendering

bool ClsMailMan::RenderToMime(ClsEmail* email, StringBuffer& out)
{
    CallFrame frame(*this, "RenderToMime");
    return frame.run(false, [&] {
        out.clear();
        if (!email) {
            m_log.logError("NULL parameter");
            return false;
        }
        std::unique_ptr<Email2> copy = prepareEmailForSending(*email);
        if (!copy) {
            m_log.logError("Failed to prepare email");
            return false;
        }
        copy->renderMime(copy.get(), out, nullptr, &m_log, 0, false);
        return true;
    });
}

bool ClsMailMan::RenderToMimeX(ClsEmail* email, XString& out)
{
    StringBuffer mime;
    const bool ok = RenderToMime(email, mime);
    runNoThrowVoid(
        [&] {
            if (mime.is7bit())
                out.setFromAnsi(mime.getString());
            else
                out.setFromUtf8(mime.getString());
        },
        [&](EscapeKind, const char*) { out.clear(); });
    return ok;
}

// ---- Server checks

bool ClsMailMan::IsSmtpDsnCapable()
{
    CallFrame frame(*this, "IsSmtpDsnCapable");
    return frame.run(false, [&] {
        SmtpConnImpl smtp;
        configureConnection(smtp, false);
        const bool connected =
            smtp.SMTP_Hello(m_smtpHost.getString(), m_smtpPort, m_pop.getConnectTimeout(),
                            readTimeoutMs(m_pop.getReadTimeout()), m_log);
        m_lastSmtpStatus = smtp.getLastStatus();
        if (!connected) {
            m_log.logError(kConnectFailed);
            return false;
        }
        return smtp.isDsnCapable();
    });
}

bool ClsMailMan::VerifySmtpLogin()
{
    m_lastSmtpStatus = 0;
    CallFrame frame(*this, "VerifySmtpLogin");
    return frame.run(false, [&] {
        SmtpConnImpl smtp;
        configureConnection(smtp, false);
        const bool ok = connectAndLogin(smtp, m_smtpHost.getString(), m_smtpPort);
        m_lastSmtpStatus = smtp.getLastStatus();
        if (!ok) {
            m_log.logError(kConnectFailed);
            return false;
        }
        return true;
    });
}

bool ClsMailMan::VerifySmtpConnection()
{
    CallFrame frame(*this, "VerifySmtpConnection");
    return frame.run(false, [&] {
        SmtpConnImpl smtp;
        configureConnection(smtp, false);
        return smtp.checkConnectivity(m_smtpHost.getString(), m_smtpPort, m_pop.getConnectTimeout(),
                                      m_log);
    });
}

// ---- Refused addresses

ClsStringArray* ClsMailMan::GetBadEmailAddresses()
{
    CallFrame frame(*this, "GetBadEmailAddresses");
    return frame.run<ClsStringArray*>(nullptr, [&]() -> ClsStringArray* {
        std::unique_ptr<ClsStringArray> out(new ClsStringArray());
        out->put_Unique(true);
        for (int i = 0; i < m_badAddresses.getCount(); ++i)
            out->Append(m_badAddresses.getAddress(i));
        return out.release();
    });
}

void ClsMailMan::ClearBadEmailAddresses()
{
    CallFrame frame(*this, "ClearBadEmailAddresses");
    frame.run(false, [&] {
        m_badAddresses.clear();
        return true;
    });
}

} // namespace varnock
