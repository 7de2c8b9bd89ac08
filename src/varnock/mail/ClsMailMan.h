#pragma once
// ClsMailMan: the facade of the public MailMan object. It holds every SMTP and POP3 setting of one
// mail manager, sends e-mails, bundles and ready MIME text over SMTP, renders the copy of an
// e-mail that a send would transfer, checks SMTP servers, collects the addresses servers refused,
// hands mail to the queue service's directory and loads stored mail (EML, MIME text, mbox files
// and the XML forms of an e-mail and of a bundle) into new e-mail and bundle objects.
//
// Every send opens its own SMTP session (SmtpConnImpl) for the length of the call, one for a
// whole bundle, and ends it (QUIT) before returning; nothing of a session outlives the call.
// TLS: SmtpSsl for TLS from the first byte (port 465), StartTLS for the upgrade (port 587); the
// server's certificate and host name are verified unless VerifyServer is turned off, against the
// system trust store or TrustedCaFile. The session logs in with LOGIN or PLAIN only over TLS
// unless AllowPlaintextLogin is set. Passwords and login exchanges never enter the log.
//
// What goes out is a sending copy of the e-mail (prepareEmailForSending): replace patterns
// applied, a receipt requested where "VNX-ReturnReceipt" says YES, the "VNX-Bcc" addresses made
// envelope recipients (they appear in no header the recipients receive), and signed or encrypted
// when the e-mail asks for it. The application's e-mail is never changed by a send.
//
// Results: a send is true only when its messages went out; a message that reached no recipient
// makes every send false (SendBundle too) and is named in the log by its position and Subject.
// NumSent and NumFailed count the messages of the last send call. Refused addresses gather in
// the bad-address list across calls until ClearBadEmailAddresses.
//
// Defined by concern:
//   ClsMailMan.cpp        construction and the settings
//   ClsMailMan_send.cpp   sending, rendering, the server checks and the bad-address list
//   ClsMailMan_queue.cpp  the queue-service hand-off
//   ClsMailMan_load.cpp   loading stored mail
//
// No member throws: each runs in ClsBase::CallFrame (or runNoThrow for the property members) and
// returns false, -1, null or an empty string on failure, the reason in the log.
#include <varnock/email/DistributionList.h>
#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailMan.h>

#include <functional>
#include <memory>

namespace varnock {

class ClsEmail;
class ClsEmailBundle;
class ClsStringArray;
class Email2;
class LogBase;
class MailBundle;
class ProgressEvent;
class ProgressMonitor;
class SmtpConnImpl;
class XString;

class ClsMailMan : public ClsBase {
public:
    // The default key of the queue files' enciphered fields; the queue service must use the same.
    static constexpr const char* kDefaultQueueKey = "q7hudek";

    // A mail manager with the default settings (public so that tests can derive from it).
    ClsMailMan();
    ~ClsMailMan() override;

    // A new mail manager the caller owns; null only when out of memory.
    static ClsMailMan* CreateMailman();

    // ---- SMTP settings (ClsMailMan.cpp). Texts cross as UTF-8 and are stored as given.
    // Server host ("localhost") and port (25).
    void get_SmtpHostX(XString& out);
    void put_SmtpHostX(XString& host);
    int get_SmtpPort();
    void put_SmtpPort(int port);
    // Login name, password (never logged), NTLM domain and login method ("" chooses the
    // strongest the server announces).
    void get_SmtpUsernameX(XString& out);
    void put_SmtpUsernameX(XString& user);
    void get_SmtpPasswordX(XString& out);
    void put_SmtpPasswordX(XString& password);
    void get_SmtpLoginDomainX(XString& out);
    void put_SmtpLoginDomainX(XString& domain);
    void get_SmtpAuthMethodX(XString& out);
    void put_SmtpAuthMethodX(XString& method);
    // TLS from the first byte (off), the STARTTLS upgrade (off).
    bool get_SmtpSsl();
    void put_SmtpSsl(bool on);
    bool get_StartTLS();
    void put_StartTLS(bool on);
    // Whether the server's certificate chain and host name are checked (on), and a PEM file of
    // the CAs to trust instead of the system store (empty).
    bool get_VerifyServer();
    void put_VerifyServer(bool on);
    void get_TrustedCaFileX(XString& out);
    void put_TrustedCaFileX(XString& pemPath);
    // LOGIN and PLAIN over a connection that is not encrypted (off).
    bool get_AllowPlaintextLogin();
    void put_AllowPlaintextLogin(bool on);
    // Delivery-status requests: NOTIFY, ENVID and RET (all empty: none).
    void get_DsnNotifyX(XString& out);
    void put_DsnNotifyX(XString& notify);
    void get_DsnEnvidX(XString& out);
    void put_DsnEnvidX(XString& envid);
    void get_DsnRetX(XString& out);
    void put_DsnRetX(XString& ret);
    // A message goes to nobody unless every recipient is accepted (off).
    bool get_AllOrNone();
    void put_AllOrNone(bool on);
    // A distribution-list file sends one message per address (on), else Bcc groups of 100.
    bool get_SendIndividual();
    void put_SendIndividual(bool on);
    // A new Message-ID for each e-mail sent (on).
    bool get_AutoGenMessageId();
    void put_AutoGenMessageId(bool on);
    // Signing: opaque (off: detached), with the certificate chain (off).
    bool get_OpaqueSigning();
    void put_OpaqueSigning(bool on);
    bool get_EmbedCertChain();
    void put_EmbedCertChain(bool on);
    // An SMTP host (compared without regard to case) whose sends go without the "return-path"
    // field, for a server that refuses mail carrying one; empty (the default): none is removed.
    void get_ReturnPathStripHostX(XString& out);
    void put_ReturnPathStripHostX(XString& host);
    // A file each sent message is appended to (empty: none).
    void get_LogMailSentFilenameX(XString& out);
    void put_LogMailSentFilenameX(XString& path);
    // The last reply code the SMTP server gave in the last call that updates it (0 at first).
    int get_LastSmtpStatus();
    // Messages of the last send call that went out to at least one recipient, and those that
    // reached none (never sent, refused by every recipient or cut off).
    int get_NumSent();
    int get_NumFailed();
    // "1.0.0".
    void get_VersionX(XString& out);

