// The WinZip AES entry decoder. The first byte picks the strength, the second whether the rest is
// decoded as it is (almost always stopped by the password verifier) or is plaintext that is
// encrypted first and then damaged at the position and with the bits the next bytes give.
// Decoding from memory, from a stream and through the entry pipeline (stored and inflated) must
// agree; an undamaged entry must decrypt to its plaintext and a damaged one must fail.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/zip/WinZipAes.h>
#include <varnock/zip/ZipPipeline.h>

#include <cstring>

using namespace varnock;

namespace {

bool same(const DataBuffer& a, const u8* b, size_t n)
{
    return a.getSize() == n && (n == 0 || std::memcmp(a.getData2(), b, n) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    const int strength = 1 + data[0] % 3;
    const bool encryptFirst = (data[1] & 1) != 0;
    const u32 damageAt = u32(data[2]) | u32(data[1] >> 1) << 8;
    const u8 damageBits = data[3];
    data += 4;
    size -= 4;
    StringBuffer password;
    password.append("fuzz");

    DataBuffer entry;
    if (encryptFirst) {
        OutputDataBuffer out(entry);
        if (!WinZipAes::encryptMemory(data, u32(size), password, strength, &out, nullptr))
            __builtin_trap();
        if (damageBits != 0) entry.getData2()[damageAt % entry.getSize()] ^= damageBits;
    } else {
        entry.append(data, u32(size));
    }

    DataBuffer fromMemory;
    bool badPassword = false, badMac = false;
    const bool memoryOk = WinZipAes::decryptBuffer(entry, password, strength, fromMemory, nullptr,
                                                   &badPassword, &badMac);
    MemoryDataSource src;
    src.initSource(entry.getData2(), entry.getSize());
    DataBuffer fromStream;
    OutputDataBuffer streamOut(fromStream);
    const bool streamOk = WinZipAes::decryptSource(&src, password, strength, &streamOut, nullptr,
                                                   &badPassword, &badMac);
    if (memoryOk != streamOk) __builtin_trap();
    if (memoryOk && !same(fromMemory, fromStream.getData2(), fromStream.getSize()))
        __builtin_trap();
    if (encryptFirst && (memoryOk != (damageBits == 0))) __builtin_trap();
    if (encryptFirst && memoryOk && !same(fromMemory, data, size)) __builtin_trap();

    for (bool inflate : {false, true}) {
        ZipPipeline p;
        p.setSourceMemory(entry.getData2(), entry.getSize());
        p.setInflate(inflate);
        p.setSourceEncrypted(true);
        p.setDecryption(4, strength == 3 ? 256 : strength == 2 ? 192 : 128);
        p.setDecryptPassword("fuzz");
        DataBuffer out;
        OutputDataBuffer o(out);
        p.setOutput(&o);
        const bool ok = p.run(nullptr, nullptr);
        if (!inflate && ok != memoryOk) __builtin_trap();
        if (!inflate && ok && !same(fromMemory, out.getData2(), out.getSize())) __builtin_trap();
        if (inflate && ok && !memoryOk) __builtin_trap();
    }
    return 0;
}
