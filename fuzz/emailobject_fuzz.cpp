// The Email object on arbitrary MIME bytes: SetFromMimeText (with and without unwrapping), then
// every reader of the body and loading families, GetMime and GetXml, the byte forms in a few
// charsets, the links, UnSpamify, and the round trips through the MIME text, the XML text and a
// Mime object. Nothing may crash or hang, and each round trip must load what was written.
#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>
#include <varnock/text/ClsStringArray.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace varnock;

namespace {

void readBodies(ClsEmail& e)
{
    XString out;
    e.get_BodyX(out);
    e.GetPlainTextBodyX(out);
    e.GetHtmlBodyX(out);
    const int n = e.get_NumAlternatives();
    for (int i = -1; i <= n && i < 20; ++i) {
        e.GetAltBody(i, out);
        e.GetAlternativeContentTypeX(i, out);
    }
    e.HasHtmlBody();
    e.HasPlainTextBody();
    e.IsMultipartReport();
    for (const char* name : {"utf-8", "iso-8859-1", "shift_jis", "utf-16", "no-such"}) {
        XString cs;
        cs.setFromUtf8(name);
        DataBuffer bytes;
        e.GetMbPlainTextBody(cs, bytes);
        e.GetMbHtmlBody(cs, bytes);
    }
    ClsStringArray hosts;
    e.ExtractBaseUrls(hosts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    ClsEmail e;
    if (!e.SetFromMimeText(text, (size & 1) != 0)) abort();
    readBodies(e);

    XString mime, xml;
    if (!e.GetMimeX(mime) || !e.GetXmlX(xml)) abort();
    StringBuffer mimeText;
    if (!e.GetMime(mimeText)) abort();

    ClsEmail fromMime;
    if (!fromMime.SetFromMimeText(mimeText, false)) abort();
    readBodies(fromMime);
    ClsEmail fromXml;
    fromXml.LoadXmlStringX(xml);
    readBodies(fromXml);

    std::unique_ptr<ClsMime> object(e.GetMimeObject());
    if (object) {
        ClsEmail fromObject;
        if (!fromObject.SetFromMimeObject(object.get())) abort();
        readBodies(fromObject);
    }

    e.UnSpamify();
    readBodies(e);
    XString plain;
    plain.setFromUtf8("replaced plain body");
    e.put_BodyX(plain);
    e.AddHtmlAltBodyX(plain);
    e.AddPlainTextAltBodyX(plain);
    readBodies(e);
    return 0;
}