    // ---- POP3 and loading settings (ClsMailMan.cpp), kept by the retrieval engine
    void get_MailHostX(XString& out);
    void put_MailHostX(XString& host);
    int get_MailPort();
    void put_MailPort(int port);
    // Stored in the ANSI code page (as the POP3 server receives them) and read back from it.
    void get_PopUsernameX(XString& out);
    void put_PopUsernameX(XString& user);
    void get_PopPasswordX(XString& out);
    void put_PopPasswordX(XString& password);
    void get_FilterX(XString& out);
    void put_FilterX(XString& expression);
    bool get_PopSsl();
    void put_PopSsl(bool on);
    bool get_Pop3SPA();
    void put_Pop3SPA(bool on);
    // Seconds (30 and 0); they govern the SMTP sessions too.
    int get_ConnectTimeout();
    void put_ConnectTimeout(int seconds);
    int get_ReadTimeout();
    void put_ReadTimeout(int seconds);
    int get_MaxCount();
    void put_MaxCount(int n);
    int get_SizeLimit();
    void put_SizeLimit(int bytes);
    // The facade's value reads back (false at first); setting it sets the retrieval engine's
    // too, whose value (true at first) decides what fetching does.
    bool get_AutoSaveCerts();
    void put_AutoSaveCerts(bool on);
    bool get_AutoUnwrapSecurity();
    void put_AutoUnwrapSecurity(bool on);
    bool get_ResetDateOnLoad();
    void put_ResetDateOnLoad(bool on);
    void get_LogMailReceivedFilenameX(XString& out);
    void put_LogMailReceivedFilenameX(XString& path);

    // ---- Sending (ClsMailMan_send.cpp). The event (optional, not owned) receives progress and
    // may abort the send.
    bool SendEmail(ClsEmail* email, ProgressEvent* event = nullptr);
    // Every e-mail of the bundle over one session; true only when each went out.
    bool SendBundle(ClsEmailBundle* bundle, ProgressEvent* event = nullptr);
    // The e-mail to every address of the array (trimmed, holding "@", duplicates dropped without
    // regard to case), its own recipients replaced.
    bool SendToDistributionList(ClsEmail* email, ClsStringArray* addresses,
                                ProgressEvent* event = nullptr);
    // Ready MIME text (ANSI) from one address to a comma-separated recipient list, and to the
    // addresses of a distribution-list file (100 per envelope).
    bool SendMime(const char* from, const char* recipients, const char* mimeAnsi,
                  ProgressEvent* event = nullptr);
    bool SendMimeX(XString& from, XString& recipients, XString& mime,
                   ProgressEvent* event = nullptr);
    bool SendMimeToList(const char* from, const char* listFile, const char* mimeAnsi,
                        ProgressEvent* event = nullptr);
    bool SendMimeToListX(XString& from, XString& listFile, XString& mime,
                         ProgressEvent* event = nullptr);
    // A plain-text e-mail built from the arguments, sent through port 25 of the given server
    // (SmtpHost and SmtpPort are not used) with this object's login and time-outs.
    bool QuickSend(const char* from, const char* to, const char* subject, const char* body,
                   const char* server, ProgressEvent* event = nullptr);
    bool QuickSendX(XString& from, XString& to, XString& subject, XString& body, XString& server,
                    ProgressEvent* event = nullptr);
    // The MIME text a send would transfer (the sending copy, "VNX-" fields included); out is
    // replaced. The X form gives ANSI text when it is 7-bit, else UTF-8.
    bool RenderToMime(ClsEmail* email, StringBuffer& out);
    bool RenderToMimeX(ClsEmail* email, XString& out);

