// Compresses a file three ways (raw deflate at levels 1, 6 and 9, and Unix compress through the
// UnixCompress object), checks that each decompresses to the original, and shows the object's
// log after a call that fails on purpose.
//
//   example_compress FILE

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZ.h>
#include <varnock/zip/codecs/InflateState2.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include <cstdio>
#include <cstring>

using namespace varnock;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    DataBuffer original;
    if (!original.loadFileUtf8(argv[1], nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %u bytes\n", argv[1], original.getSize());

    for (int level : {1, 6, 9}) {
        DataBuffer packed, unpacked;
        ZeeStream::compressMemory(original, packed, level);
        InflateState2 inflater;
        bool ok = inflater.inflateMemory(packed.getData2(), packed.getSize(), unpacked);
        ok = ok && unpacked.getSize() == original.getSize() &&
             std::memcmp(unpacked.getData2(), original.getData2(), original.getSize()) == 0;
        std::printf("deflate level %d: %u bytes, round trip %s\n", level, packed.getSize(),
                    ok ? "ok" : "FAILED");
    }

    ClsZ z;
    DataBuffer packed, unpacked;
    bool ok = z.CompressMemory(original, packed) && z.UncompressMemory(packed, unpacked) &&
              unpacked.getSize() == original.getSize() &&
              std::memcmp(unpacked.getData2(), original.getData2(), original.getSize()) == 0;
    std::printf("Unix compress: %u bytes, round trip %s\n", packed.getSize(), ok ? "ok" : "FAILED");

    // A call that fails: the object's log says why.
    DataBuffer junk, out;
    junk.append("not compressed data", 19);
    if (!z.UncompressMemory(junk, out)) {
        XString log;
        z.get_LastErrorText(log);
        std::printf("decompressing junk failed, as it should; the log says:\n%s", log.getUtf8());
    }
    return ok ? 0 : 1;
}
