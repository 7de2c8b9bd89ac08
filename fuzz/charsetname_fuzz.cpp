// Charset names from outside (MIME parameters, XML declarations, META tags) on arbitrary text:
// the lookup must be blind to letter case, '_' for '-' and surrounding blanks, the canonical name
// of a found page must lead back to it (or to the page that owns that name), and the object must
// keep its name/page invariant.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/Charset.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const std::string name(text, strnlen(text, size));
    const int page = Charset::nameToCodePage(name.c_str());
    if ((page != 0) != Charset::isKnownName(name.c_str())) std::abort();

    std::string variant = " \t" + name + "\r\n";
    for (char& c : variant) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        else if (c == '-')
            c = '_';
    }
    if (Charset::nameToCodePage(variant.c_str()) != page) std::abort();

    StringBuffer canonical;
    if (page != 0 && Charset::codePageToName(page, canonical)) {
        // A page that shares its label with another (50222 and 20932 are written "iso-2022-jp"
        // and "euc-jp", which read as 50220 and 51932) leads to a page of that same name.
        const int back = Charset::nameToCodePage(canonical.getString());
        StringBuffer backName;
        if (back != page && (!Charset::codePageToName(back, backName) ||
                             std::strcmp(backName.getString(), canonical.getString()) != 0))
            std::abort();
        for (u32 i = 0; i < canonical.getSize(); ++i) {
            const char c = canonical.getString()[i];
            if (c >= 'A' && c <= 'Z') std::abort();
        }
    }

    Charset cs;
    cs.setByName(name.c_str());
    const bool special = name == "default" || name == "x-user-defined";
    if (cs.getCodePage() == 0) {
        if (*cs.getName() != 0) std::abort();
    } else if (*cs.getName() != 0) {
        // The name is the page's canonical name (which may be the label of a sibling page).
        StringBuffer own;
        if (!Charset::codePageToName(cs.getCodePage(), own) ||
            std::strcmp(own.getString(), cs.getName()) != 0)
            std::abort();
    }
    if (!special && page != 0 && cs.getCodePage() != page) std::abort();
    // Pages reached only through an alias have no name to be set by.
    Charset copy(cs);
    copy.setByCodePage(cs.getCodePage());
    if (*cs.getName() != 0 &&
        (copy.getCodePage() != cs.getCodePage() || std::strcmp(copy.getName(), cs.getName()) != 0))
        std::abort();
    return 0;
}
