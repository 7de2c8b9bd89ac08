// Zips a directory tree with a progress bar and a Cancel button, through the Zip object's events
// (ZipCallback). The program makes a tree of a few megabytes first, then zips it twice: once to
// the end, drawing a bar from the percent events, and once cancelled half-way, which leaves no
// archive behind. examples/checks/zipprogress.sh tests the first archive with unzip.
//
//   example_zipprogress [IGNORED [OUTDIR]]    (OUTDIR: where tree/ and tree.zip stay)

#include "WorkDir.h"

#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipCallback.h>
#include <varnock/zip/ZipDn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

// Forty files of words in three folders: something that compresses, and takes long enough to
// show progress.
void makeTree(const std::string& root)
{
    static const char* const words[] = {"archive", "entry",  "deflate", "window", "member",
                                        "central", "record", "offset",  "stream", "block"};
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
        const std::string dir = root + "/part" + std::to_string(i % 3);
        std::filesystem::create_directories(dir);
        std::ofstream file(dir + "/file" + std::to_string(i) + ".txt", std::ios::binary);
        for (int n = 0; n < 40000; ++n)
            file << words[random() % 10] << (n % 12 == 11 ? '\n' : ' ');
    }
}

// What a user interface does with the events: draw the bar, and stop when the user presses
// Cancel (here: when the percentage reaches cancelAt).
class ProgressBar : public ZipCallback {
public:
    explicit ProgressBar(int cancelAt) : m_cancelAt(cancelAt) {}

    void WriteZipPercentDone(s32 percent, bool* abort) override
    {
        std::printf("\r[%-50s] %3d%%", std::string(percent / 2, '#').c_str(), percent);
        std::fflush(stdout);
        if (percent >= m_cancelAt) {
            std::printf("  Cancel pressed");
            *abort = true;
        }
    }
    // Called between the percent events, at least every few hundred milliseconds of work: a
    // user interface pumps its messages here, so the window stays alive and Cancel can be seen.
    void AbortCheck(bool*) override { ++m_heartbeats; }
    void WriteZipEnd() override { std::printf("\n"); }

    int heartbeats() const { return m_heartbeats; }

private:
    int m_cancelAt;
    int m_heartbeats = 0;
};

bool zipTree(const std::string& tree, const std::string& archive, ProgressBar& bar)
{
    std::unique_ptr<ZipDn> zip(ZipDn::CreateZipDn());
    XString path = XString::fromUtf8(archive.c_str()), dir = XString::fromUtf8(tree.c_str()),
            pattern = XString::fromUtf8("*");
    int count = 0;
    zip->NewZip(path);
    zip->put_AppendFromDir(dir); // patterns and stored names are relative to this directory
    const bool ok = zip->AppendFiles(pattern, true, &bar, count) && zip->WriteZipAndClose(&bar);
    std::printf("%s: %d files, %s\n", archive.c_str(), count, ok ? "written" : "not written");
    if (!ok) {
        XString log;
        zip->GetLogText(log, false);
        std::printf("the log says:\n%s", log.getUtf8());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const WorkDir workDir(argc, argv, 2, "example_zipprogress");
    const std::string& work = workDir.path();
    if (work.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    makeTree(work + "/tree");

    ProgressBar toTheEnd(101);
    bool ok = zipTree(work + "/tree", work + "/tree.zip", toTheEnd);

    ProgressBar cancelled(50);
    const bool stopped = !zipTree(work + "/tree", work + "/cancelled.zip", cancelled);
    const bool leftNothing = !std::filesystem::exists(work + "/cancelled.zip");
    std::printf("cancelled: %s, archive left behind: %s (%d heartbeats while it ran)\n",
                stopped ? "yes" : "NO", leftNothing ? "no" : "YES", cancelled.heartbeats());
    ok = ok && stopped && leftNothing;

    return ok ? 0 : 1;
}
