// Composes a message with the Mime object: a multipart/mixed message with a text part, an HTML
// part and this very source file as an attachment; walks it through part views, reads a
// removed part's view safely, saves it, and, given a recipient certificate, encrypts a copy for
// it. examples/checks/mimeobject.sh has Python's email read the message and openssl decrypt the
// copy.
//
//   example_mimeobject FILE [OUTDIR [RECIPIENT.pem]]
//     FILE is attached; OUTDIR receives message.eml (and encrypted.eml with a certificate).

#include "WorkDir.h"
#include <varnock/crypto/ClsCert.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace varnock;

namespace {

XString text(const std::string& utf8)
{
    XString x;
    x.setFromUtf8(utf8.c_str());
    return x;
}

std::string str(XString& x)
{
    return x.getUtf8();
}

// Prints the part a view shows and, indented, the parts below it.
void describe(ClsMime& view, int depth)
{
    XString type, name, body;
    view.get_ContentTypeX(type);
    view.get_FilenameX(name);
    view.GetBodyDecodedX(body);
    std::printf("%*s%s%s%s, %zu bytes\n", depth * 2, "", str(type).c_str(),
                str(name).empty() ? "" : ", file ", str(name).c_str(), str(body).size());
    for (int i = 0; i < view.get_NumParts(); ++i) {
        std::unique_ptr<ClsMime> part(view.GetPart(i));
        describe(*part, depth + 1);
    }
}

void fail(ClsMime& m, const char* what)
{
    XString log;
    m.get_LastErrorText(log);
    std::fprintf(stderr, "%s failed:\n%s\n", what, str(log).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: example_mimeobject FILE [OUTDIR [RECIPIENT.pem]]\n");
        return 2;
    }
    WorkDir out(argc, argv, 2, "example_mimeobject");
    if (out.path().empty()) return 1;

    ClsMime message;
    message.NewMultipartMixed();
    XString from = text("From"), fromValue = text("Anna Svensson <anna@example.org>");
    XString subject = text("Subject"), subjectValue = text("Rapport för december");
    message.SetHeaderFieldX(from, fromValue);
    message.SetHeaderFieldX(subject, subjectValue);

    ClsMime note;
    XString plain = text("Hej Bob, här är rapporten.\r\n");
    note.SetBodyFromPlainTextX(plain);
    XString utf8 = text("utf-8");
    note.put_CharsetX(utf8);
    message.AppendPart(note);

    ClsMime page;
    XString html = text("<html><head><meta charset=\"utf-8\"></head><body><p>Hej Bob, här är "
                        "rapporten.</p></body></html>");
    page.SetBodyFromHtmlX(html);
    message.AppendPart(page);

    XString file = text(argv[1]);
    if (!message.AppendPartFromFileX(file)) {
        fail(message, "AppendPartFromFile");
        return 1;
    }
    describe(message, 0);

    // A view of a part that is then removed through another object becomes an empty part of
    // its own: it never reaches into the message again.
    std::unique_ptr<ClsMime> htmlView(message.GetPart(1));
    ClsMime* removedLater = htmlView.get();
    message.RemovePart(1);
    std::printf("view of the removed part now shows %d parts and \"%s\" as its type\n",
                removedLater->get_NumParts(),
                [&] {
                    XString t;
                    removedLater->get_ContentTypeX(t);
                    return str(t);
                }()
                    .c_str());
    message.AppendPart(page);

    XString eml = text(out.path() + "/message.eml");
    if (!message.SaveMimeX(eml)) {
        fail(message, "SaveMime");
        return 1;
    }
    std::printf("saved %s with %d parts\n", eml.getUtf8(), message.get_NumParts());

    if (argc > 3) {
        ClsCert recipient;
        XString certPath = text(argv[3]);
        if (!recipient.LoadFromFileX(certPath)) return 1;
        ClsMime sealed;
        XString mime;
        message.GetMimeX(mime);
        sealed.LoadMimeX(mime);
        if (!sealed.Encrypt(&recipient)) {
            fail(sealed, "Encrypt");
            return 1;
        }
        XString sealedPath = text(out.path() + "/encrypted.eml");
        if (!sealed.SaveMimeX(sealedPath)) return 1;
        std::printf("encrypted a copy for the recipient: %s (encrypted: %s)\n",
                    sealedPath.getUtf8(), sealed.IsEncrypted() ? "yes" : "no");
    }
    return message.get_NumParts() == 3 ? 0 : 1;
}
