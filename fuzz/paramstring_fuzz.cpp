// Quoted-run placeholders and the text utilities beside them on arbitrary header-like text. The
// placeholders must be reversible: restoring with quotes gives back the input exactly.

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/ParamString.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringParse.h>
#include <varnock/foundation/StringTable.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text utilities see NUL-terminated text: cut at the first NUL as they would.
    const std::string input(reinterpret_cast<const char*>(data),
                            strnlen(reinterpret_cast<const char*>(data), size));

    ParamString params;
    params.setString(input.c_str());
    StringBuffer restored(params.getString());
    params.replaceParams(restored, true);
    if (input != std::string(restored.getString(), restored.getSize())) std::abort();

    for (int i = 0; i < params.getNumParams(); ++i)
        if (!params.getParam(i)) std::abort();

    StringTable table;
    table.split(input.c_str(), ';', true, true);
    table.split(input.c_str(), ' ', false, false);
    StringBuffer piece;
    for (int i = 0; i < table.getCount(); ++i)
        if (!table.getStringAt(i, piece) || piece.getSize() == 0) std::abort();

    ExtPtrArray lines;
    int width = size ? 1 + data[0] % 40 : 1;
    StringParse::wordWrap(input.c_str(), width, &lines);
    size_t total = 0;
    for (int i = 0; i < lines.getSize(); ++i) {
        size_t n = std::strlen(static_cast<const char*>(lines.elementAt(i)));
        if (n == 0 || n > static_cast<size_t>(width)) std::abort();
        total += n;
    }
    if (total != input.size()) std::abort();
    lines.freeAll();
    return 0;
}
