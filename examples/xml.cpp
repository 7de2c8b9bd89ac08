// Builds a small order document with the Xml object, saves it in Latin-1 (a character the
// charset lacks goes as a character reference), loads it again, finds a line by its tag and an
// attribute, changes it, saves the document again and prints what it finds.
// examples/checks/xml.sh has xmllint check the saved document.
//
//   example_xml [IGNORED [OUTDIR]]    (OUTDIR: where order.xml stays)

#include <varnock/foundation/XString.h>
#include <varnock/xml/ClsXml.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace varnock;

namespace {

void addLine(ClsXml& lines, const char* sku, const char* name, int quantity)
{
    XString tag = XString::fromUtf8("line");
    XString none;
    std::unique_ptr<ClsXml> line(lines.NewChild(tag, none));
    XString skuName = XString::fromUtf8("sku");
    XString skuValue = XString::fromUtf8(sku);
    line->AddAttribute(skuName, skuValue);
    XString nameTag = XString::fromUtf8("name");
    XString nameValue = XString::fromUtf8(name);
    line->NewChild2(nameTag, nameValue);
    XString quantityTag = XString::fromUtf8("qty");
    line->NewChildInt2(quantityTag, quantity);
}

} // namespace

int main(int argc, char** argv)
{
    ClsXml order;
    XString root = XString::fromUtf8("order");
    order.put_Tag(root);
    XString encoding = XString::fromUtf8("ISO-8859-1");
    order.put_Encoding(encoding);
    XString idName = XString::fromUtf8("id");
    XString idValue = XString::fromUtf8("2026-0042");
    order.AddAttribute(idName, idValue);

    XString linesTag = XString::fromUtf8("lines");
    XString none;
    std::unique_ptr<ClsXml> lines(order.NewChild(linesTag, none));
    addLine(*lines, "A-1", "Caf\xC3\xA9 table", 1); // "Café table"
    addLine(*lines, "B-7", "Chairs & cushions", 4);
    addLine(*lines, "C-3",
            "Gift card \xE2\x82\xAC"
            "50",
            2); // "Gift card €50"
    XString sku = XString::fromUtf8("sku");
    lines->SortByAttribute(sku, false);

    XString xml;
    order.GetXml(xml);
    std::printf("The document:%s\n", xml.getUtf8());

    const char* tmp = std::getenv("TMPDIR");
    const bool keep = argc > 2;
    const std::string path =
        keep ? std::string(argv[2]) + "/order.xml"
             : std::string(tmp != nullptr ? tmp : "/tmp") + "/varnock-example-order.xml";
    XString file = XString::fromUtf8(path.c_str());
    if (!order.SaveXml(file)) {
        XString why;
        order.get_LastErrorText(why);
        std::printf("SaveXml failed:\n%s\n", why.getUtf8());
        return 1;
    }

    ClsXml loaded;
    if (!loaded.LoadXmlFile(file)) return 1;
    XString lineTag = XString::fromUtf8("line");
    XString skuAttr = XString::fromUtf8("sku");
    XString pattern = XString::fromUtf8("B-*");
    std::unique_ptr<ClsXml> found(loaded.SearchForAttribute(nullptr, lineTag, skuAttr, pattern));
    if (found) {
        XString nameTag = XString::fromUtf8("name");
        XString name;
        found->GetChildContent(nameTag, name);
        XString qtyTag = XString::fromUtf8("qty");
        std::printf("Line B-*: %s, quantity %d\n", name.getUtf8(), found->GetChildIntValue(qtyTag));
        // The change: two more chairs, and a note on the line. The node found is a handle on
        // the loaded document, so saving the document saves the change.
        found->UpdateChildContentInt(qtyTag, 6);
        XString noteName = XString::fromUtf8("note"),
                noteValue = XString::fromUtf8("deliver by the side door");
        found->AddOrUpdateAttribute(noteName, noteValue);
        if (!loaded.SaveXml(file)) return 1;
        ClsXml again;
        if (!again.LoadXmlFile(file)) return 1;
        std::unique_ptr<ClsXml> changed(
            again.SearchForAttribute(nullptr, lineTag, skuAttr, pattern));
        if (!changed || changed->GetChildIntValue(qtyTag) != 6) return 1;
        std::printf("Saved again: line B-* now has quantity %d\n",
                    changed->GetChildIntValue(qtyTag));
    }
    XString nameTag = XString::fromUtf8("name");
    XString skip;
    XString names;
    loaded.AccumulateTagContent(nameTag, skip, names);
    // The euro sign came back as the character reference SaveXml wrote for it (Latin-1 has no
    // euro sign); the tree keeps references as written, and DecodeEntities turns them into text.
    XString decoded;
    ClsXml::DecodeEntities(names, decoded);
    std::printf("All names: %s\nDecoded:   %s\n", names.getUtf8(), decoded.getUtf8());
    if (!keep) std::remove(path.c_str());
    return found ? 0 : 1;
}
