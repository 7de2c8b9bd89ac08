// Builds a Zip archive from data in memory and from this example's own source file, writes it
// encrypted with WinZip AES-256, opens it again, lists and checks its entries, extracts it into
// a fresh directory, and shows the log of an extraction that refuses a hostile entry name.
//
//   example_zip FILE

#include "WorkDir.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace varnock;

// Runs three scoped blocks in order: write, read back, refuse. Each block destroys its Zip objects
// at its closing brace, so the second works from the file on disk and not from the writer's
// memory. The flag ok carries failures forward to the exit code: 2 for a missing argument, 1 for a
// failed step, 0 otherwise.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const WorkDir workDir(argc, argv, 2, "example_zip");
    const std::string& work = workDir.path();
    if (work.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    const std::string archive = work + "/example.zip";
    bool ok = true;

    {
        std::unique_ptr<ZipDn> zip(ZipDn::CreateZipDn());
        XString path = XString::fromUtf8(archive.c_str());
        // The null test comes first, so NewZip is not called through a null pointer.
        ok = zip && zip->NewZip(path);
        if (!ok) return 1;
        zip->put_Encryption(4); // WinZip AES
        zip->put_EncryptKeyLength(256);
        XString password = XString::fromUtf8("correct horse battery staple");
        zip->SetPassword(password);

        XString name = XString::fromUtf8("notes/hello.txt"),
                greeting = XString::fromUtf8("Hello from a Zip archive.\n");
        // The caller owns the returned entry object. Declared after zip, it is destroyed before
        // it.
        std::unique_ptr<ZipEntryDn> added(zip->AppendAnsi(name, greeting));
        XString source = XString::fromUtf8(argv[1]);
        // Short-circuiting means the archive is written only when both appends succeeded. The
        // nullptr stands where a ZipCallback could be passed.
        ok = added && zip->AppendOneFileOrDir(source, false) && zip->WriteZipAndClose(nullptr);
        std::printf("wrote %s: %s\n", archive.c_str(), ok ? "ok" : "FAILED");
    }

    {
        std::unique_ptr<ZipDn> zip(ZipDn::CreateZipDn());
        XString path = XString::fromUtf8(archive.c_str()),
                password = XString::fromUtf8("correct horse battery staple");
        // This is a new object that knows nothing of the writer's settings, so it needs the same
        // password before entries are inflated.
        zip->SetPassword(password);
        ok = ok && zip->OpenZip(path);
        std::printf("opened: %d entries, password protected: %s\n", zip->get_NumEntries(),
                    zip->IsPasswordProtected(path) ? "yes" : "no");
        // NextEntry runs on the current entry before reset deletes it, so the step is valid. A
        // null result ends the loop.
        for (std::unique_ptr<ZipEntryDn> e(zip->FirstEntry()); e; e.reset(e->NextEntry())) {
            XString entryName;
            e->get_FileName(entryName);
            DataBuffer data;
            const bool inflated = e->Inflate(data);
            std::printf("  %-40s %8u bytes, %8u packed, %s\n", entryName.getUtf8(),
                        e->get_UncompressedLength(), e->get_CompressedLength(),
                        inflated && data.getSize() == e->get_UncompressedLength() ? "checked"
                                                                                  : "FAILED");
            ok = ok && inflated;
        }
        XString target = XString::fromUtf8((work + "/out").c_str());
        const int extracted = zip->Unzip(target, nullptr);
        std::printf("extracted %d entries into %s/out\n", extracted, work.c_str());
        // The count must match exactly: with 2 entries in the archive and 1 extracted, ok becomes
        // false.
        ok = ok && extracted == zip->get_NumEntries();
    }

    {
        // An archive whose entry name climbs out of the target: the entry is refused and the
        // archive object's log says why.
        std::unique_ptr<ZipDn> zip(ZipDn::CreateZipDn());
        XString path = XString::fromUtf8((work + "/hostile.zip").c_str()),
                name = XString::fromUtf8("../escaped.txt"),
                body = XString::fromUtf8("should never leave the target\n");
        zip->NewZip(path);
        std::unique_ptr<ZipEntryDn> added(zip->AppendAnsi(name, body));
        // Declared before reader, so the buffer outlives the object opened on its bytes.
        DataBuffer bytes;
        zip->WriteToMemory(bytes);
        std::unique_ptr<ZipDn> reader(ZipDn::CreateZipDn());
        reader->OpenFromMemory(bytes.getData2(), bytes.getSize());
        XString target = XString::fromUtf8((work + "/safe").c_str());
        const bool refused = !reader->Extract(target, nullptr);
        // Looks at the disk independently of what Extract returned. From the target work/safe, the
        // name ../escaped.txt resolves to work/escaped.txt, and access returns 0 when that file
        // exists.
        const bool outside = access((work + "/escaped.txt").c_str(), F_OK) == 0;
        XString log;
        reader->GetLogText(log, false);
        std::printf("hostile entry refused: %s, written outside: %s; the log says:\n%s",
                    refused ? "yes" : "NO", outside ? "YES" : "no", log.getUtf8());
        // Both conditions are needed: a reported failure does not by itself prove that nothing was
        // written outside the target.
        ok = ok && refused && !outside;
    }

    return ok ? 0 : 1;
}
