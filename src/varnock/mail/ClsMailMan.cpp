// The mail manager's construction and settings. Texts cross as UTF-8 and are stored as given
// (a setter given no text stores the empty text); the POP3 login texts are kept in the ANSI code
// page by the retrieval engine. Booleans and numbers are stored as given, without range checks.
#include <varnock/mail/ClsMailMan.h>

#include <varnock/foundation/XString.h>

#include <new>

namespace varnock {

namespace {

void setOut(XString& out, const StringBuffer& utf8)
{
    out.setFromUtf8(utf8.getString());
}

} // namespace

ClsMailMan::ClsMailMan()
{
    m_smtpHost.setString("localhost");
    m_queueKey.setString(kDefaultQueueKey);
}

ClsMailMan::~ClsMailMan() = default;

ClsMailMan* ClsMailMan::CreateMailman()
{
    return runNoThrow<ClsMailMan*>(nullptr, [] { return new ClsMailMan(); });
}

// ---- SMTP settings

void ClsMailMan::get_SmtpHostX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_smtpHost); }, [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_SmtpHostX(XString& value)
{
    runNoThrowVoid([&] { m_smtpHost.setString(value.getUtf8()); });
}

void ClsMailMan::get_SmtpUsernameX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_smtpUsername); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_SmtpUsernameX(XString& value)
{
    runNoThrowVoid([&] { m_smtpUsername.setString(value.getUtf8()); });
}

void ClsMailMan::get_SmtpPasswordX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_smtpPassword); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_SmtpPasswordX(XString& value)
{
    runNoThrowVoid([&] { m_smtpPassword.setString(value.getUtf8()); });
}

void ClsMailMan::get_SmtpLoginDomainX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_smtpLoginDomain); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_SmtpLoginDomainX(XString& value)
{
    runNoThrowVoid([&] { m_smtpLoginDomain.setString(value.getUtf8()); });
}

void ClsMailMan::get_SmtpAuthMethodX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_smtpAuthMethod); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_SmtpAuthMethodX(XString& value)
{
    runNoThrowVoid([&] { m_smtpAuthMethod.setString(value.getUtf8()); });
}

void ClsMailMan::get_TrustedCaFileX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_trustedCaFile); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_TrustedCaFileX(XString& value)
{
    runNoThrowVoid([&] { m_trustedCaFile.setString(value.getUtf8()); });
}

void ClsMailMan::get_DsnNotifyX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_dsnNotify); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_DsnNotifyX(XString& value)
{
    runNoThrowVoid([&] { m_dsnNotify.setString(value.getUtf8()); });
}

void ClsMailMan::get_DsnEnvidX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_dsnEnvid); }, [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_DsnEnvidX(XString& value)
{
    runNoThrowVoid([&] { m_dsnEnvid.setString(value.getUtf8()); });
}

void ClsMailMan::get_DsnRetX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_dsnRet); }, [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_DsnRetX(XString& value)
{
    runNoThrowVoid([&] { m_dsnRet.setString(value.getUtf8()); });
}

void ClsMailMan::get_ReturnPathStripHostX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_returnPathStripHost); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_ReturnPathStripHostX(XString& value)
{
    runNoThrowVoid([&] { m_returnPathStripHost.setString(value.getUtf8()); });
}

void ClsMailMan::get_LogMailSentFilenameX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_logMailSentFilename); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_LogMailSentFilenameX(XString& value)
{
    runNoThrowVoid([&] { m_logMailSentFilename.setString(value.getUtf8()); });
}

void ClsMailMan::get_LogMailReceivedFilenameX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_logMailReceivedFilename); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_LogMailReceivedFilenameX(XString& value)
{
    runNoThrowVoid([&] { m_logMailReceivedFilename.setString(value.getUtf8()); });
}

