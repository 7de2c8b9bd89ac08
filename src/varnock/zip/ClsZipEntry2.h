#pragma once
// ClsZipEntry2: one member of an archive as the archive object (ClsZip2) holds it, whatever its
// origin:
//   mapped (0)  a member of an opened archive; its data is a ZipWalkEntry and its bytes stay in
//               the archive until they are written again or decoded;
//   file (1)    a file on disk that is to be added; its data is a ZipFileSource;
//   data (2)    bytes in memory; its data is an AltData;
//   empty (3)   new or cleared, without data.
// The entry carries its name (UTF-8, '/' separators), comment, the method and level to write
// with, and three flags: excluded (from the current write or unzip), written (its local record is
// in the current output, so a central record is due) and directory.
//
// The object belongs to the ZipSystem registry of its archive and is deleted only with it;
// removing it from an archive or closing the archive clears it, so a stale handle finds an empty
// entry rather than freed memory. Every operation first checks the object's guard byte and stops
// the process when it is wrong.
//
// Decoding (inflate, copy, conversion to a data entry) refuses what the library cannot decode
// with a log text naming the method, runs shrunk and imploded members through their own decoders
// up to the member's size, and checks the CRC-32 and the size of what comes out. The writers
// refuse sizes, offsets and lengths that the format's 32- and 16-bit fields cannot hold, and fail
// an entry whose data run fails or comes out short, so no record claims data that was not
// written.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/platform/BeneathDirectory.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/AltData.h>
#include <varnock/zip/ZipEntryCache.h>
#include <varnock/zip/ZipFileSource.h>
#include <varnock/zip/ZipWalkEntry.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock {

class BeneathDirectory;
class ClsBase;
class ClsZip2;
class LogBase;
class MemoryData;
class MemoryDataPool;
class Output;
class ProgressMonitor;
class SimpleArchive;
class XString;
class ZipSourceArchive;

class ClsZipEntry2 : public VarnockObject {
public:
    enum EntryType : u8 { kMapped = 0, kFile = 1, kData = 2, kEmpty = 3 };

    // Guard byte of a live object.
    static constexpr u8 kCheckByte = 0xCF;
    // Compressed members larger than this are streamed out of the archive when they are decoded,
    // never held whole.
    static constexpr u32 kStreamThreshold = 4000000;

    // An empty entry: method 8, level 6, the next entryId of the process (from 1, never reused).
    ClsZipEntry2();
    // Frees what clear frees; the guard byte becomes 0.
    ~ClsZipEntry2() override;
    ClsZipEntry2(const ClsZipEntry2&) = delete;
    ClsZipEntry2& operator=(const ClsZipEntry2&) = delete;

    // ---- Making entries (the archive object registers each one with its ZipSystem)
    // A file entry: the name with '\' turned into '/', the file's full path.
    static std::unique_ptr<ClsZipEntry2> newFileEntry(ClsZip2* owner, const char* utf8Name,
                                                      const char* utf8Path);
    // A data entry holding a copy of data[0..size); flag written set. Null when the copy cannot
    // be had.
    static std::unique_ptr<ClsZipEntry2> newDataEntry(ClsZip2* owner, const char* utf8Name,
                                                      const u8* data, u32 size);
    // A data entry whose bytes are the inflated form of raw deflate data. Null when the data do
    // not inflate ("Failed to inflate data" logged) or cannot be held: an entry without the bytes
    // it was given would be written as an empty member.
    static std::unique_ptr<ClsZipEntry2> newCompressedDataEntry(ClsZip2* owner,
                                                                const char* utf8Name,
                                                                const u8* deflatedData, u32 size,
                                                                LogBase& log);
    // A mapped entry over a member read from an archive (taken over): directory flag and comment
    // from its central record, method from its local header.
    static std::unique_ptr<ClsZipEntry2> newMappedEntry(ClsZip2* owner,
                                                        std::unique_ptr<ZipWalkEntry> walkEntry);
    // A mapped entry over a member of another archive than the owner's (one appended to it): it
    // reads its bytes from source, which its sibling entries share, and no password of the owner
    // applies to it.
    static std::unique_ptr<ClsZipEntry2>
    newForeignMappedEntry(ClsZip2* owner, std::unique_ptr<ZipWalkEntry> walkEntry,
                          std::shared_ptr<const ZipSourceArchive> source);

    // Archive entry lists that hold the entry.
    void addRef();
    void release();
    u32 getRefCount() const { return m_refCount; }

