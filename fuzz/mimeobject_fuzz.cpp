// The Mime object on arbitrary bytes: a message is loaded, every part is walked through views
// (header fields, content properties, bodies read), one part is removed and one reloaded while
// views of it and below it are held, and the message is written as MIME and XML and loaded
// again. Nothing may crash, and the views of removed parts stay usable.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace varnock;

namespace {

// At most this many views are taken, so a message of very many parts stays quick.
constexpr size_t kMaxViews = 200;

void readEverything(ClsMime& m)
{
    XString out;
    for (int i = 0; i < m.get_NumHeaderFields(); ++i) {
        m.GetHeaderFieldNameX(i, out);
        m.GetHeaderFieldValueX(i, out);
    }
    m.get_ContentTypeX(out);
    m.get_CharsetX(out);
    m.get_FilenameX(out);
    m.get_BoundaryX(out);
    XString name;
    name.setFromUtf8("Subject");
    m.GetHeaderFieldX(name, out);
    m.GetBodyDecodedX(out);
    m.GetBodyEncodedX(out);
    DataBuffer bytes;
    m.GetBodyBinary(bytes);
    m.IsSigned();
    m.IsEncrypted();
    m.IsText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsMime root;
    DataBuffer input;
    input.append(data, static_cast<u32>(size));
    root.LoadMimeBinary(input);

    std::vector<std::unique_ptr<ClsMime>> views;
    std::vector<ClsMime*> pending{&root};
    while (!pending.empty() && views.size() < kMaxViews) {
        ClsMime* m = pending.back();
        pending.pop_back();
        readEverything(*m);
        for (int i = 0; i < m->get_NumParts() && views.size() < kMaxViews; ++i) {
            ClsMime* view = m->GetPart(i);
            if (view == nullptr) abort();
            views.emplace_back(view);
            pending.push_back(view);
        }
    }

    // Removing and reloading while views are held.
    if (!views.empty()) {
        ClsMime& first = *views[size % views.size()];
        first.RemovePart(0);
        XString text;
        text.setFromUtf8("Content-Type: text/plain\r\n\r\nreplaced");
        views[0]->LoadMimeX(text);
    }
    for (auto& v : views)
        readEverything(*v);

    XString mime, xml;
    if (!root.GetMimeX(mime) || !root.GetXmlX(xml)) abort();
    ClsMime again, fromXml;
    again.LoadMimeX(mime);
    fromXml.LoadXmlX(xml);
    XString out;
    again.GetMimeX(out);
    fromXml.GetMimeX(out);
    return 0;
}
