#pragma once
// WinZipAes: encryption and decryption of whole Zip entries in the WinZip AES layout (Zip method
// 99, AE-1 and AE-2):
//
//     salt (8, 12 or 16 bytes) | password verifier (2) | encrypted data (n) | authentication (10)
//
// for strength 1, 2 or 3 (AES-128, -192, -256); WinZipAesContext.h has the cryptography. Entries
// are written in the AE-2 form, whose headers carry CRC 0: the authentication code protects the
// data instead. Every entry gets a fresh salt from the secure generator; an empty password is
// refused.
//
// Decrypting checks the verifier before any byte is written (a wrong password fails there, except
// about once in 65,536 tries) and the authentication code at the end: the data has then been
// written already, and a caller that gets false discards it. badPassword and badMac tell the two
// failures apart; each failure logs one message. Data moves through fixed blocks, so sources of
// any size take bounded memory; the memory forms hold only their input and output.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class DataSource;
class LogBase;
class Output;
class StringBuffer;

class WinZipAes {
public:
    WinZipAes();
    virtual ~WinZipAes();

    // Encrypts len bytes (or everything the source hands out, counted into *bytesIn) into out in
    // the entry layout. False, with the reason logged, for an empty password, a password the
    // scheme cannot take, a source that cannot be read, or an output that takes fewer bytes than
    // it is given.
    static bool encryptMemory(const u8* data, u32 len, const StringBuffer& password, int strength,
                              Output* out, LogBase* log);
    static bool encryptSource(DataSource* src, const StringBuffer& password, int strength,
                              Output* out, LogBase* log, u32* bytesIn);
    // The same over a file (a file that cannot be opened gives false; the open logs why).
    static bool encryptFile(const char* utf8Path, const StringBuffer& password, int strength,
                            Output* out, LogBase* log, u32* bytesIn);

    // Decrypts an entry held in memory; out is replaced by the plaintext. On any failure out is
    // left empty: unauthenticated plaintext is never handed out from memory.
    static bool decryptMemory(const u8* data, u32 len, const StringBuffer& password, int strength,
                              DataBuffer& out, LogBase* log, bool* badPassword, bool* badMac);
    static bool decryptBuffer(const DataBuffer& in, const StringBuffer& password, int strength,
                              DataBuffer& out, LogBase* log, bool* badPassword, bool* badMac);
    // Decrypts everything the source hands out into out.
    static bool decryptSource(DataSource* src, const StringBuffer& password, int strength,
                              Output* out, LogBase* log, bool* badPassword, bool* badMac);

    // Salt, verifier and authentication code: 20, 24 or 28 bytes (20 for any other strength).
    static u32 overhead(int strength);

    // Logs why decrypting failed (a WinZipAesDecryptProcessor::Failure), with the texts of the
    // memory form (fromSource false) or of the source form, and sets the flags (either may be
    // null).
    static void logDecryptFailure(int failure, bool fromSource, LogBase* log, bool* badPassword,
                                  bool* badMac);
};

} // namespace varnock
