#pragma once
// ZipCryptParams: the encryption settings handed from an archive object to its writers, the entry
// pipeline and each stream processor. A plain value type; the password is a secret, so every
// place this object lets go of a password text (destruction, being overwritten) wipes it first.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class ZipCryptParams {
public:
    // All numbers 0, password empty.
    ZipCryptParams();
    ZipCryptParams(const ZipCryptParams& other);
    ZipCryptParams& operator=(const ZipCryptParams& other);
    // Wipes the password's memory before it is freed.
    virtual ~ZipCryptParams();

    // Copies the four numbers and the password text from another instance.
    void copyFrom(const ZipCryptParams& other);
    // Replaces the password (null gives an empty one), wiping the old text first.
    void setPassword(const char* utf8Password);
    // Overwrites the password's whole block with zeros and empties it.
    void wipePassword();

    // 0 none; 4 the Zip AES scheme; other values a password cipher by algorithm number.
    u32 encryption;
    // Key length in bits (128, 192 or 256).
    u32 encryptKeyLength;
    // The password text (UTF-8).
    StringBuffer password;
    // 1 when traditional Zip encryption of the output is wanted.
    u32 passwordProtect;
    // The value whose two high bytes end the traditional encryption header.
    u32 headerCheck;
};

} // namespace varnock
