#pragma once
// ZipPipeline: carries the bytes of one Zip entry, or one gzip member, from a source to an output
// and transforms them on the way: it removes the encryption the source carries, inflates,
// deflates, encrypts the result (traditional Zip encryption, WinZip AES or the library's own
// password ciphers) and reports the CRC-32 and the sizes that the caller writes into the entry's
// headers. It never writes headers itself. A caller makes one on the stack per entry, configures
// it with the setters, calls run() once and reads the results.
//
// Routes (from the flags as they stand after the decryption stages):
//
//     inflate  deflate  route
//     set      set      pass-through: the source is deflated data and stays deflated
//     set      clear    inflate: the source is deflated data, the output its plain bytes
//     clear    set      compress: the output is the source deflated at `level`
//     clear    clear    store: the output is the source's bytes
//
// Output encryption (the inherited ZipCryptParams): encryption 4 is WinZip AES (every route; the
// CRC reported is 0, as AE-2 writes it), 1-3 the password ciphers (their stored form is the
// deflated form of the encrypted form of the deflated data, or the encrypted bytes for the store
// route; the CRC and sizes reported are those of the encrypted layer); encryption 0 with
// passwordProtect is traditional encryption, which every route applies (a 12-byte header whose
// check bytes come from the CRC-32 of the uncompressed data, so that CRC is learned in a first
// pass; a stream source, which cannot be read twice, is refused). An empty password is refused
// whenever output encryption is asked for.
//
// Source decryption: WinZip AES (the verifier is checked before anything is written, the
// authentication code at the end) and traditional encryption (the header's check byte first)
// stream through stages in front of the route; the password ciphers need temporary files. With
// setExpectedCrc/setExpectedSize, and for traditional decryption with the entry's CRC, the
// uncompressed data is checked wherever the run sees it, and a mismatch fails the run.
//
// Temporary files ("vnZ.dat" in tempDir or the system temporary directory, "vnAes.dat" and
// "vnFile.dat" in the system temporary directory, each made unique) are created exclusively with
// mode 0600 and deleted by the run on every path, failure included.
//
// Failures are logged into the given log (a null log discards them) and returned as false; the
// output may hold part of the data then, and the caller discards it.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/PipelineHelp.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock {

class CrcOutput;
class DataProcessor;
class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

class ZipPipeline : public ZipCryptParams {
public:
    // Every flag false, level 6, no output, source, monitor or expectation.
    ZipPipeline();
    // Frees the strings and the source copy (wiping the decryption password); deletes no file.
    ~ZipPipeline() override;
    ZipPipeline(const ZipPipeline&) = delete;
    ZipPipeline& operator=(const ZipPipeline&) = delete;

    // ---- Configuration
    // Level of every deflate step (0..9; other values act as 6).
    void setLevel(int level) { m_level = level; }
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    // Directory for "vnZ.dat" files; empty: the system temporary directory.
    void setTempDir(const char* utf8Dir);
    // The output (not owned).
    void setOutput(Output* out) { m_output = out; }
    // A stream source (not owned); it is read once, from where it stands.
    void setSource(DataSource* src) { m_source = src; }
    // The file at the path is the source.
    void setSourceFile(const char* utf8Path);
    // A copy of the bytes is the source.
    void setSourceData(const u8* data, u32 len);
    // The caller's bytes are the source, neither copied nor owned: they must stay valid and
    // unchanged until run returns.
    void setSourceMemory(const u8* data, u32 len);
    // The caller knows the source to be empty (a run fails when a source of known size is not).
    void setSourceEmpty() { m_sourceEmpty = true; }
    void setInflate(bool on) { m_inflate = on; }
    void setDeflate(bool on) { m_deflate = on; }
    // The source carries whole-entry encryption (WinZip AES, or a password cipher) of the kind
    // and key length setDecryption gives, under the password of setDecryptPassword.
    void setSourceEncrypted(bool on) { m_sourceEncrypted = on; }
    void setDecryption(u32 encryption, u32 keyLength);
    void setDecryptPassword(const char* password);
    // The source begins with a traditional encryption header: its check byte is compared with
    // the high byte of the 16-bit dosTime when checkTime is set, else with the high byte of crc;
    // without checkTime the decrypted data must also have that CRC.
    void setTraditionalDecryption(bool on, u32 crc, u32 dosTime, bool checkTime);
    // The uncompressed data must have this CRC-32 / this many bytes (for an entry of a password
    // cipher: its stored layer, which is what its headers describe).
    void setExpectedCrc(u32 crc);
    void setExpectedSize(u32 size);

    // ---- The run
    // Does the work (see the header comment). *crcOut (may be null) receives the CRC the route
    // reports: of the uncompressed data, or 0 for WinZip AES output, or of the copied bytes for a
    // pass-through copy; it is left alone when the run fails before a route ran.
    bool run(u32* crcOut, LogBase* log);

