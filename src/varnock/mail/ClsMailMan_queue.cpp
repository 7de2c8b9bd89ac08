// The mail manager's hand-off to the queue service: an e-mail (or ready MIME text) written as an
// EML file into the service's queue directory, with the SMTP settings the service needs as
// lower-case "x-" header fields, and such a file read back.
//
// Rules this file keeps:
//  - The queue directory must belong to the caller or to root and be writable by no one else
//    (platform/StoreOwnership): a directory another local user controls could swap the file, or
//    its settings, before the service reads it. The file is made beneath the opened directory
//    under a temporary name with mode 0600 and renamed into place, so the service never sees a
//    half-written file and no other user can read it.
//  - No field takes a line break from its value: the login fields are one-line Base64, and the
//    plain envelope fields of SendMimeQ refuse CR and LF.
//  - The enciphered fields use a key the service shares (QueueKey): they hide the values from a
//    casual look, they protect nothing from a reader of the file who knows the key.
#include <varnock/mail/ClsMailMan.h>

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VN_Registry.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/platform/AtomicFile.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/platform/StoreOwnership.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace varnock {

namespace {

constexpr const char* kQueueCompany = "Varnock Software, Inc.";
constexpr const char* kQueueProduct = "Spoolex";
constexpr const char* kQueueDirValue = "QueueDir";
constexpr const char* kNotInstalled = "Varnock Spoolex is not installed on this computer";
constexpr const char* kWriteFailed = "Failed to write EML file.";
constexpr unsigned kQueueFileMode = 0600;

// The fields that carry the SMTP settings, in the order they are written.
constexpr const char* kPortField = "x-smtpPort";
constexpr const char* kHostField = "x-smtpHost";
constexpr const char* kUserField = "x-smtpUsername";
constexpr const char* kPasswordField = "x-smtpPassword";
constexpr const char* kDomainField = "x-smtpDomain";
constexpr const char* kAuthMethodField = "x-smtpAuthMethod";
constexpr const char* kBccField = "x-vnBcc";
constexpr const char* kSendIndividualField = "x-sendIndividual";
constexpr const char* kStartTlsField = "x-startTls";
constexpr const char* kSendMimeField = "x-sendMime";
constexpr const char* kFromField = "x-from";
constexpr const char* kRecipientsField = "x-recipients";

bool hasLineBreak(const char* text)
{
    return text && std::strpbrk(text, "\r\n") != nullptr;
}

// The directory trimmed of spaces, tabs, CR and LF, ending in a separator ('/' added unless it
// ends in '/' or '\'); empty when nothing is left.
void queueDirectoryText(const char* dir, StringBuffer& out)
{
    std::string text(dir ? dir : "");
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        out.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.back() != '/' && text.back() != '\\') text += '/';
    out.setString(text.c_str());
}

} // namespace

void ClsMailMan::encipher(const StringBuffer& plain, StringBuffer& out) const
{
    out.setStringSb(plain);
    EasyCrypt::encryptStringToBase64(m_queueKey.getString(), out);
}

bool ClsMailMan::registryQueueDir(StringBuffer& out)
{
    VN_Registry registry;
    out.clear();
    StringBuffer value;
    if (registry.readProductString(kQueueCompany, kQueueProduct, kQueueDirValue, value, &m_log))
        queueDirectoryText(value.getString(), out);
    if (out.getSize() == 0) {
        m_log.logError(kNotInstalled);
        return false;
    }
    return true;
}

