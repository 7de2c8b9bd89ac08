/*
 * Runs outside archive tools through the shell and turns their exit codes and output into a report
 * or a map of contents. checkWithPeers() goes from the tool that applies to all archives to those
 * that apply to fewer, returning early as the archive's flags rule out the rest. Both public
 * functions use the same Python script, written to a temporary directory on demand.
 */
#include "support/ZipPeerCheck.h"

#include "support/HexText.h"
#include "support/TestEnv.h"

#include <sstream>

namespace varnock_test {

namespace {

// With two arguments the script only tests the archive and exits 1 on a bad member. Any third
// argument also prints a line per file: name and content in hex, with "-" for an empty one, so
// that each line has exactly two words.
const char* kPythonCheck = R"PY(
import sys, zipfile
path, pw = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path) as z:
    if pw:
        z.setpassword(pw.encode())
    bad = z.testzip()
    if bad is not None:
        print('testzip: bad member', bad)
        sys.exit(1)
    for i in z.infolist():
        if len(sys.argv) < 4 or i.is_dir():
            continue
        print(i.filename.encode('utf-8').hex() or '-', z.read(i).hex() or '-')
)PY";

// Makes one shell word of any text. A single quote can't be escaped inside single quotes, so it
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string pythonScript()
{
    // Static, so the directory outlives the call and the returned path stays usable for later
    // commands.
    static TempDir dir;
    const std::string path = dir.file("check.py");
    writeFileBytes(path, kPythonCheck);
    return path;
}

// Runs a checker; appends what failed to report.
void run(const std::string& what, const std::string& command, std::string& report)
{
    std::string out;
    if (runCommand(command + " 2>&1", &out) != 0) report += what + " failed:\n" + out + "\n";
}

} // namespace

std::string checkWithPeers(const PeerArchive& a)
{
    std::string report;
    for (const char* peer : {"zipinfo", "unzip", "7zz", "python3"})
        if (findPeer(peer).empty()) report += std::string("peer missing: ") + peer + "\n";
    // A missing tool ends the check with a report naming all that are absent, even one this
    // archive wouldn't need, so it can't pass as a success.
    if (!report.empty()) return report;
    const std::string path = quoted(a.path);
    run("zipinfo -v", "zipinfo -v " + path, report);
    if (a.ownCipher) return report;
    // 7zz gets a -p switch even without a password, so that it doesn't stop to ask for one.
    const std::string pw7 = a.password.empty() ? "-p-" : "-p" + quoted(a.password);
    run("7zz t", "7zz t " + pw7 + " " + path, report);
    if (a.aes) return report;
    const std::string pwUnzip = a.password.empty() ? "" : "-P " + quoted(a.password) + " ";
    run("unzip -t", "unzip -t " + pwUnzip + path, report);
    run("python zipfile.testzip",
        "python3 " + pythonScript() + " " + path + " " + quoted(a.password), report);
    return report;
}

std::map<std::string, std::string> peerContents(const PeerArchive& a)
{
    std::map<std::string, std::string> contents;
    if (a.aes) {
        TempDir out;
        if (runCommand("7zz x -y -p" + quoted(a.password) + " -o" + quoted(out.path()) + " " +
                       quoted(a.path) + " >/dev/null 2>&1") != 0)
            return contents;
        std::string list;
        // Cutting the leading "./" turns "./a/b.txt" into "a/b.txt", the form of the member names.
        runCommand("cd " + quoted(out.path()) + " && find . -type f | sed 's|^\\./||' | sort",
                   &list);
        std::istringstream lines(list);
        std::string name;
        while (std::getline(lines, name))
            contents[name] = readFileBytes(out.file(name));
        return contents;
    }
    std::string list;
    if (runCommand("python3 " + pythonScript() + " " + quoted(a.path) + " " + quoted(a.password) +
                       " list",
                   &list) != 0)
        return contents;
    std::istringstream lines(list);
    std::string name, data;
    // Reads word pairs: "612e747874 -" gives "a.txt" with empty content. Without the "-" the next
    // line's name would be taken as the data.
    while (lines >> name >> data)
        contents[name == "-" ? "" : bytesFromHex(name)] = data == "-" ? "" : bytesFromHex(data);
    return contents;
}

} // namespace varnock_test
