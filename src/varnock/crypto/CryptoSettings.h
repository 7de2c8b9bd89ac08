#pragma once
// CryptoSettings: the provider and algorithm choices that the Crypt object, and the MIME and
// e-mail objects, hand to the PKCS#7 engine. An empty provider name means that no preferences
// apply. Its users read and write the fields directly.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class ClsCSP;

class CryptoSettings {
public:
    // Four empty strings and zero numbers.
    CryptoSettings();
    virtual ~CryptoSettings();

    // Copies every field of the other record.
    void copyFrom(const CryptoSettings& other);
    // Takes the provider and algorithm choices of a Csp object and sets inUse. The record has no
    // field for the provider type: the provider is found by its name.
    void takeFromCsp(ClsCSP& csp);

    StringBuffer providerName;
    StringBuffer containerName;
    // 1 once the settings were taken from a Csp object, else 0.
    s32 inUse = 0;
    u32 hashAlgId = 0;
    s32 hashNumBits = 0;
    StringBuffer hashAlgName;
    u32 encryptAlgId = 0;
    s32 encryptNumBits = 0;
    StringBuffer encryptAlgName;
};

} // namespace varnock
