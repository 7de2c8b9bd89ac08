// Configures a mail manager for a submission server, builds an e-mail with a recipient the
// others must not see, and prints the MIME text a send would transfer (RenderToMime), with the
// settings a send would use. Sending needs a server; the last lines of the output say how.
//
//   example_mailman [IGNORED]
//
// To send for real, set the server and the login and call SendEmail:
//
//     mail.put_SmtpHostX(host);        // e.g. "smtp.example.org"
//     mail.put_SmtpPort(587);          // STARTTLS on 587, or put_SmtpSsl(true) with port 465
//     mail.put_StartTLS(true);
//     mail.put_SmtpUsernameX(user);
//     mail.put_SmtpPasswordX(password);
//     if (!mail.SendEmail(&email)) { mail.get_LastErrorText(text); ... }
//
// The server's certificate is verified against the system's trusted CAs (put_TrustedCaFileX
// names a PEM file of others), and the password goes out only over TLS.

#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace varnock;

namespace {

XString text(const char* utf8)
{
    XString x;
    x.setFromUtf8(utf8);
    return x;
}

std::string read(ClsMailMan& mail, void (ClsMailMan::*getter)(XString&))
{
    XString out;
    (mail.*getter)(out);
    return out.getUtf8();
}

} // namespace

int main()
{
    std::unique_ptr<ClsMailMan> mail(ClsMailMan::CreateMailman());
    if (!mail) return 1;
    XString host = text("smtp.example.org"), user = text("anna@example.org");
    mail->put_SmtpHostX(host);
    mail->put_SmtpPort(587);
    mail->put_StartTLS(true);
    mail->put_SmtpUsernameX(user);

    ClsEmail email;
    XString from = text("Anna Svensson <anna@example.org>"),
            subject = text("M\xC3\xB6te p\xC3\xA5 fredag");
    email.put_FromX(from);
    email.AddTo("Bob Berg", "bob@example.net");
    email.put_SubjectX(subject);
    // A copy to the archive that travels in the envelope only, and a read receipt.
    email.AddHeaderField("VNX-Bcc", "archive@example.org");
    email.put_ReturnReceipt(true);
    // Replace patterns fill in the text of each send; the e-mail itself keeps the pattern.
    email.SetReplacePattern("{NAME}", "Bob");
    Email2* e = email.getEmail2();
    if (!e) return 1;
    DataBuffer body;
    const std::string words = "Hej {NAME}, vi ses p\xC3\xA5 fredag klockan tio.\r\n";
    body.append(words.data(), static_cast<u32>(words.size()));
    e->setBody(body, false);

    StringBuffer mime;
    if (!mail->RenderToMime(&email, mime)) {
        XString log;
        mail->get_LastErrorText(log);
        std::fprintf(stderr, "RenderToMime failed:\n%s\n", log.getUtf8());
        return 1;
    }
    std::printf("%s\n", mime.getString());
    std::printf("-- A send would go to %s:%d with STARTTLS %s, logging in as %s.\n",
                read(*mail, &ClsMailMan::get_SmtpHostX).c_str(), mail->get_SmtpPort(),
                mail->get_StartTLS() ? "on" : "off",
                read(*mail, &ClsMailMan::get_SmtpUsernameX).c_str());
    std::printf("-- The archive copy is an envelope recipient only: it is in no header above.\n");
    std::printf("-- To send, set SmtpPassword and call SendEmail (see the top of this file).\n");
    return mime.getSize() > 0 && std::string(mime.getString()).find("archive@") == std::string::npos
               ? 0
               : 1;
}
