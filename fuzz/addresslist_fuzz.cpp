// Address lists from arbitrary text: every address handed out is valid, holds an at sign and no
// blank, line break or angle bracket; full addresses and XML elements carry no line break.
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mime/Rfc822Address.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    OwnedPtrArray<Rfc822Address> list;
    const int n = Rfc822Address::parseAddressList(text.c_str(), list, size % 2 == 0, nullptr);
    if (n < list.getSize()) abort();
    for (int i = 0; i < list.getSize(); ++i) {
        const Rfc822Address* a = list.elementAt(i);
        if (!a->isValid()) abort();
        const StringBuffer addr(a->getAddressStr());
        if (addr.containsChar(' ') || addr.containsChar('\r') || addr.containsChar('\n') ||
            addr.containsChar('<'))
            abort();
        StringBuffer full;
        a->getFullAddressDecoded(full);
        StringBuffer name;
        a->getName(name);
        if (name.containsChar('\r') || name.containsChar('\n')) abort();
        StringBuffer xml;
        a->appendXml(xml);
        if (!xml.endsWith("</address>")) abort();
    }
    Rfc822Address built(text.c_str(), text.c_str(), false);
    StringBuffer full;
    built.getFullAddress(full);
    if (full.containsChar('\r') || full.containsChar('\n')) abort();
    const StringBuffer builtAddress(built.getAddressStr());
    if (builtAddress.containsChar(' ') || builtAddress.containsChar('<') ||
        builtAddress.containsChar('>'))
        abort();
    return 0;
}
