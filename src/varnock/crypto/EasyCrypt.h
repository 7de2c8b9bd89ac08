#pragma once
// EasyCrypt: password-based encryption of byte buffers, Base64 strings and whole files in one
// call each, with AES, Twofish or Blowfish. No state: every operation builds, keys and deletes its
// cipher objects inside the call.
//
// Formats (headerless; other copies of these files rely on them, so they stay exactly so):
// - Algorithm codes: 1 AES, 2 Twofish, 3 Blowfish. The buffer form reads every other code but 0
//   as Blowfish too, as other copies of the format (and the Zip encryption kinds they store) do.
//   Code 0, which means "not encrypted" to the Zip code, names no cipher and is refused (false,
//   logged when a log is given). The file form takes only 1, 2 and 3 and refuses the rest, which
//   never named one cipher there.
// - The cipher is keyed from the password text with the unsalted MD5-based derivation of
//   SymmetricAlgorithm2, set to CBC (Blowfish has no CBC and works in ECB), and keeps its default
//   IV: 16 zero bytes for AES, the Twofish default IV setting for Twofish.
// - Buffer form: the data, scheme-0 padding to a multiple of 16, then a second scheme-0 padding
//   the cipher adds itself (always 16 bytes of value 16), enciphered as one stream: n bytes give
//   16 * (floor(n / 16) + 2) bytes.
// - File form: the file with one scheme-0 padding, enciphered as one stream in chunks of 800,000
//   bytes with one key set-up, so memory stays bounded for any file size. The buffer and the file
//   forms are not interchangeable.
// - String form: the buffer form with AES-128 (key MD5 of the password), as one-line Base64.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;
class StringBuffer;

class EasyCrypt {
public:
    static constexpr int ALGORITHM_AES = 1;
    static constexpr int ALGORITHM_TWOFISH = 2;
    static constexpr int ALGORITHM_BLOWFISH = 3;
    // Bytes per chunk of the file operations; a multiple of 16, so every chunk but the last is
    // whole blocks.
    static constexpr u32 FILE_CHUNK = 800000;

    // length 0: out cleared, true. False for a null password or data, algorithm 0, and data too
    // large for the padded result to fit a buffer. Otherwise out is replaced by the
    // buffer form's ciphertext. The log, when given, says why a call failed.
    static bool encryptBytes(int algorithm, int keyBits, const char* password, const void* data,
                             u32 length, DataBuffer& out, LogBase* log = nullptr);
    // The inverse: deciphers, removes the cipher's padding and then the second padding; out is
    // replaced by the result. The input is neither copied nor changed. Either padding not valid
    // (a wrong password, damaged data) fails the call with SymmetricAlgorithm2::BAD_PADDING_TEXT
    // logged and out unchanged.
    static bool decryptBytes(int algorithm, int keyBits, const char* password, const void* data,
                             u32 length, DataBuffer& out, LogBase* log = nullptr);

    // An empty text is left alone; otherwise the text is replaced by the one-line Base64 of its
    // AES-128 buffer form (an empty text when the encipherment failed).
    static void encryptStringToBase64(const char* password, StringBuffer& text);
    // An empty text, or one that Base64 turns into no bytes, is left alone; otherwise the text is
    // replaced by the deciphered bytes (an empty text when the decipherment failed).
    static void decryptBase64String(const char* password, StringBuffer& text);

    // The file form from the file at inPath into a new file at outPath (UTF-8 paths). False for
    // null arguments, an algorithm other than 1, 2 or 3, a file that cannot be read or created,
    // a read or write error, an input that changed size while it was read, and (deciphering) a
    // file that does not end in valid padding, which logs SymmetricAlgorithm2::BAD_PADDING_TEXT.
    // An empty input gives an empty output in both directions. The output is
    // written beside its name and takes it only when it is whole, so a failed call leaves what
    // the name held; a device or a FIFO is written in place. The file layer logs its own failures
    // into log.
    static bool encryptFile(int algorithm, int keyBits, const char* password, const char* inPath,
                            const char* outPath, LogBase* log);
    static bool decryptFile(int algorithm, int keyBits, const char* password, const char* inPath,
                            const char* outPath, LogBase* log);
    static bool encryptFileToFile(int algorithm, int keyBits, const char* password,
                                  const char* inPath, const char* outPath, LogBase* log)
    {
        return encryptFile(algorithm, keyBits, password, inPath, outPath, log);
    }
    static bool decryptFileToFile(int algorithm, int keyBits, const char* password,
                                  const char* inPath, const char* outPath, LogBase* log)
    {
        return decryptFile(algorithm, keyBits, password, inPath, outPath, log);
    }
};

} // namespace varnock
