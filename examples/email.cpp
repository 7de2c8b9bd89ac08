// Writes an e-mail with the Email object: sender, recipients and a subject, a plain body with an
// HTML alternative, and this very source file as an attachment; saves it as an EML file, loads
// the file into a second Email object and prints what it found. examples/checks/email.sh has
// Python's email package read the file.
//
//   example_email FILE [OUTDIR]    FILE is attached; OUTDIR receives email.eml

#include "WorkDir.h"
#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <cstdio>
#include <string>

using namespace varnock;

namespace {

XString text(const std::string& utf8)
{
    XString x;
    x.setFromUtf8(utf8.c_str());
    return x;
}

int fail(ClsEmail& e, const char* what)
{
    XString log;
    e.get_LastErrorText(log);
    std::fprintf(stderr, "%s failed:\n%s\n", what, log.getUtf8());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: example_email FILE [OUTDIR]\n");
        return 2;
    }
    WorkDir out(argc, argv, 2, "example_email");
    if (out.path().empty()) return 1;

    ClsEmail email;
    // The plain body comes first: its Swedish letters choose the e-mail's charset (iso-8859-1),
    // which the subject and the HTML then share.
    XString body =
        text("Hej Bob,\r\nh\xC3\xA4r \xC3\xA4r r\xC3\xA4kningen f\xC3\xB6r december.\r\n");
    email.put_BodyX(body);
    XString html = text("<p>Hej Bob,</p><p>h\xC3\xA4r \xC3\xA4r <b>r\xC3\xA4kningen</b>.</p>");
    if (!email.AddHtmlAltBodyX(html)) return fail(email, "AddHtmlAlternativeBody");

    XString from = text("Anna Svensson <anna@example.org>");
    email.put_FromX(from);
    XString bobName = text("Bob Berg"), bob = text("bob@example.net");
    XString noName = text(""), carol = text("carol@example.net");
    if (!email.AddToX(bobName, bob) || !email.AddToX(noName, carol)) return fail(email, "AddTo");
    XString subject = text("R\xC3\xA4kning f\xC3\xB6r december");
    email.put_SubjectX(subject);
    XString file = text(argv[1]), contentType;
    if (!email.AddFileAttachmentX(file, contentType)) return fail(email, "AddFileAttachment");

    XString path = text(out.path() + "/email.eml");
    if (!email.SaveEmlX(path)) return fail(email, "SaveEml");
    std::printf("Saved %s\n", path.getUtf8());

    ClsEmail loaded;
    if (!loaded.LoadEmlX(path)) return fail(loaded, "LoadEml");
    XString subjectBack, fromBack, plain, page;
    loaded.get_SubjectX(subjectBack);
    loaded.get_FromX(fromBack);
    loaded.GetPlainTextBodyX(plain);
    loaded.GetHtmlBodyX(page);
    std::printf("From:        %s\n", fromBack.getUtf8());
    std::printf("To:          %d recipient(s)\n", loaded.get_NumTo());
    std::printf("Subject:     %s\n", subjectBack.getUtf8());
    std::printf("Bodies:      %d alternatives, HTML %s\n", loaded.get_NumAlternatives(),
                loaded.HasHtmlBody() ? "present" : "missing");
    std::printf("Plain text:  %s", plain.getUtf8());
    for (int i = 0; i < loaded.get_NumAttachments(); ++i) {
        XString name;
        loaded.GetAttachmentFilenameX(i, name);
        std::printf("Attachment:  %s (%d bytes)\n", name.getUtf8(), loaded.GetAttachmentSize(i));
    }
    const bool same = loaded.get_NumAttachments() == 1 && loaded.get_NumTo() == 2 &&
                      std::string(plain.getUtf8()) == body.getUtf8();
    return same ? 0 : 1;
}