    // ---- Server checks (ClsMailMan_send.cpp)
    // Whether the server announces DSN in its EHLO reply (no login).
    bool IsSmtpDsnCapable();
    // Connects and logs in with the settings.
    bool VerifySmtpLogin();
    // Connects and reads the greeting.
    bool VerifySmtpConnection();

    // ---- Refused addresses (ClsMailMan_send.cpp)
    // Every address a server refused in the e-mail sends since the last clearing, once each
    // (without regard to case), in the order first refused; a new array the caller owns.
    ClsStringArray* GetBadEmailAddresses();
    void ClearBadEmailAddresses();

    // ---- Queue-service hand-off (ClsMailMan_queue.cpp)
    // The queue directory is the registry value "QueueDir" of the service's product key (SendQ,
    // SendMimeQ) or the argument (SendQ2). It must belong to the caller or to root and be
    // writable by no one else; a queue file is written there under a temporary name with mode
    // 0600 and renamed into place. The SMTP settings ride along as "x-" header fields, the
    // login ones enciphered under QueueKey: that hides them from a casual look, it does not
    // protect them from anyone who can read the file and knows the key.
    bool SendQ(ClsEmail* email);
    bool SendQ2(ClsEmail* email, const char* queueDir);
    bool SendQ2X(ClsEmail* email, XString& queueDir);
    // Ready MIME text (UTF-8) with its envelope; from and recipients go plain and may not hold
    // CR or LF.
    bool SendMimeQ(const char* from, const char* recipients, const char* mime);
    bool SendMimeQX(XString& from, XString& recipients, XString& mime);
    // Reads a queue file back: the e-mail (caller owns it) without the "x-" settings fields, and
    // the SMTP host, port, login, domain, method and STARTTLS of this object from them. Null when
    // the file cannot be loaded; settings change only after it was.
    ClsEmail* LoadQueuedEmail(const char* path);
    ClsEmail* LoadQueuedEmailX(XString& path);
    // The full path of the last queue file (also of one that could not be written).
    void get_LastSendQFilenameX(XString& out);
    // The key of the enciphered queue fields ("q7hudek").
    void get_QueueKeyX(XString& out);
    void put_QueueKeyX(XString& key);

    // ---- Loading stored mail (ClsMailMan_load.cpp). Paths and texts are UTF-8. Each result is a
    // new object the caller owns.
    // An EML file ("Failed to load EML file to create email object." and the "filename"; null).
    ClsEmail* LoadEml(const char* utf8Path);
    ClsEmail* LoadEmlX(XString& path);
    // MIME text, its S/MIME layers unwrapped when AutoUnwrapSecurity is on; dated now when
    // ResetDateOnLoad is on. "Failed to create email object from MIME string" and null when no
    // e-mail can be built.
    ClsEmail* LoadMime(const StringBuffer& mime);
    ClsEmail* LoadMimeX(XString& mime);
    // The XML form of one e-mail, from a file or as text ("Failed to load XML email", with the
    // "filename" for a file; null).
    ClsEmail* LoadXmlEmail(const char* utf8Path);
    ClsEmail* LoadXmlEmailX(XString& path);
    ClsEmail* LoadXmlEmailString(const StringBuffer& xml);
    ClsEmail* LoadXmlEmailStringX(XString& xml);
    // The bundles below hold their e-mails in the REVERSE of the source's order: the first
    // e-mail of the bundle is the last message of the file or text. Callers rely on this order.
    // An mbox file, through the Filter; unwrapped as AutoUnwrapSecurity says, dated now when
    // ResetDateOnLoad is on. A file that cannot be read gives an empty bundle (null only when
    // out of memory).
    ClsEmailBundle* LoadMbx(const char* utf8Path);
    ClsEmailBundle* LoadMbxX(XString& path);
    // A bundle's XML text, through the Filter, unwrapped and dated as LoadMbx; null when the
    // text is not XML.
    ClsEmailBundle* LoadXmlString(const StringBuffer& xml);
    ClsEmailBundle* LoadXmlStringX(XString& xml);
    // A bundle's XML file as stored: no filter, S/MIME layers left in place, dates kept. Null
    // when the file cannot be read or is not XML.
    ClsEmailBundle* LoadXmlFile(const char* utf8Path);
    ClsEmailBundle* LoadXmlFileX(XString& path);
    // The e-mails of a bundle's XML text / file, adopted by the bundle in the reverse order, as
    // LoadXmlFile reads them; false when the text is not XML or the file cannot be read.
    static bool xmlStringToBundle(const StringBuffer& xml, ClsEmailBundle& bundle, LogBase& log);
    static bool xmlFileToBundle(const char* utf8Path, ClsEmailBundle& bundle, LogBase& log);