bool ClsMailMan::writeQueueFile(const char* queueDir, const Email2& nameSource, const char* bytes,
                                u32 size)
{
    StringBuffer dir;
    queueDirectoryText(queueDir, dir);
    StringBuffer name;
    nameSource.generateFilename(name);
    m_lastSendQFilename.setStringSb(dir);
    m_lastSendQFilename.appendSb(name);

    int error = 0;
    const int dirFd = openTrustedStoreDirectory(posixOsPath(dir.getString()), true, &error);
    if (dirFd < 0) {
        if (static_cast<u32>(error) == cryptoerr::kUntrustedStore) {
            m_log.logError("The queue directory must belong to this user or to root and be "
                           "writable by no one else.");
            m_log.logData("refused", untrustedStoreText().c_str());
        } else {
            m_log.logError("Failed to open the queue directory.");
            m_log.logData("directory", dir.getString());
            m_log.logData("osErrorInfo", lastErrorText(error).c_str());
        }
        m_log.logError(kWriteFailed);
        return false;
    }
    const int rc = replaceFileAt(dirFd, name.getString(), reinterpret_cast<const u8*>(bytes), size,
                                 kQueueFileMode);
    posixClose(dirFd);
    if (rc != 0) {
        m_log.logError("Failed to write the queue file.");
        m_log.logData("filename", m_lastSendQFilename.getString());
        m_log.logData("osErrorInfo", lastErrorText(rc).c_str());
        m_log.logError(kWriteFailed);
        return false;
    }
    return true;
}

void ClsMailMan::writeSettingsFields(const FieldWriter& write, const StringBuffer* bcc)
{
    StringBuffer value, plain;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", m_smtpPort);
    plain.setString(digits);
    encipher(plain, value);
    write(kPortField, value);
    const std::pair<const char*, const StringBuffer*> login[] = {
        {kHostField, &m_smtpHost},
        {kUserField, &m_smtpUsername},
        {kPasswordField, &m_smtpPassword},
        {kDomainField, &m_smtpLoginDomain},
        {kAuthMethodField, &m_smtpAuthMethod}};
    for (const auto& field : login) {
        encipher(*field.second, value);
        write(field.first, value);
    }
    if (bcc && bcc->getSize()) {
        encipher(*bcc, value);
        write(kBccField, value);
    }
    value.setString(m_sendIndividual ? "yes" : "no");
    write(kSendIndividualField, value);
    value.setString(m_startTls ? "yes" : "no");
    write(kStartTlsField, value);
}

// ---- Queueing e-mails

bool ClsMailMan::SendQ(ClsEmail* email)
{
    CallFrame frame(*this, "SendQ");
    return frame.run(false, [&] {
        m_lastSendQFilename.clear();
        if (!email) {
            m_log.logError("Email parameter is NULL in SendQ");
            return false;
        }
        StringBuffer dir;
        if (!registryQueueDir(dir)) return false;
        return queueEmail(*email, dir.getString());
    });
}

bool ClsMailMan::SendQ2(ClsEmail* email, const char* queueDir)
{
    CallFrame frame(*this, "SendQ2");
    return frame.run(false, [&] {
        m_lastSendQFilename.clear();
        if (!email) {
            m_log.logError("Email parameter is NULL in SendQ2");
            return false;
        }
        StringBuffer dir;
        queueDirectoryText(queueDir, dir);
        if (dir.getSize() == 0) {
            m_log.logError("Queue Directory parameter is NULL in SendQ2");
            return false;
        }
        return queueEmail(*email, dir.getString());
    });
}

bool ClsMailMan::SendQ2X(ClsEmail* email, XString& queueDir)
{
    return SendQ2(email, queueDir.getUtf8());
}

bool ClsMailMan::queueEmail(ClsEmail& email, const char* queueDir)
{
    std::unique_ptr<Email2> copy = prepareEmailForSending(email);
    if (!copy) {
        m_log.logError("Failed to prepare email for sending.");
        return false;
    }
    StringBuffer bcc;
    copy->getBccAddrList(bcc);
    Email2& target = *copy;
    writeSettingsFields(
        [&](const char* name, const StringBuffer& value) {
            target.removeHeaderField(name);
            if (value.getSize()) target.addHeaderField(name, value.getString());
        },
        &bcc);
    StringBuffer mime;
    copy->renderMime(copy.get(), mime, nullptr, &m_log, 0, false);
    return writeQueueFile(queueDir, *copy, mime.getString(), mime.getSize());
}