    // ---- Properties
    u32 getEntryId() const { return m_entryId; }
    u8 getEntryType() const;
    bool isCleared() const { return getEntryType() == kEmpty; }
    ClsZip2* getOwner() const;
    // The directory flag.
    bool isDirectory() const;
    // The entry's name (a mapped entry without one of its own: the member's) with '\' separators.
    void getFileName(StringBuffer& out) const;
    // The name with the format's '/' separators.
    void getFileNameUtf8(StringBuffer& out) const;
    // Gives the entry a name of its own (UTF-8; '\' turned into '/').
    bool setFileName(const char* utf8Name);
    // The comment (UTF-8; empty when none).
    void getComment(StringBuffer& out) const;
    bool setComment(const char* utf8Text);
    // 0 stored or 8 deflated for new entries; a mapped entry starts with its member's method.
    // Setting keeps 0 and 8 and turns anything else into 8.
    u8 getCompressionMethod() const;
    void setCompressionMethod(int method);
    // 0 to 9; setting keeps 0 and 6 to 9 and turns 1 to 5 and anything outside 0 to 9 into 6.
    u8 getCompressionLevel() const;
    void setCompressionLevel(int level);
    // Mapped: the member's size; file: the file's present size (0 when it cannot be read); data:
    // the bytes held; empty: 0.
    u32 getUncompressedLength() const;
    // Mapped: the member's stored size; data: the size of its last write (or of the deflate data
    // it was made from); file and empty: 0.
    u32 getCompressedLength() const;
    // The entry's time as UTC: a mapped member's local-header time (local time), a file's
    // last-write time, a data entry's DOS time; the current time when there is none.
    void getFileTime(FILETIME* utc) const;
    // A file entry's time set by setFileDateTime, else getFileTime (both as calendar fields; the
    // set time as given, getFileTime in UTC).
    void getFileDateTime(SYSTEMTIME* out) const;
    // Mapped: the time, taken as local time, becomes the member's DOS time in both its records;
    // file: kept as the entry's time; data and empty: no effect.
    void setFileDateTime(const SYSTEMTIME& localTime);
    // True when the file of the entry's name (relative to the current directory) cannot be
    // opened or is older than the entry; false when its time is the same or later.
    bool isNewerThanFile() const;

    // Flags.
    bool isExcluded() const;
    void setExcluded(bool on);
    bool isWritten() const;
    void setWritten(bool on);
    bool isDirectoryFlag() const { return isDirectory(); }
    void setDirectory(bool on);

    // The owner archive's log, rendered (line ends CRLF when crlf), or saved as XML; nothing
    // without an owner.
    void getLogText(StringBuffer& out, bool crlf) const;
    void getLogXml(StringBuffer& out, bool crlf) const;
    void getLogHtml(StringBuffer& out, bool crlf) const;
    bool saveXmlLog(const char* utf8Path) const;

    // ---- Changing the data
    // Decodes the entry's present content to memory and makes it a data entry holding it (a
    // mapped entry without a name of its own takes the member's); false and nothing changed when
    // the content cannot be had.
    bool convertToDataEntry();
    // Public AppendData / ReplaceData (contexts "AppendData", "ReplaceData" in the owner's log):
    // a mapped or file entry is first converted to a data entry; then the bytes are appended to,
    // or replace, its content.
    bool appendData(const DataBuffer& bytes);
    bool replaceData(const DataBuffer& bytes);
    // Forgets the owner and frees the name, comment, cached record and data; the entry becomes
    // empty and stays alive for the handles that name it.
    void clear();

    // ---- Data operations
    // out receives the entry's uncompressed content (out cleared first); reasons go to log (may
    // be null).
    bool inflateToBuffer(DataBuffer& out, LogBase* log);
    // Public Inflate (context "Inflate"): inflateToBuffer with the owner's log.
    bool inflate(DataBuffer& out);
    // Public InflateToString: the content as 8-bit text, with addCR a CR put before every LF
    // that lacks one, without it every CR removed (out replaced).
    bool inflateToString(bool addCR, StringBuffer& out);
    // Public InflateToString2: the content's bytes appended to out unchanged.
    bool inflateToString2(StringBuffer& out);
    // Public InflateToString3: the content read in the named charset (unknown: empty result).
    bool inflateToUnicode(const char* charsetName, XString& out);
    // The content compressed (and encrypted) as it is, or would be, stored (out cleared first).
    bool copyCompressed(DataBuffer& out, LogBase& log);
    // Public Copy, CopyToBase64 (one line, no breaks), CopyToHex (upper-case pairs).
    bool copy(DataBuffer& out);
    bool copyToBase64(StringBuffer& out);
    bool copyToHex(StringBuffer& out);
    // The compression of copyCompressed for a file (a directory sets *isDirectoryOut and writes
    // nothing) or for bytes in memory, with the owner's output encryption.
    bool compressFileToOutput(const char* utf8Path, Output* output, LogBase& log,
                              u32* compressedSizeOut, u32* crcOut, bool* isDirectoryOut);
    bool compressDataToOutput(const u8* data, u32 size, Output* output, LogBase& log,
                              u32* compressedSizeOut, u32* crcOut);