    // ---- Internal, for every e-mail send
    // The sending copy of the e-mail (the caller owns it); null with the reason logged.
    std::unique_ptr<Email2> prepareEmailForSending(ClsEmail& email);
    // The copy signed and/or encrypted as its own flags say (a new e-mail; the copy stays the
    // caller's); null with the reason logged.
    std::unique_ptr<Email2> createSecureEmail(Email2& copy);

protected:
    // The port QuickSend uses (25); a member so that tests can aim it at a local peer.
    int m_quickSendPort = 25;

private:
    // Settings handed to every new SMTP session; withDsn adds the three DSN texts.
    void configureConnection(SmtpConnImpl& smtp, bool withDsn);
    // SMTP_Connect with the login settings and the time-outs.
    bool connectAndLogin(SmtpConnImpl& smtp, const char* host, int port);
    // The connection's send of one e-mail with this object's settings.
    bool sendOneEmail(SmtpConnImpl& smtp, Email2& copy, ProgressMonitor* monitor, int& accepted,
                      int& tried, bool& fatal, bool newMessageId);
    // Logs that a message went to nobody, naming it by position (0: none) and Subject.
    void logUndelivered(int position, const Email2& email);
    // The queue operations' common tail: the directory text, the file name made from the
    // e-mail's Date, LastSendQFilename, and the file written beneath the directory.
    bool writeQueueFile(const char* queueDir, const Email2& nameSource, const char* bytes,
                        u32 size);
    // Puts a field at the end of a queue file's header, replacing one of that name; an empty
    // value writes none.
    using FieldWriter = std::function<void(const char* name, const StringBuffer& value)>;
    // The settings fields from x-smtpPort to x-startTls in their order; x-vnBcc when bcc holds
    // addresses.
    void writeSettingsFields(const FieldWriter& write, const StringBuffer* bcc);
    // SendQ and SendQ2 after their argument checks.
    bool queueEmail(ClsEmail& email, const char* queueDir);
    // Reads the registry's queue directory; false with "not installed" logged when empty.
    bool registryQueueDir(StringBuffer& out);
    // The value enciphered under the queue key (empty stays empty).
    void encipher(const StringBuffer& plain, StringBuffer& out) const;
    // Moves the engine's e-mails, from the last to the first, into the bundle: each dated now
    // when resetDate is set, its 8-bit encodings fixed and given the source kind.
    static void adoptReversed(MailBundle& loaded, ClsEmailBundle& bundle, bool resetDate,
                              int sourceKind);

    // SMTP settings
    bool m_autoSaveCerts = false;
    bool m_resetDateOnLoad = false;
    bool m_autoUnwrapSecurity = true;
    bool m_autoGenMessageId = true;
    bool m_opaqueSigning = false;
    bool m_startTls = false;
    bool m_allOrNone = false;
    bool m_embedCertChain = false;
    int m_lastSmtpStatus = 0;
    StringBuffer m_smtpUsername;
    StringBuffer m_smtpPassword;
    StringBuffer m_smtpLoginDomain;
    StringBuffer m_smtpAuthMethod;
    StringBuffer m_dsnNotify;
    StringBuffer m_dsnEnvid;
    StringBuffer m_dsnRet;
    StringBuffer m_smtpHost;
    int m_smtpPort = 25;
    bool m_smtpSsl = false;
    bool m_sendIndividual = true;
    StringBuffer m_lastSendQFilename;
    StringBuffer m_logMailSentFilename;
    StringBuffer m_logMailReceivedFilename;
    // Beyond the public object's settings
    bool m_verifyServer = true;
    bool m_allowPlaintextLogin = false;
    StringBuffer m_trustedCaFile;
    StringBuffer m_returnPathStripHost;
    StringBuffer m_queueKey;
    int m_numSent = 0;
    int m_numFailed = 0;

    // The POP3 settings and, later, retrieval.
    MailMan m_pop;
    DistributionList m_badAddresses;
};

} // namespace varnock
