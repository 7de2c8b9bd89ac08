// Composes an e-mail: a sender and recipients (one of them Bcc), a subject with non-ASCII text, a
// plain and an HTML body, a related image the HTML shows by its Content-ID, and an attachment.
// Renders it as MIME (the Bcc recipient is not written), loads the text back and shows the tree
// and what was found in it.
// It works on the e-mail model underneath the Email object; examples/email.cpp starts from the
// object itself.
//
//   example_emailmodel [IGNORED [OUTDIR]]    (OUTDIR: where email.eml is written)

#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

using namespace varnock;

namespace {

DataBuffer bytesOf(const std::string& s)
{
    DataBuffer d;
    d.append(s.data(), static_cast<u32>(s.size()));
    return d;
}

void describe(const Email2& part, int depth)
{
    StringBuffer name;
    part.getAttachmentFilename(name);
    std::printf("%*s%s", depth * 2, "", part.contentType().getString());
    if (part.getNumParts() == 0)
        std::printf(" (%u bytes, named %s)", part.getBodyBuffer().getSize(), name.getString());
    std::printf("\n");
    for (int i = 0; i < part.getNumParts(); ++i)
        describe(*part.getPart(i), depth + 1);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string outDir = argc > 2 ? argv[2] : ".";

    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("Anna Svensson <anna@example.org>");
    e->addTo("Bob Berg", "bob@example.net");
    e->addCc(nullptr, "carol@example.net");
    e->addBcc(nullptr, "archive@example.org");
    e->setHeaderField("Subject", "R\xC3\xA4kning f\xC3\xB6r december");
    e->setBody(bytesOf("Hej Bob, h\xC3\xA4r \xC3\xA4r r\xC3\xA4kningen.\r\n"), false);
    e->addAlternativePart(Email2::createHtmlPart(
        bytesOf("<p>Hej Bob, h\xC3\xA4r \xC3\xA4r r\xC3\xA4kningen.</p><img src=\"cid:logo\">"),
        e->charset()));
    std::string png = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 64; ++i)
        png += static_cast<char>(i);
    std::unique_ptr<Email2> logo = Email2::createRelatedData("logo.png", nullptr, bytesOf(png));
    logo->setContentId("<logo>");
    e->addRelatedPart(std::move(logo));
    StringBuffer type;
    const std::string pdf = "%PDF-1.4\n\x01\x02\x03\n%%EOF\n";
    e->addDataAttachment("invoice.pdf", nullptr, bytesOf(pdf), type);

    StringBuffer mime;
    e->renderMime(e.get(), mime, nullptr, nullptr, 0, false);
    const std::string path = outDir + "/email.eml";
    std::ofstream(path, std::ios::binary).write(mime.getString(), mime.getSize());
    std::printf("Wrote %s (%u bytes); the Bcc address %s in it.\n", path.c_str(), mime.getSize(),
                mime.contains("archive@example.org") ? "IS" : "is not");

    std::unique_ptr<Email2> back = Email2::createFromMimeText(mime, false, false, nullptr);
    if (!back) return 1;
    std::printf("Loaded back:\n");
    describe(*back, 1);
    StringBuffer subject, plain, from;
    back->getSubject(subject);
    back->getPlainTextBody(plain);
    back->getFromDecoded(from);
    std::printf("From %s, %d To, %d Cc; subject \"%s\"\n", from.getString(), back->getNumTo(),
                back->getNumCc(), subject.getString());
    std::printf("Plain text: %s", plain.getString());
    std::printf("%d attachment(s), %d related item(s)\n", back->getNumAttachments(),
                back->getNumRelatedItems());
    const bool same = back->getNumAttachments() == 1 && back->getNumRelatedItems() == 1 &&
                      back->getAttachment(0)->getBodyBuffer().getSize() == pdf.size();
    return same ? 0 : 1;
}