    // ---- Writers (the archive writer's two passes)
    // The entry's local record and data at the output's position; runningOffset (the archive's
    // bytes so far) grows by what was written. An empty entry writes nothing and succeeds.
    // compressedSizeOut and crcOut describe the data written.
    bool writeLocalEntry(Output* output, u32& runningOffset, ProgressMonitor* progress,
                         LogBase& log, u32& compressedSizeOut, u32& crcOut, MemoryDataPool* pool,
                         int oemCodePage);
    // The entry's central directory record, from what its local write recorded.
    bool writeCentralRecord(Output* output, u32& runningOffset, LogBase& log, MemoryDataPool* pool,
                            int oemCodePage);
    // The entry as a record of the self-extractor's record archive.
    bool writeToSimpleArchive(SimpleArchive* archive, LogBase& log);
    // The owner's output encryption: Encryption, EncryptKeyLength, the password, PasswordProtect.
    void getCryptParams(ZipCryptParams& out) const;

    // ---- Extraction (ClsZipEntry2_extract.cpp)
    // Every road writes beneath a target directory opened by the caller: the entry's name is
    // refused when it is absolute, has a drive prefix, a ".." component or a NUL byte, and
    // nothing is made or written through a symbolic link (BeneathDirectory). A file is written
    // under a temporary name beside its own and takes its name only when its content came out
    // whole and checked (CRC-32 and size); a failed entry leaves what the name held before.
    //
    // The full extraction of the archive's unzip operations: by kind (file entries copy their
    // file, data entries write their bytes, mapped entries unzipMapped); an empty entry fails.
    // discardPaths keeps only the name's last part; progress may be null; tempDir (null or empty:
    // the system's) is where temporary files go; pool gives access to the archive file.
    bool unzip(BeneathDirectory& target, bool discardPaths, LogBase& log, ProgressMonitor* progress,
               const char* tempDir, MemoryDataPool* pool);
    // A mapped entry, decoded, with its time and its permissions (Unix mode bits of a member
    // made on Unix, without set-id and sticky bits, read-only when its DOS attribute says so;
    // the umask applies).
    bool unzipMapped(BeneathDirectory& target, bool discardPaths, LogBase& log,
                     ProgressMonitor* progress, const char* tempDir, MemoryDataPool* pool);
    // A decoded and checked file of stageUnzip, pending under its temporary name.
    struct Staged {
        BeneathFile file;
        // The name's components beneath the target.
        std::vector<std::string> parts;
        // The directories the staging made on the way (their lengths in components).
        std::vector<size_t> madeDirectories;
    };
    // unzipMapped in two steps, so that the decoding may run on another thread than the one that
    // decides when a file takes its name: stageUnzip does all of it but the last step, leaving
    // the file pending in staged unless the entry is a directory; commitStaged then puts a
    // pending file under its name (a failure discards it, with the texts unzipMapped gives).
    // Neither changes the entry, so separate entries may stage at once on separate threads, each
    // with its own log, progress and pool.
    bool stageUnzip(BeneathDirectory& target, bool discardPaths, LogBase& log,
                    ProgressMonitor* progress, const char* tempDir, MemoryDataPool* pool,
                    Staged& staged);
    static bool commitStaged(Staged& staged, LogBase& log);
    // Public Extract (log context contextName) and ExtractInto (context "ExtractInto") in the
    // owner's log: the directory path is created and the entry written beneath it, without
    // restoring its time or permissions. An empty entry succeeds without doing anything.
    bool extract(const char* utf8Dir, const char* contextName);
    bool extractInto(const char* utf8Dir);
    // The per-kind extraction of extract and extractInto.
    bool extractFile(BeneathDirectory& target, bool discardPaths, LogBase& log);
    bool extractData(BeneathDirectory& target, bool discardPaths, LogBase& log);
    bool extractMapped(BeneathDirectory& target, bool discardPaths, LogBase& log);
    // The name the entry is written under beneath a target, as components (its last one only
    // with discardPaths); false, with the reason logged, when the name is refused.
    bool getTargetComponents(bool discardPaths, std::vector<std::string>& out, LogBase& log) const;
    // True when no file or directory stands under the entry's name beneath the target, or when
    // the one there was last written before the entry's time.
    bool isNewerThanTarget(BeneathDirectory& target, bool discardPaths) const;

    // ---- Where a mapped entry's bytes are
    // Its own source archive when it has one, else the owner's opened archive (see
    // ClsZip2::getArchiveData); null with the reason logged when there is none.
    MemoryData* getArchiveData(MemoryDataPool* pool, LogBase& log) const;
    // The password that decodes the member: none for an entry of another archive, else the
    // owner's source password (empty without an owner).
    const StringBuffer& getSourcePassword() const;

