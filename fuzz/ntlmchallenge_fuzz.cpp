// The NTLM CHALLENGE a server sends, arbitrary bytes from a server we have not authenticated:
// the parser must refuse or accept without reading outside the message, every AV pair it keeps
// must lie inside the target information, and the client's answer to an accepted challenge must
// be built within the package's maximum token.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/net/NtlmAuthenticate.h>
#include <varnock/net/NtlmChallenge.h>
#include <varnock/net/NtlmClientContext.h>
#include <varnock/net/NtlmCredentials.h>
#include <varnock/net/NtlmPackage.h>
#include <varnock/net/NtlmWire.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

namespace {

const NtlmCredentials& credentials()
{
    static const NtlmCredentials* c = [] {
        auto* made = new NtlmCredentials;
        DataBuffer user, domain, password;
        user.append("u\0s\0e\0r\0", 8);
        domain.append("d\0o\0m\0", 6);
        password.append("p\0w\0", 4);
        if (!made->setFromUtf16(user, domain, password, nullptr)) std::abort();
        return made;
    }();
    return *c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000) return 0;
    LogNull log;
    NtlmChallenge challenge;
    const bool parsed = challenge.parse(data, u32(size), &log);
    if (parsed) {
        u32 end = 0;
        for (const NtlmTargetInfo::Pair& p : challenge.targetInfo().pairs()) {
            if (p.offset < end + ntlm::AV_HEADER_SIZE) std::abort();
            end = p.offset + p.length;
        }
        if (end > NtlmTargetInfo::MAX_SIZE) std::abort();
    }

    NtlmClientContext context(credentials());
    DataBuffer token, input;
    u32 attributes = 0;
    if (context.initialize(nullptr, 0, NtlmPackage::MAX_TOKEN, token, attributes, &log) !=
        secstatus::SEC_I_CONTINUE_NEEDED)
        std::abort();
    input.append(data, u32(size));
    const SecStatus status =
        context.initialize(&input, 0, NtlmPackage::MAX_TOKEN, token, attributes, &log);
    if (status == secstatus::SEC_E_OK) {
        if (!parsed || token.getSize() > NtlmPackage::MAX_TOKEN) std::abort();
        // The NT response field of what was built lies inside it.
        const u8* m = token.getData2();
        const u32 len = readLe16(m + NtlmAuthenticate::NT_RESPONSE_POS);
        const u32 off = readLe32(m + NtlmAuthenticate::NT_RESPONSE_POS + 4);
        if (u64(off) + len > token.getSize() || len < 16 + 28 + 4) std::abort();
    } else if (status != secstatus::SEC_E_INVALID_TOKEN) {
        std::abort();
    }
    return 0;
}
