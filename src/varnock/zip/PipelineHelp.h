#pragma once
// PipelineHelp: builds, runs and tears down the short chains through which the entry data
// pipeline (ZipPipeline) moves bytes: a source (an open file, a memory block or a DataSource),
// stream stages, and a sink (an Output behind a FileDataSink, or nothing).
//
// Each builder carries the encryption settings it was given (it is a ZipCryptParams) into its
// stages; the deflate stage applies traditional Zip encryption when they ask for it. Builders
// return true when the chain ran to its end and every byte reached the output. The places for
// results are left alone when the arguments are refused (an invalid handle, a null pointer) and
// set to 0 when the run fails. Nothing here logs: the pipeline turns the results into messages.
//
// Inflating runs the decoder directly over the source (no stage): memory in one call, sources and
// large files streamed through a fixed input block, output written as it is produced. Unlike a
// stage, this stops reading at the end of the deflate stream and hands back the input that
// followed it (a gzip trailer and the next member, for instance).
//
// Progress: the deflate and copy builders and decryptMemory report every source byte to the
// monitor, the inflate builders every output byte; the CRC-only builders and decryptSource report
// nothing. Every chain is run with the monitor, so an abort through it stops the chain.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/codecs/DecodeStatus.h>

namespace varnock {

class DataProcessor;
class DataSink;
class DataSource;
class Output;
class ProgressMonitor;
class PwdProtect;

class PipelineHelp : public ZipCryptParams {
public:
    // Files larger than this are inflated streaming; smaller ones are loaded and decoded whole.
    static constexpr u32 kStreamInflateThreshold = 4000000;
    // Input read per step when inflating a stream.
    static constexpr u32 kInflateInputSize = 256 * 1024;

    // How an inflate builder ended.
    struct InflateOutcome {
        DecodeStatus status = DecodeStatus::NeedInput;
        // Compressed bytes read (for a source: up to the end of what it handed out).
        u64 bytesIn = 0;
        // Decoded bytes delivered to the output.
        u64 bytesOut = 0;
        // The output refused bytes.
        bool writeFailed = false;
        // Input read from the source beyond the end of the deflate stream.
        DataBuffer unused;
    };

    PipelineHelp();
    ~PipelineHelp() override;

    // The monitor every chain reports to and is aborted through (not owned; null: none).
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    ProgressMonitor* getProgressMonitor() const { return m_monitor; }

    // ---- Deflate (a DeflateProcessor): CRC-32 of the input, bytes written, bytes read
    bool deflateFile(int handle, Output* out, u32* crc, u32* compressed, u32* uncompressed,
                     int level);
    bool deflateMemory(const u8* data, u32 len, Output* out, u32* crc, u32* compressed,
                       u32* uncompressed, int level);
    bool deflateSource(DataSource* src, Output* out, u32* crc, u32* compressed, u32* uncompressed,
                       int level);
    // The CRC-32 of the input only, the compressed bytes dropped.
    bool crcByDeflatingFile(int handle, u32* crc, int level);
    bool crcByDeflatingMemory(const u8* data, u32 len, u32* crc, int level);

    // ---- Traditional decryption (a ZipDecodeProcessor with the decryptor, not owned)
    bool decryptSource(DataSource* src, Output* out, PwdProtect* decryptor);
    bool decryptMemory(const u8* data, u32 len, Output* out, PwdProtect* decryptor);

    // ---- Copy (a CrcProcessor): CRC-32 and bytes copied
    bool copyFile(int handle, Output* out, u32* crc, u32* size);
    bool copyMemory(const u8* data, u32 len, Output* out, u32* crc);
    bool copySource(DataSource* src, Output* out, u32* crc, u32* size);

    // ---- Inflate (the decoder over the source)
    bool inflateFile(const char* utf8Path, Output* out);
    bool inflateSource(DataSource* src, Output* out);
    bool inflateMemory(const u8* data, u32 len, Output* out);
    // The same with the outcome (null: not wanted).
    bool inflateSource(DataSource* src, Output* out, InflateOutcome* outcome);
    bool inflateMemory(const u8* data, u32 len, Output* out, InflateOutcome* outcome);

    // What reports progress to the monitor in runStages.
    enum class Report { Nothing, SourceBytes, OutputBytes };

    // ---- Any chain of stages, in order, from src to out (null: the bytes are dropped). Each
    // stage gets these encryption settings; the first reads from src through an input block of
    // DataProcessor::kInputBlockSize bytes.
    bool runStages(DataSource* src, DataProcessor* const* stages, u32 count, Output* out,
                   Report report);

private:
    // Connects and runs the stages into sink; the run's result.
    bool runChain(DataSource* src, DataProcessor* const* stages, u32 count, DataSink* sink,
                  Report report);
    bool deflateInto(DataSource* src, Output* out, Report report, u32* crc, u32* compressed,
                     u32* uncompressed, int level);
    bool copyInto(DataSource* src, Output* out, Report report, u32* crc, u32* size);
    bool inflate(DataSource* src, const u8* data, u32 len, Output* out, InflateOutcome* outcome);

    ProgressMonitor* m_monitor = nullptr;
};

} // namespace varnock