    // ---- The data objects (null when the entry is not of that kind)
    ZipWalkEntry* getWalkEntry() const;
    ZipFileSource* getFileSource() const;
    AltData* getAltData() const;
    ZipEntryCache* getCentralInfo() const;

private:
    enum Flag : u8 { kExcluded = 0x01, kWritten = 0x02, kDirectory = 0x04 };

    // Renders the owner's log with one of its renderers.
    void renderOwnerLog(StringBuffer& out, bool crlf, void (ClsBase::*render)(StringBuffer&)) const;
    // Stops the process when the guard byte is wrong.
    void check() const;
    void setFlag(u8 flag, bool on);
    // The name a record carries: the entry's name, its last part with DiscardPaths, PathPrefix in
    // front.
    void buildRecordName(StringBuffer& out) const;

    // The owner's output encryption for content of that size; false when there is nothing to
    // write for it.
    bool setWriteEncryption(ZipCryptParams& params, u32 size) const;
    // inflateToBuffer in the context "Inflate" of the owner's log, failureText added on failure.
    bool inflateInContext(DataBuffer& out, const char* failureText);
    // copyCompressed in the named context of the owner's log.
    bool copyInContext(DataBuffer& out, const char* contextName);
    // Decoding of a mapped member's stored bytes to its content.
    bool inflateMapped(DataBuffer& out, LogBase& log);

    // ---- Extraction helpers (ClsZipEntry2_extract.cpp)
    // The extraction of a file, data or mapped entry. fullTexts picks the log texts of the
    // archive's unzip road; fullRestore gives a mapped entry's file its time and permissions.
    bool writeFileEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                        ProgressMonitor* progress, bool fullTexts);
    bool writeDataEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                        ProgressMonitor* progress, bool fullTexts);
    bool writeMappedEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                          ProgressMonitor* progress, const char* tempDir, MemoryDataPool* pool,
                          bool fullRestore);
    // writeMappedEntry up to the pending file, given its time (see stageUnzip).
    bool stageMappedEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                          ProgressMonitor* progress, const char* tempDir, MemoryDataPool* pool,
                          bool fullRestore, Staged& staged);
    bool extractInContext(const char* utf8Dir, const char* contextName, bool discardPaths);

    // The writers by kind.
    bool writeMappedLocal(Output* output, u32& runningOffset, ProgressMonitor* progress,
                          LogBase& log, u32& compressedSizeOut, u32& crcOut, MemoryDataPool* pool,
                          int oemCodePage);
    bool writeFileLocal(Output* output, u32& runningOffset, ProgressMonitor* progress, LogBase& log,
                        u32& compressedSizeOut, u32& crcOut, int oemCodePage);
    bool writeDataLocal(Output* output, u32& runningOffset, ProgressMonitor* progress, LogBase& log,
                        u32& compressedSizeOut, u32& crcOut, int oemCodePage);
    // A mapped member's decoded content: in memory, or in the file at path.
    struct MappedContent {
        DataBuffer data;
        const char* path = nullptr;
    };
    bool encodeMapped(MemoryData& archive, u16 dataMethod, bool traditional,
                      const MappedContent* content, Output* output, ProgressMonitor* progress,
                      LogBase& log, u32* crc, u32* layerSize);
    bool decodeThenEncodeMapped(MemoryData& archive, u16 dataMethod, bool traditional,
                                Output* output, ProgressMonitor* progress, LogBase& log, u32* crc,
                                u32* layerSize);
    bool writeMappedCentral(Output* output, u32& runningOffset, LogBase& log, int oemCodePage);
    bool writeFileCentral(Output* output, u32& runningOffset, LogBase& log, int oemCodePage);
    bool writeDataCentral(Output* output, u32& runningOffset, LogBase& log, int oemCodePage);

    u8 m_checkByte = kCheckByte;
    u32 m_refCount = 0;
    u8 m_entryType = kEmpty;
    u8 m_compressionMethod = 8;
    u8 m_compressionLevel = 6;
    u8 m_flags = 0;
    std::unique_ptr<StringBuffer> m_comment;
    std::unique_ptr<StringBuffer> m_name;
    u32 m_entryId;
    ClsZip2* m_owner = nullptr;
    std::unique_ptr<ZipEntryCache> m_centralInfo;
    std::unique_ptr<ZipWalkEntry> m_walkEntry;
    std::unique_ptr<ZipFileSource> m_fileSource;
    std::unique_ptr<AltData> m_altData;
    // Set only for mapped entries of another archive than the owner's.
    std::shared_ptr<const ZipSourceArchive> m_sourceArchive;
};

} // namespace varnock
