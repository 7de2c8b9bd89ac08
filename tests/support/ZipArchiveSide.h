#pragma once
// Our side of the archive peer tests: writing a staged tree as an archive, reading an archive's
// members back as a tree, appending to and deleting from an archive on disk, and the same in
// memory, all through the Zip facades (ZipDn, ZipEntryDn). Each returns "" on success, else what
// failed with the archive object's log.

#include "support/ZipTree.h"

#include <string>

namespace varnock_test {

struct ZipSettings {
    // 0 stored, 8 deflated; level -1 is the writer's default.
    int method = 8;
    int level = -1;
    // With a password: traditional encryption, or WinZip AES of aesBits (128, 192, 256).
    std::string password;
    bool traditional = false;
    int aesBits = 0;
    std::string comment;
};

struct ZipReadOptions {
    std::string password;
    // Open a copy of the archive's bytes held in memory instead of the file.
    bool fromMemory = false;
    // The archive's unmarked names are UTF-8 (OemCodePage 65001).
    bool utf8Names = false;
};

// Writes the tree staged under stage as an archive at path: the entries a recursive scan of the
// stage adds.
std::string ourWrite(const ZipSettings& settings, const std::string& stage,
                     const std::string& path);
std::string ourWriteToMemory(const ZipSettings& settings, const std::string& stage,
                             std::string* bytes);
// Reads every member of the archive: files with their content, directories; and the comment.
std::string ourRead(const std::string& path, const ZipReadOptions& options, ZipTree* tree,
                    std::string* comment);
// Extracts every member of the archive beneath outDir (made if missing).
std::string ourExtract(const std::string& path, const ZipReadOptions& options,
                       const std::string& outDir);
// Adds the file at filePath as the member name to the archive, keeping every member it has.
std::string ourAppend(const std::string& archive, const std::string& name,
                      const std::string& filePath, const ZipSettings& settings);
// Removes the member from the archive, keeping the others.
std::string ourDelete(const std::string& archive, const std::string& name,
                      const ZipSettings& settings);

} // namespace varnock_test