    // ---- Results of the last run
    // Bytes read from the source before compression / written to the output (store, compress and
    // pass-through routes); for the inflate route the bytes written and the bytes read. A size
    // that passes 4 GiB is reported as 0 (getOutputSize has it whole).
    u32 getUncompressedSize() const { return m_uncompressedSize; }
    u32 getCompressedSize() const { return m_compressedSize; }
    // Bytes written to the output.
    u64 getOutputSize() const { return m_outputSize; }
    // After an inflate route from a stream source: the bytes read past the end of the deflate
    // stream (the stream source itself has moved past them).
    const DataBuffer& getUnusedInput() const { return m_unusedInput; }
    // True when the run failed on a password check (a traditional header's check byte, a WinZip
    // AES verifier).
    bool passwordRejected() const { return m_passwordRejected; }

private:
    class Source;
    class Decoder;
    class TempFiles;
    class EncryptedOutput;
    enum class TempMode { Copy, Inflate, Deflate };

    bool runSteps(u32* crcOut, LogBase& log, TempFiles& temps);
    // The source as configured (a stream, the file, the borrowed bytes or the copy).
    bool openSource(Source& src, LogBase& log);
    const char* openFailText() const;
    // Reads and checks the traditional encryption header at the front of the source.
    bool readTraditionalHeader(Source& src, Decoder& dec, LogBase& log);
    // The password-cipher decryption stage: the source becomes a temporary file of the decrypted
    // bytes (still deflated when the entry is).
    bool ownCipherDecryptStage(LogBase& log, TempFiles& temps);

    // The routes. counted is the caller's output behind a byte count.
    bool inflateRoute(Source& src, Decoder& dec, u32* crcOut, LogBase& log);
    // The store route, or with compress the compress route.
    bool plainRoute(Source& src, Decoder& dec, bool compress, CrcOutput& counted, u32* crcOut,
                    LogBase& log);
    bool passThroughRoute(Source& src, Decoder& dec, CrcOutput& counted, u32* crcOut, LogBase& log);
    bool ownCipherRoute(Source& src, Decoder& dec, CrcOutput& counted, u32* crcOut, LogBase& log,
                        TempFiles& temps);

    // Inflates the decoded source into target; the CRC-32 and size of what was written, and the
    // compressed bytes read.
    bool inflateInto(Source& src, Decoder& dec, Output* target, u32* crc, u64* size, u64* bytesIn,
                     LogBase& log);
    // Writes the decoded source (copied, inflated or deflated) into a new temporary file; the
    // CRC-32 and size of the uncompressed bytes that passed. A failed step deletes the file.
    bool writeTemp(Source& src, Decoder& dec, TempMode mode, const char* base, bool inTempDir,
                   PipelineHelp::Report report, TempFiles& temps, std::string& path, u32* crc,
                   u64* size, LogBase& log);
    // Runs the decoder's stage (when it has one), then the given stages, from the source into
    // out (null: the bytes are dropped); on failure logs why (what names the step).
    bool runDecoded(Source& src, Decoder& dec, DataProcessor* const* stages, u32 count, Output* out,
                    PipelineHelp::Report report, const char* what, LogBase& log);
    // The CRC-32 and size of the decoded data (inflated first when inflated is set), in a pass
    // that writes nothing, for the header of traditional encryption; the source is then rewound.
    bool plainCrcPass(Source& src, Decoder& dec, bool inflated, u32* crc, u32* size, LogBase& log);
    // After a failed chain with WinZip AES decryption: whether the authentication code holds (a
    // pass over the source that only checks it; true when the source cannot be read again).
    bool macVerifies(Source& src, Decoder& dec, LogBase& log);
    // Compares with the expectations; logs a mismatch.
    bool checkExpected(u32 crc, u64 size, LogBase& log);
    // Sizes of a writing route; false (logged) when one does not fit the format.
    bool setSizes(u64 uncompressed, u64 compressed, LogBase& log);
    void configure(PipelineHelp& help) const;
    // The temporary file replaces the source (the previous temporary source is deleted).
    void useTempAsSource(const std::string& path, TempFiles& temps);

    bool m_sourceIsFile = false;
    bool m_sourceEmpty = false;
    bool m_passwordDecrypt = false;
    u32 m_decryptEncryption = 0;
    u32 m_decryptKeyLength = 0;
    StringBuffer m_decryptPassword;
    bool m_inflate = false;
    bool m_deflate = false;
    bool m_sourceEncrypted = false;
    bool m_sourceIsTemp = false;
    StringBuffer m_sourcePath;
    Output* m_output = nullptr;
    DataSource* m_source = nullptr;
    DataBuffer m_sourceData;
    const u8* m_borrowed = nullptr;
    u32 m_borrowedSize = 0;
    bool m_sourceBorrowed = false;
    u32 m_tradCrc = 0;
    u32 m_tradTime = 0;
    bool m_tradCheckTime = false;
    bool m_hasExpectedCrc = false;
    u32 m_expectedCrc = 0;
    bool m_hasExpectedSize = false;
    u32 m_expectedSize = 0;
    int m_level = 6;
    u32 m_uncompressedSize = 0;
    u32 m_compressedSize = 0;
    u64 m_outputSize = 0;
    ProgressMonitor* m_monitor = nullptr;
    StringBuffer m_tempDir;
    DataBuffer m_unusedInput;
    bool m_passwordRejected = false;
    // A decryption stage turned the source into its decrypted form during this run.
    bool m_sourceWasDecrypted = false;
};

} // namespace varnock