void ClsMailMan::get_QueueKeyX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_queueKey); }, [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_QueueKeyX(XString& value)
{
    runNoThrowVoid([&] { m_queueKey.setString(value.getUtf8()); });
}

bool ClsMailMan::get_SmtpSsl()
{
    return m_smtpSsl;
}

void ClsMailMan::put_SmtpSsl(bool value)
{
    m_smtpSsl = value;
}

bool ClsMailMan::get_StartTLS()
{
    return m_startTls;
}

void ClsMailMan::put_StartTLS(bool value)
{
    m_startTls = value;
}

bool ClsMailMan::get_VerifyServer()
{
    return m_verifyServer;
}

void ClsMailMan::put_VerifyServer(bool value)
{
    m_verifyServer = value;
}

bool ClsMailMan::get_AllowPlaintextLogin()
{
    return m_allowPlaintextLogin;
}

void ClsMailMan::put_AllowPlaintextLogin(bool value)
{
    m_allowPlaintextLogin = value;
}

bool ClsMailMan::get_AllOrNone()
{
    return m_allOrNone;
}

void ClsMailMan::put_AllOrNone(bool value)
{
    m_allOrNone = value;
}

bool ClsMailMan::get_SendIndividual()
{
    return m_sendIndividual;
}

void ClsMailMan::put_SendIndividual(bool value)
{
    m_sendIndividual = value;
}

bool ClsMailMan::get_AutoGenMessageId()
{
    return m_autoGenMessageId;
}

void ClsMailMan::put_AutoGenMessageId(bool value)
{
    m_autoGenMessageId = value;
}

bool ClsMailMan::get_OpaqueSigning()
{
    return m_opaqueSigning;
}

void ClsMailMan::put_OpaqueSigning(bool value)
{
    m_opaqueSigning = value;
}

bool ClsMailMan::get_EmbedCertChain()
{
    return m_embedCertChain;
}

void ClsMailMan::put_EmbedCertChain(bool value)
{
    m_embedCertChain = value;
}

bool ClsMailMan::get_ResetDateOnLoad()
{
    return m_resetDateOnLoad;
}

void ClsMailMan::put_ResetDateOnLoad(bool value)
{
    m_resetDateOnLoad = value;
}

int ClsMailMan::get_SmtpPort()
{
    return m_smtpPort;
}

void ClsMailMan::put_SmtpPort(int value)
{
    m_smtpPort = value;
}

int ClsMailMan::get_LastSmtpStatus()
{
    return m_lastSmtpStatus;
}

int ClsMailMan::get_NumSent()
{
    return m_numSent;
}

int ClsMailMan::get_NumFailed()
{
    return m_numFailed;
}

void ClsMailMan::get_VersionX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8("1.0.0"); });
}

void ClsMailMan::get_LastSendQFilenameX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_lastSendQFilename); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

// ---- POP3 and loading settings

void ClsMailMan::get_MailHostX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_pop.getMailHost()); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_MailHostX(XString& value)
{
    runNoThrowVoid([&] { m_pop.setMailHost(value.getUtf8()); });
}

void ClsMailMan::get_FilterX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_pop.getFilter()); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_FilterX(XString& value)
{
    runNoThrowVoid([&] { m_pop.setFilter(value.getUtf8()); });
}

void ClsMailMan::get_PopUsernameX(XString& out)
{
    runNoThrowVoid([&] { out.setFromAnsi(m_pop.getPopUsernameAnsi().getString()); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_PopUsernameX(XString& value)
{
    runNoThrowVoid([&] { m_pop.setPopUsernameAnsi(value.getAnsi()); });
}

void ClsMailMan::get_PopPasswordX(XString& out)
{
    runNoThrowVoid([&] { out.setFromAnsi(m_pop.getPopPasswordAnsi().getString()); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsMailMan::put_PopPasswordX(XString& value)
{
    runNoThrowVoid([&] { m_pop.setPopPasswordAnsi(value.getAnsi()); });
}

int ClsMailMan::get_MailPort()
{
    return m_pop.getPort();
}

void ClsMailMan::put_MailPort(int value)
{
    m_pop.setPort(value);
}

int ClsMailMan::get_ConnectTimeout()
{
    return m_pop.getConnectTimeout();
}

void ClsMailMan::put_ConnectTimeout(int value)
{
    m_pop.setConnectTimeout(value);
}

int ClsMailMan::get_ReadTimeout()
{
    return m_pop.getReadTimeout();
}

void ClsMailMan::put_ReadTimeout(int value)
{
    m_pop.setReadTimeout(value);
}

int ClsMailMan::get_MaxCount()
{
    return m_pop.getMaxCount();
}

void ClsMailMan::put_MaxCount(int value)
{
    m_pop.setMaxCount(value);
}

int ClsMailMan::get_SizeLimit()
{
    return m_pop.getSizeLimit();
}

void ClsMailMan::put_SizeLimit(int value)
{
    m_pop.setSizeLimit(value);
}

bool ClsMailMan::get_PopSsl()
{
    return m_pop.getSsl();
}

void ClsMailMan::put_PopSsl(bool value)
{
    m_pop.setSsl(value);
}

bool ClsMailMan::get_Pop3SPA()
{
    return m_pop.getSpa();
}

void ClsMailMan::put_Pop3SPA(bool value)
{
    m_pop.setSpa(value);
}

bool ClsMailMan::get_AutoSaveCerts()
{
    return m_autoSaveCerts;
}

void ClsMailMan::put_AutoSaveCerts(bool on)
{
    m_autoSaveCerts = on;
    m_pop.setAutoSaveCerts(on);
}

bool ClsMailMan::get_AutoUnwrapSecurity()
{
    return m_autoUnwrapSecurity;
}

void ClsMailMan::put_AutoUnwrapSecurity(bool on)
{
    m_autoUnwrapSecurity = on;
    m_pop.setAutoUnwrapSecurity(on);
}

} // namespace varnock
