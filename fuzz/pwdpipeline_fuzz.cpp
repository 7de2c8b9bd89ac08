// Traditional Zip decryption through the entry pipeline. The first byte picks whether the rest is
// decoded as the stored entry it is, or is first encrypted under the password as the data of an
// entry (stored, or as a deflate stream to inflate); the pipeline must then give back exactly what
// inflating or copying the plain bytes gives, and for raw input it must never claim a success the
// CRC does not support.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/ZipPipeline.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const bool encryptFirst = (data[0] & 1) != 0;
    const bool inflate = (data[0] & 2) != 0;
    const bool checkTime = (data[0] & 4) != 0;
    const u32 dosTime = u32(data[1]) << 8;
    data += 2;
    size -= 2;

    // What a correct decoder must give for the plain bytes.
    DataBuffer expected;
    bool expectedOk = true;
    if (inflate) {
        InflateState2 inflater;
        expectedOk = size == 0 || inflater.inflateMemory(data, u32(size), expected);
    } else {
        expected.append(data, u32(size));
    }
    const u32 expectedCrc = ZipCRC::getCRC(expected.getData2(), expected.getSize(), nullptr);

    DataBuffer entry;
    if (encryptFirst && size > 0) {
        PwdProtect cipher;
        cipher.setPassword("pw");
        u8 header[PwdProtect::kHeaderSize];
        if (!cipher.makeHeader(checkTime ? dosTime << 16 : expectedCrc, header)) __builtin_trap();
        entry.append(header, sizeof header);
        entry.append(data, u32(size));
        cipher.encryptBuffer(entry.getData2() + PwdProtect::kHeaderSize, u32(size));
    } else {
        entry.append(data, u32(size));
    }

    ZipPipeline p;
    p.setSourceMemory(entry.getData2(), entry.getSize());
    p.setInflate(inflate);
    p.setTraditionalDecryption(true, expectedCrc, dosTime, checkTime);
    p.setDecryptPassword("pw");
    DataBuffer out;
    OutputDataBuffer o(out);
    p.setOutput(&o);
    u32 crc = 0;
    const bool ok = p.run(&crc, nullptr);
    if (encryptFirst && size > 0) {
        if (ok != expectedOk) __builtin_trap();
        if (ok && (out.getSize() != expected.getSize() ||
                   (out.getSize() > 0 &&
                    std::memcmp(out.getData2(), expected.getData2(), out.getSize()) != 0)))
            __builtin_trap();
    }
    if (ok && !checkTime && entry.getSize() > 0 &&
        ZipCRC::getCRC(out.getData2(), out.getSize(), nullptr) != expectedCrc)
        __builtin_trap();
    return 0;
}