bool ClsMailMan::SendMimeQ(const char* from, const char* recipients, const char* mime)
{
    CallFrame frame(*this, "SendMimeQ");
    return frame.run(false, [&] {
        m_lastSendQFilename.clear();
        if (hasLineBreak(from) || hasLineBreak(recipients)) {
            m_log.logError("The sender and the recipients may not hold a line break.");
            return false;
        }
        StringBuffer dir;
        if (!registryQueueDir(dir)) return false;
        MimeMessage2 message;
        message.loadMime(StringBuffer(mime ? mime : ""), &m_log);
        const FieldWriter write = [&](const char* name, const StringBuffer& value) {
            message.removeHeaderField(name);
            StringBuffer trimmed(value);
            trimmed.trimWhitespace();
            if (trimmed.getSize()) message.addHeaderField(name, trimmed.getString());
        };
        write(kSendMimeField, StringBuffer("yes"));
        write(kFromField, StringBuffer(from ? from : ""));
        write(kRecipientsField, StringBuffer(recipients ? recipients : ""));
        writeSettingsFields(write, nullptr);
        DataBuffer bytes;
        message.getMimeBytes(bytes);
        std::unique_ptr<Email2> nameSource = Email2::createNewEmail();
        return writeQueueFile(dir.getString(), *nameSource,
                              reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    });
}

bool ClsMailMan::SendMimeQX(XString& from, XString& recipients, XString& mime)
{
    return SendMimeQ(from.getUtf8(), recipients.getUtf8(), mime.getUtf8());
}

// ---- Reading a queue file back

ClsEmail* ClsMailMan::LoadQueuedEmail(const char* path)
{
    CallFrame frame(*this, "LoadQueuedEmail");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        DataBuffer data;
        std::unique_ptr<Email2> engine;
        if (path && data.loadFileUtf8(path, &m_log)) {
            StringBuffer text;
            text.appendN(reinterpret_cast<const char*>(data.getData2()),
                         static_cast<int>(data.getSize()));
            // A queued message is sent as it was queued: its S/MIME layers stay in place.
            engine = Email2::createFromMimeText(text, false, false, &m_log);
        }
        if (!engine) {
            m_log.logError("Failed to load EML file to create email object.");
            m_log.logData("filename", path ? path : "");
            return nullptr;
        }
        for (const char* name : {kSendMimeField, kFromField, kRecipientsField})
            engine->removeHeaderField(name);
        const char* enciphered[6] = {kHostField,     kPortField,   kUserField,
                                     kPasswordField, kDomainField, kAuthMethodField};
        StringBuffer values[6];
        for (int i = 0; i < 6; ++i) {
            engine->getHeaderField(enciphered[i], values[i]);
            EasyCrypt::decryptBase64String(m_queueKey.getString(), values[i]);
        }
        StringBuffer startTls;
        engine->getHeaderField(kStartTlsField, startTls);
        for (const char* name : enciphered)
            engine->removeHeaderField(name);
        engine->removeHeaderField(kSendIndividualField);
        engine->removeHeaderField(kStartTlsField);

        std::unique_ptr<ClsEmail> email(new ClsEmail(std::move(engine)));
        if (startTls.equals("yes")) m_startTls = true;
        m_smtpHost.setStringSb(values[0]);
        if (values[1].getSize()) m_smtpPort = values[1].intValue();
        m_smtpUsername.setStringSb(values[2]);
        m_smtpPassword.setStringSb(values[3]);
        m_smtpLoginDomain.setStringSb(values[4]);
        m_smtpAuthMethod.setStringSb(values[5]);
        return email.release();
    });
}

ClsEmail* ClsMailMan::LoadQueuedEmailX(XString& path)
{
    return LoadQueuedEmail(path.getUtf8());
}

} // namespace varnock
