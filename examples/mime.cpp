// Reads a MIME message (as a mail server hands it over: multipart/mixed with a text body in
// quoted-printable, an attachment in Base64 and an RFC 2047 subject), walks its part tree with the
// decoded bodies, adds a part, and writes the message back as MIME and in its XML form. A field
// value an application sets with a line break in it is folded into the one field, so it cannot
// add header lines of its own.
//
//   example_mime [IGNORED [OUTDIR]]    (OUTDIR: where message.eml is written)

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/MimeMessage2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace varnock;

namespace {

const char kMessage[] = "From: Anna Svensson <anna@example.org>\r\n"
                        "To: bob@example.net\r\n"
                        "Subject: =?utf-8?q?R=C3=A4kning_f=C3=B6r_december?=\r\n"
                        "MIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                        "\r\n"
                        "--b1\r\n"
                        "Content-Type: text/plain; charset=iso-8859-1\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n"
                        "\r\n"
                        "Hej Bob, h=E4r =E4r r=E4kningen.\r\n"
                        "--b1\r\n"
                        "Content-Type: application/octet-stream; name=\"invoice.bin\"\r\n"
                        "Content-Disposition: attachment; filename=\"invoice.bin\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "\r\n"
                        "AAECAwQFBgcICQ==\r\n"
                        "--b1--\r\n";

void describe(const MimeMessage2& part, int depth)
{
    DataBuffer body;
    part.getBody(body);
    StringBuffer filename;
    part.getFilename(filename);
    std::printf("%*s%s%s%s, %u bytes decoded", depth * 2, "", part.getContentTypeStr(),
                filename.getSize() ? ", file " : "", filename.getString(), body.getSize());
    if (std::strncmp(part.getContentTypeStr(), "text/", 5) == 0) {
        std::string text(reinterpret_cast<const char*>(body.getData2()), body.getSize());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::printf(" (UTF-8: \"%s\")", text.c_str());
    }
    std::printf("\n");
    for (int i = 0; i < part.getNumParts(); ++i)
        describe(*part.getPart(i), depth + 1);
}

} // namespace

int main(int argc, char** argv)
{
    Logger log;
    MimeMessage2 message;
    if (!message.loadMimeBytes(kMessage, sizeof kMessage - 1, &log)) return 1;
    StringBuffer subject;
    message.getHeaderField("Subject", subject);
    std::printf("Subject: %s\n", subject.getString());
    describe(message, 0);

    // A part of our own, and a field: set as text, written with the encodings MIME needs.
    auto note = std::make_unique<MimeMessage2>();
    note->setContentType("text/plain");
    note->setCharsetName("utf-8");
    const char* text = "Betalas senast 31 januari.\r\n";
    note->setBodyFromCharset(text, note->getCharset());
    message.appendPart(std::move(note));
    message.setHeaderField("X-Invoice", "2026-12");
    message.setHeaderField("X-Note", "ok\r\nBcc: everyone@example.com");

    StringBuffer mime;
    message.getMime(mime);
    const bool injected = std::strstr(mime.getString(), "\nBcc:") != nullptr;
    std::printf("a value with a line break in it %s\n",
                injected ? "ADDED A HEADER LINE" : "stayed inside its own field");
    std::printf("\nAs MIME (%u bytes):\n%s\n", mime.getSize(), mime.getString());
    if (argc > 2) {
        DataBuffer bytes;
        message.getMimeBytes(bytes);
        const std::string path = std::string(argv[2]) + "/message.eml";
        if (!bytes.saveToFileUtf8(path.c_str(), &log)) return 1;
    }
    StringBuffer xml;
    message.getXml(xml);
    std::printf("As XML (%u bytes), first lines:\n%.300s...\n", xml.getSize(), xml.getString());
    return message.getNumParts() == 3 && !injected ? 0 : 1;
}
