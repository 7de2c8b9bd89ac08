// Converts a legacy text file to UTF-8 with the Charset object. The program first writes a small
// windows-1251 (Cyrillic) file of its own, then does what an application does with such a file:
// checks which charset the bytes are well formed in (VerifyData), converts the file to UTF-8
// (ConvertFile, which writes a UTF-8 byte-order mark first), and reads it back.
// examples/checks/charset.sh compares the result with iconv's.
//
//   example_charset [IGNORED [OUTDIR]]    (OUTDIR: where legacy-1251.txt and legacy-utf8.txt stay)

#include "WorkDir.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ClsCharset.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace varnock;

int main(int argc, char** argv)
{
    const WorkDir workDir(argc, argv, 2, "example_charset");
    const std::string& work = workDir.path();
    if (work.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    const std::string legacyPath = work + "/legacy-1251.txt", utf8Path = work + "/legacy-utf8.txt";

    // The legacy file: windows-1251 bytes, as an old program would have written them.
    ClsCharset charset;
    XString utf8 = XString::fromUtf8("utf-8"), cp1251 = XString::fromUtf8("windows-1251");
    charset.put_ToCharsetX(cp1251);
    XString letter =
        XString::fromUtf8("Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
                          "Price: 25 руб. (№ 7)\r\n");
    DataBuffer legacy;
    XString legacyName = XString::fromUtf8(legacyPath.c_str());
    bool ok = charset.ConvertFromUnicode(letter, legacy) && charset.WriteFileX(legacyName, legacy);
    std::printf("wrote %s: %u bytes of windows-1251\n", legacyPath.c_str(), legacy.getSize());

    // Which charset are these bytes in? They are not well-formed UTF-8, and they are windows-1251.
    const bool isUtf8 = charset.VerifyDataX(utf8, legacy);
    const bool is1251 = charset.VerifyDataX(cp1251, legacy);
    std::printf("well-formed UTF-8: %s; windows-1251: %s\n", isUtf8 ? "yes" : "no",
                is1251 ? "yes" : "no");
    ok = ok && !isUtf8 && is1251;

    // The conversion, file to file. The output starts with the UTF-8 byte-order mark.
    charset.put_FromCharsetX(cp1251);
    charset.put_ToCharsetX(utf8);
    XString utf8Name = XString::fromUtf8(utf8Path.c_str());
    const bool converted = charset.ConvertFileX(legacyName, utf8Name);
    DataBuffer result;
    ok = ok && converted && charset.ReadFileX(utf8Name, result);
    const bool hasBom = result.getSize() >= 3 && result.getData2()[0] == 0xEF &&
                        result.getData2()[1] == 0xBB && result.getData2()[2] == 0xBF;
    std::printf("converted to %s: %u bytes, byte-order mark: %s, well-formed UTF-8: %s\n",
                utf8Path.c_str(), result.getSize(), hasBom ? "yes" : "no",
                charset.VerifyDataX(utf8, result) ? "yes" : "no");
    ok = ok && hasBom;

    // A name the object does not know is refused, and the setting stays as it was.
    XString unknown = XString::fromUtf8("no-such-charset");
    const bool refused = !charset.put_FromCharsetX(unknown);
    XString log, from;
    charset.get_LastErrorText(log);
    charset.get_FromCharsetX(from);
    std::printf("unknown charset refused: %s, FromCharset still %s; the log says:\n%s",
                refused ? "yes" : "NO", from.getUtf8(), log.getUtf8());
    ok = ok && refused;

    return ok ? 0 : 1;
}
