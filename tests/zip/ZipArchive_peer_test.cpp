// Archives against independent tools, both ways, as one table of (peer x feature): the peer
// writes (or changes) an archive and we read it; we write (or change) one and the peer tests,
// lists and extracts it. Peers: Info-ZIP zip/unzip, 7-Zip's 7zz, Python's zipfile and bsdtar.
// A cell a peer cannot take part in is listed as not applicable with the reason, never counted
// as passing; the whole table is printed at the end.
//
// Appending and deleting cross over: in "peer writes" the peer appends to, or deletes from, an
// archive that we wrote, and we read the result; in "we write" we change an archive the peer made.

#include "support/RandomBytes.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveSide.h"
#include "support/ZipTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock_test;

namespace {

enum class Peer { InfoZip, SevenZip, Python, Bsdtar };
// Append and Delete make one side build a base archive and the other change it. Memory alters our
// side, plus the reading done by Python; the other peers still work on files.
enum class Op { Plain, Append, Delete, Memory };

const char* peerName(Peer p)
{
    switch (p) {
    case Peer::InfoZip:
        return "zip/unzip";
    case Peer::SevenZip:
        return "7zz";
    case Peer::Python:
        return "python zipfile";
    case Peer::Bsdtar:
        return "bsdtar";
    }
    // The switch has no default, so a compiler can warn about a new peer without a name. This line
    // serves only values outside the enum.
    return "?";
}

// One row of the table. For Append the tree is the final content and already includes the changed
// file; for Delete it is the starting content and still includes the member to remove.
struct Feature {
    std::string name;
    ZipTree tree;
    ZipSettings settings;
    Op op = Op::Plain;
    // Append: the file added to the base archive. Delete: the member removed from it.
    std::string changed;
};

// The space in both passwords makes the quoting matter: unquoted, the shell would split them into
// two arguments.
const std::string kTradPassword = "trad-Pa55 word";
// 7zz refuses WinZip AES passwords outside ASCII.
const std::string kAesPassword = "aes-Pa55 word";

std::string textOf(int lines, const std::string& word)
{
    std::string s;
    // The number repeats every 37 lines, so longer texts compress well.
    for (int i = 0; i < lines; ++i)
        s += word + " line " + std::to_string(i % 37) + " of a sample text\n";
    return s;
}

std::string binaryBytes(size_t n)
{
    const std::vector<varnock::u8> bytes = randomBytes(n, 7);
    return std::string(bytes.begin(), bytes.end());
}

// Mixes long repetitive text, a file that turns from binary to text halfway, and a five-byte file,
// spread over three directory depths. Most features reuse this tree, so a change here reaches
// nearly the whole table.
ZipTree baseTree()
{
    ZipTree t;
    t.files["a.txt"] = textOf(400, "alpha");
    t.files["dir/b.bin"] = binaryBytes(3000) + textOf(50, "beta");
    t.files["dir/sub/c.txt"] = "short";
    return t;
}

std::vector<Feature> features()
{
    std::vector<Feature> all;
    // changed matters only to Append and Delete, where it must name a file present in the tree;
    // the cells erase it from a copy to get the other state.
    auto add = [&](const std::string& name, ZipTree tree, ZipSettings s, Op op = Op::Plain,
                   const std::string& changed = "") {
        Feature f;
        f.name = name;
        f.tree = std::move(tree);
        f.settings = s;
        f.op = op;
        f.changed = changed;
        all.push_back(std::move(f));
    };
    ZipSettings stored;
    stored.method = 0;
    add("stored", baseTree(), stored);
    // Level 0 is a separate row from "stored": here the method setting stays at its default and
    // only the level changes.
    for (int level = 0; level <= 9; ++level) {
        ZipSettings s;
        s.level = level;
        add("deflated level " + std::to_string(level), baseTree(), s);
    }
    ZipTree dirs = baseTree();
    // Neither directory holds a file, so each survives only if the archive has an entry for the
    // directory itself.
    dirs.emptyDirs = {"emptydir", "dir/sub/deeper"};
    add("directories", dirs, ZipSettings());
    ZipTree empty;
    empty.files = {{"empty.txt", ""}, {"dir/also-empty", ""}, {"one.txt", "1"}};
    add("empty files", empty, ZipSettings());
    ZipTree unicode;
    // The names are spelled as UTF-8 byte escapes, with two- and three-byte sequences in both a
    // file name and a directory name. The ASCII name beside them checks that the two kinds can be
    // mixed.
    unicode.files = {{"caf\xc3\xa9-\xe2\x82\xac.txt", "euro"},
                     {"\xe6\x97\xa5\xe6\x9c\xac/\xc3\xbc\xc3\x9f.txt", textOf(20, "umlaut")},
                     {"plain.txt", "ascii"}};
    add("unicode names", unicode, ZipSettings());
    ZipSettings commented;
    // One line: the peers change line ends when they take or show a comment.
    commented.comment = "An archive comment, with \"quotes\" and commas.";
    add("comments", baseTree(), commented);
    ZipSettings trad;
    trad.password = kTradPassword;
    trad.traditional = true;
    add("traditional encryption", baseTree(), trad);
    // A nonzero aesBits is also what notApplicable takes as the sign of an AES row.
    for (int bits : {128, 192, 256}) {
        ZipSettings aes;
        aes.password = kAesPassword;
        aes.aesBits = bits;
        add("WinZip AES " + std::to_string(bits), baseTree(), aes);
    }
    ZipTree appended = baseTree();
    appended.files["added/new.txt"] = textOf(30, "appended");
    add("appending", appended, ZipSettings(), Op::Append, "added/new.txt");
    ZipTree deleted = baseTree();
    deleted.files["victim.txt"] = "to be deleted";
    add("deleting an entry", deleted, ZipSettings(), Op::Delete, "victim.txt");
    add("archive in memory", baseTree(), ZipSettings(), Op::Memory);
    ZipTree many;
    // Files are spread 100 to a directory: i = 1234 becomes d12/f1234.txt.
    for (int i = 0; i < 10000; ++i)
        many.files["d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt"] =
            "file " + std::to_string(i) + "\n";
    add("10,000 small files", many, ZipSettings());
    return all;
}

// Why a cell does not apply, or null when it does. peerWrites: the peer makes (or changes) the
// archive and we read it; otherwise we make or change it and the peer reads it.
const char* notApplicable(Peer peer, const Feature& f, bool peerWrites)
{
    // The strings returned below are literals, so CellResult can keep the bare pointer until the
    // table is printed. Where several reasons fit, the first test that matches supplies the text.
    const bool aes = f.settings.aesBits != 0;
    switch (peer) {
    case Peer::InfoZip:
        if (aes) return peerWrites ? "zip writes no WinZip AES" : "unzip cannot decrypt WinZip AES";
        return nullptr;
    case Peer::SevenZip:
        if (peerWrites && !f.settings.comment.empty()) return "7zz sets no archive comment";
        return nullptr;
    case Peer::Python:
        if (aes) return "zipfile has no WinZip AES";
        // Only writing is ruled out here; reading a traditionally encrypted archive is still
        // tested.
        if (peerWrites && f.settings.traditional) return "zipfile cannot encrypt";
        if (peerWrites && f.op == Op::Delete) return "zipfile cannot delete a member";
        return nullptr;
    case Peer::Bsdtar:
        if (peerWrites && f.settings.aesBits == 192)
            return "bsdtar writes AES-128 and AES-256 only";
        if (!f.settings.comment.empty())
            return peerWrites ? "bsdtar sets no archive comment"
                              : "bsdtar shows no archive comment";
        // Append and Delete stay possible when we write, because the peer then only makes the base
        // archive.
        if (peerWrites && f.op == Op::Append) return "bsdtar cannot update a Zip archive";
        if (peerWrites && f.op == Op::Delete) return "bsdtar cannot delete from a Zip archive";
        return nullptr;
    }
    return nullptr;
}

// ---- The peers

std::string shellQuoted(const std::string& s)
{
    // Nothing is special to the shell inside single quotes, so only the quote itself needs care:
    // it's becomes 'it'\''s'. An empty string becomes '', which keeps its place as an argument.
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the command line; "" when it exits 0, else its output and status.
std::string run(const std::string& line)
{
    std::string out;
    // The parentheses make the redirection cover the whole line, so errors from every command in
    // an && chain are captured.
    const int status = runCommand("(" + line + ") 2>&1", &out);
    if (status == 0) return "";
    // The text is never empty, since it includes the command itself; callers can therefore treat
    // "" as success. The output is cut to 4000 characters to keep a failure readable.
    return "`" + line + "` exited " + std::to_string(status) + ":\n" + out.substr(0, 4000);
}

// Python's side: writes an archive from a staged tree, appends one file to an archive, or tests
// and extracts an archive (from memory when asked) and prints its comment in hex.
const char* kPythonScript = R"PY(
import io, os, sys, zipfile
op = sys.argv[1]
if op == "write" or op == "append":
    archive, stage, method, level, comment = sys.argv[2:7]
    names = sys.argv[7:]
    method = zipfile.ZIP_STORED if method == "0" else zipfile.ZIP_DEFLATED
    level = None if level == "-1" else int(level)
    with zipfile.ZipFile(archive, "w" if op == "write" else "a", method, compresslevel=level) as z:
        if names:
            for n in names:
                z.write(os.path.join(stage, n), n)
        else:
            for root, dirs, files in os.walk(stage):
                dirs.sort()
                rel = os.path.relpath(root, stage)
                if rel != ".":
                    z.write(root, rel)
                for f in sorted(files):
                    z.write(os.path.join(root, f), os.path.normpath(os.path.join(rel, f)))
        if comment:
            z.comment = bytes.fromhex(comment)
elif op == "read":
    archive, out, password, memory = sys.argv[2:6]
    source = io.BytesIO(open(archive, "rb").read()) if memory == "1" else archive
    with zipfile.ZipFile(source) as z:
        if password:
            z.setpassword(password.encode())
        bad = z.testzip()
        if bad is not None:
            sys.exit("bad member " + bad)
        z.extractall(out)
        print(z.comment.hex())
)PY";

// Turns a feature's settings into each peer's command line. Its methods return "" on success and
// otherwise a reason, which the cells pass on with a prefix.
class PeerSide {
public:
    // The script is written into dir, so dir has to outlive this object.
    explicit PeerSide(const TempDir& dir) : m_script(dir.file("peer.py"))
    {
        writeFileBytes(m_script, kPythonScript);
    }

    // The peer writes the staged tree into archive with the feature's settings.
    std::string write(Peer peer, const Feature& f, const std::string& stage,
                      const std::string& archive, const std::vector<std::string>& only = {})
    {
        const ZipSettings& s = f.settings;
        // Each name brings its own leading space, so the list can be glued straight onto a
        // command. An empty only means the whole staged tree; otherwise just those files are added
        // to an existing archive.
        std::string names;
        for (const std::string& n : only)
            names += " " + shellQuoted(n);
        switch (peer) {
        case Peer::InfoZip: {
            // Stored and level 0 both come out as -0 for this peer. A negative level adds no
            // option and leaves the choice to zip.
            std::string opts = "-q -X";
            if (s.method == 0)
                opts += " -0";
            else if (s.level >= 0)
                opts += " -" + std::to_string(s.level);
            if (!s.password.empty()) opts += " -P " + shellQuoted(s.password);
            // The cd makes member names relative to the stage. It also means a relative archive
            // path would resolve inside the stage, so callers must pass a path that does not
            // depend on the current directory.
            std::string why =
                run("cd " + shellQuoted(stage) + " && zip " + opts + (only.empty() ? " -r" : "") +
                    " " + shellQuoted(archive) + (only.empty() ? " ." : names));
            // zip takes the comment from standard input in a second run. Going through a file
            // keeps its quotes and commas away from the shell, and the file lies beside the
            // archive so that it is not packed.
            if (why.empty() && !s.comment.empty()) {
                writeFileBytes(archive + ".comment", s.comment);
                why = run("zip -q -z " + shellQuoted(archive) + " < " +
                          shellQuoted(archive + ".comment"));
            }
            return why;
        }
        case Peer::SevenZip: {
            std::string opts = "-tzip -bso0 -bsp0";
            if (s.method == 0)
                opts += " -mm=Copy";
            else
                opts += " -mm=Deflate -mx=" + std::to_string(s.level >= 0 ? s.level : 5);
            // Without traditional, a password always means AES, so aesBits must then be one of the
            // sizes 7zz knows.
            if (!s.password.empty()) {
                opts += " -p" + shellQuoted(s.password);
                opts += s.traditional ? " -mem=ZipCrypto" : " -mem=AES" + std::to_string(s.aesBits);
            }
            // The command a both creates and updates, so appending differs only in the names
            // listed.
            return run("cd " + shellQuoted(stage) + " && 7zz a " + opts + " " +
                       shellQuoted(archive) + (only.empty() ? " ." : names));
        }
        case Peer::Python: {
            // Hex spares the comment any quoting: "An" travels as 416e. The loop variable is
            // unsigned because a negative char would print as eight digits and be cut off by the
            // three-byte buffer.
            std::string hex;
            char b[3];
            for (unsigned char c : s.comment) {
                std::snprintf(b, sizeof b, "%02x", c);
                hex += b;
            }
            // The script reads its arguments by position, so an empty comment must still be
            // passed, as ''. A level of -1 tells it to use the library's default.
            return run("python3 " + shellQuoted(m_script) +
                       (only.empty() ? " write " : " append ") + shellQuoted(archive) + " " +
                       shellQuoted(stage) + " " + std::to_string(s.method) + " " +
                       std::to_string(s.method == 0 ? -1 : s.level) + " " + shellQuoted(hex) +
                       names);
        }
        case Peer::Bsdtar: {
            std::string opts = s.method == 0 ? "zip:compression=store" : "zip:compression=deflate";
            if (s.method != 0 && s.level >= 0)
                opts += ",zip:compression-level=" + std::to_string(s.level);
            std::string pass;
            if (!s.password.empty()) {
                opts += s.traditional ? ",zip:encryption=zipcrypt"
                                      : ",zip:encryption=aes" + std::to_string(s.aesBits);
                pass = " --passphrase " + shellQuoted(s.password);
            }
            // Listing the top-level names, dot files included, avoids the ./ prefix that archiving
            // "." would put on members. The shell splits this list at white space, so top-level
            // names in the trees must contain none. only plays no part, as notApplicable keeps
            // appending away from bsdtar.
            return run("cd " + shellQuoted(stage) + " && bsdtar -c --format zip --options " + opts +
                       pass + " -f " + shellQuoted(archive) + " $(ls -A)");
        }
        }
        return "unknown peer";
    }

    // The peer adds one staged file to the archive.
    std::string append(Peer peer, const Feature& f, const std::string& stage,
                       const std::string& archive, const std::string& name)
    {
        return write(peer, f, stage, archive, {name});
    }

    std::string remove(Peer peer, const std::string& archive, const std::string& name)
    {
        switch (peer) {
        case Peer::InfoZip:
            return run("zip -q -d " + shellQuoted(archive) + " " + shellQuoted(name));
        case Peer::SevenZip:
            return run("7zz d -tzip -bso0 -bsp0 " + shellQuoted(archive) + " " + shellQuoted(name));
        default:
            // notApplicable rules out the peers that land here; should one arrive anyway, the text
            // makes the cell fail.
            return "this peer cannot delete";
        }
    }

    // The peer tests the archive, lists it and extracts it into out; the tree extracted and the
    // archive comment the peer shows go into *got (the comment only where the peer shows one).
    std::string read(Peer peer, const Feature& f, const std::string& archive,
                     const std::string& out, ZipTree* got, std::string* comment)
    {
        const ZipSettings& s = f.settings;
        std::string why;
        std::string listing;
        switch (peer) {
        case Peer::InfoZip: {
            const std::string pass = s.password.empty() ? "" : " -P " + shellQuoted(s.password);
            // Test, list and extract run in that order, and the first failure skips the rest, so
            // the reason names the earliest step that went wrong.
            why = run("unzip -tq" + pass + " " + shellQuoted(archive));
            if (why.empty()) why = run("unzip -qq -l " + shellQuoted(archive) + " > /dev/null");
            if (why.empty())
                why =
                    run("unzip -q" + pass + " " + shellQuoted(archive) + " -d " + shellQuoted(out));
            if (why.empty() && !s.comment.empty()) {
                runCommand("unzip -zq " + shellQuoted(archive), &listing);
                *comment = listing;
            }
            break;
        }
        case Peer::SevenZip: {
            const std::string pass = " -p" + shellQuoted(s.password);
            why = run("7zz t -bso0 -bsp0" + pass + " " + shellQuoted(archive));
            // Listing is done without the password, because Zip encryption of this kind leaves
            // member names readable.
            if (why.empty()) why = run("7zz l -slt " + shellQuoted(archive) + " > /dev/null");
            if (why.empty())
                why = run("7zz x -bso0 -bsp0" + pass + " -o" + shellQuoted(out) + " " +
                          shellQuoted(archive));
            if (why.empty() && !s.comment.empty()) {
                runCommand("7zz l " + shellQuoted(archive), &listing);
                // The label is 10 characters long and the comment runs to the next blank line, or
                // to the end of the listing if there is none. With at = 20 and end = 60 the
                // comment is 30 characters.
                const size_t at = listing.find("Comment = ");
                if (at != std::string::npos) {
                    const size_t end = listing.find("\n\n", at);
                    *comment = listing.substr(at + 10, end == std::string::npos ? std::string::npos
                                                                                : end - at - 10);
                }
            }
            break;
        }
        case Peer::Python: {
            std::string hex;
            // Standard error shares the string with the hex output, so on failure hex holds
            // Python's error message instead.
            const int status =
                runCommand("python3 " + shellQuoted(m_script) + " read " + shellQuoted(archive) +
                               " " + shellQuoted(out) + " " + shellQuoted(s.password) + " " +
                               (f.op == Op::Memory ? "1" : "0") + " 2>&1",
                           &hex);
            if (status != 0) return "python zipfile failed: " + hex.substr(0, 4000);
            std::string bytes;
            // Reads two digits at a time and stops at the newline that print adds; 416e gives back
            // "An". An archive without a comment prints an empty line and yields an empty string.
            for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
                bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
            *comment = bytes;
            break;
        }
        case Peer::Bsdtar: {
            const std::string pass =
                s.password.empty() ? "" : " --passphrase " + shellQuoted(s.password);
            why = run("bsdtar -tf " + shellQuoted(archive) + " > /dev/null");
            // bsdtar changes into the -C directory and does not create it, hence the mkdir. The
            // comment is left untouched in this branch.
            if (why.empty())
                why = run("mkdir -p " + shellQuoted(out) + " && bsdtar -x" + pass + " -f " +
                          shellQuoted(archive) + " -C " + shellQuoted(out));
            break;
        }
        }
        // The extracted tree is read back only after every step succeeded, so *got stays unchanged
        // on failure.
        if (!why.empty()) return why;
        *got = readTreeFrom(out);
        return "";
    }

private:
    std::string m_script;
};

// ---- One cell

struct CellResult {
    std::string peer, feature, direction;
    // Set when the cell was skipped; failure is then empty too, so this must be looked at first.
    const char* notApplicable = nullptr;
    std::string failure;
};

class ZipArchivePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests need all five tools, even though each uses one peer. A failed assertion here
        // keeps the test body from running.
        for (const char* p : {"zip", "unzip", "7zz", "python3", "bsdtar"})
            ASSERT_TRUE(requirePeer(p));
    }

    static std::vector<CellResult>& table()
    {
        // Shared by all tests of the suite in one process, since gtest builds a new fixture object
        // for each test.
        static std::vector<CellResult> cells;
        return cells;
    }

    // gtest calls this once, after the last test of the suite. The table lists only what ran in
    // this process, so a filtered run prints a shorter one.
    static void TearDownTestSuite()
    {
        std::ostringstream out;
        out << "\n(peer x feature), both ways:\n";
        for (const CellResult& c : table()) {
            out << "  " << c.direction << " | " << c.peer << " | " << c.feature << " | ";
            if (c.notApplicable)
                out << "not applicable: " << c.notApplicable;
            else
                out << (c.failure.empty() ? "passes" : "FAILS");
            out << "\n";
        }
        std::printf("%s", out.str().c_str());
    }

    // Runs every feature for the peer in one direction.
    void runPeer(Peer peer, bool peerWrites)
    {
        // Failures are recorded with EXPECT and the row is stored either way, so one bad cell
        // neither stops the others nor drops out of the table.
        for (const Feature& f : features()) {
            CellResult cell;
            cell.peer = peerName(peer);
            cell.feature = f.name;
            cell.direction = peerWrites ? "peer writes, we read" : "we write, peer reads";
            cell.notApplicable = notApplicable(peer, f, peerWrites);
            if (!cell.notApplicable) {
                cell.failure = peerWrites ? peerWritesCell(peer, f) : weWriteCell(peer, f);
                EXPECT_EQ(cell.failure, "")
                    << cell.direction << ", " << cell.peer << ", " << f.name;
            }
            table().push_back(cell);
        }
    }

    std::string peerWritesCell(Peer peer, const Feature& f)
    {
        TempDir dir;
        PeerSide peerSide(dir);
        const std::string stage = dir.file("stage"), archive = dir.file("peer.zip");
        // For Append this is the tree before the change; for Delete it still contains the member,
        // which the peer has to find in order to remove it.
        ZipTree base = f.tree;
        if (f.op == Op::Append) base.files.erase(f.changed);
        writeTreeTo(f.op == Op::Append ? f.tree : base, stage);
        std::string why;
        if (f.op == Op::Append || f.op == Op::Delete) {
            // We make the base archive, the peer changes it.
            if (f.op == Op::Append) {
                // The base is staged in its own directory because ourWrite takes a whole
                // directory. The main stage already holds the new file, which would otherwise be
                // in the archive before the peer adds it.
                TempDir baseStage;
                writeTreeTo(base, baseStage.path());
                why = ourWrite(f.settings, baseStage.path(), archive);
            } else {
                why = ourWrite(f.settings, stage, archive);
            }
            if (!why.empty()) return "our base archive: " + why;
            why = f.op == Op::Append ? peerSide.append(peer, f, stage, archive, f.changed)
                                     : peerSide.remove(peer, archive, f.changed);
        } else {
            why = peerSide.write(peer, f, stage, archive);
        }
        if (!why.empty()) return "peer: " + why;

        // The tree is compared as a whole, so a change that damaged an untouched member also fails
        // the cell.
        ZipTree expected = f.tree;
        if (f.op == Op::Delete) expected.files.erase(f.changed);
        ZipReadOptions options;
        options.password = f.settings.password;
        options.fromMemory = f.op == Op::Memory;
        // Info-ZIP's zip records names in the locale's charset (UTF-8 here) without marking
        // them; the reader is told so, as a user of such archives does.
        if (peer == Peer::InfoZip && f.name == "unicode names") options.utf8Names = true;
        ZipTree got;
        std::string comment;
        // Our side is checked twice, reading the members and extracting to disk, and both results
        // are held against the same expected tree.
        why = ourRead(archive, options, &got, &comment);
        if (!why.empty()) return "we read: " + why;
        why = compareTrees(expected, got);
        if (!why.empty()) return "we read: " + why;
        const std::string out = dir.file("out");
        why = ourExtract(archive, options, out);
        if (!why.empty()) return "we extract: " + why;
        why = compareTrees(expected, readTreeFrom(out));
        if (!why.empty()) return "we extracted: " + why;
        // Our reader must return the exact comment, whereas weWriteCell only searches for it in
        // what the peer prints.
        if (!f.settings.comment.empty() && comment != f.settings.comment)
            return "we read the comment as \"" + comment + "\"";
        return "";
    }

    std::string weWriteCell(Peer peer, const Feature& f)
    {
        TempDir dir;
        PeerSide peerSide(dir);
        const std::string stage = dir.file("stage"), archive = dir.file("ours.zip");
        writeTreeTo(f.tree, stage);
        std::string why;
        if (f.op == Op::Append) {
            // The peer makes the base archive, we add to it.
            TempDir baseStage;
            ZipTree base = f.tree;
            base.files.erase(f.changed);
            writeTreeTo(base, baseStage.path());
            // No names are passed, so the peer writes a fresh archive of everything in baseStage,
            // using the same settings that our append gets afterwards.
            why = peerSide.write(peer, f, baseStage.path(), archive);
            if (!why.empty()) return "peer base archive: " + why;
            why = ourAppend(archive, f.changed, stage + "/" + f.changed, f.settings);
        } else if (f.op == Op::Delete) {
            why = peerSide.write(peer, f, stage, archive);
            if (!why.empty()) return "peer base archive: " + why;
            why = ourDelete(archive, f.changed, f.settings);
        } else if (f.op == Op::Memory) {
            // The peer can only open files, so the bytes are saved under the archive's name. why
            // is examined after the branches, as for the other operations.
            std::string bytes;
            why = ourWriteToMemory(f.settings, stage, &bytes);
            writeFileBytes(archive, bytes);
        } else {
            why = ourWrite(f.settings, stage, archive);
        }
        if (!why.empty()) return "we write: " + why;

        ZipTree expected = f.tree;
        if (f.op == Op::Delete) expected.files.erase(f.changed);
        ZipTree got;
        std::string comment;
        why = peerSide.read(peer, f, archive, dir.file("out"), &got, &comment);
        if (!why.empty()) return "peer: " + why;
        why = compareTrees(expected, got);
        if (!why.empty()) return "peer extracted: " + why;
        // A substring is enough because unzip and 7zz may print other text around the comment.
        // bsdtar is left out since its read never fills one in.
        if (!f.settings.comment.empty() && peer != Peer::Bsdtar &&
            comment.find(f.settings.comment) == std::string::npos)
            return "peer shows the comment as \"" + comment + "\"";
        return "";
    }
};

// There is one test per peer and direction, so a filter can select a single half. features() has
// 23 rows, which makes 184 cells over the eight tests; here the three AES rows do not apply and 20
// run.
TEST_F(ZipArchivePeer, InfoZipWritesWeRead)
{
    runPeer(Peer::InfoZip, true);
}
TEST_F(ZipArchivePeer, WeWriteInfoZipReads)
{
    runPeer(Peer::InfoZip, false);
}
TEST_F(ZipArchivePeer, SevenZipWritesWeRead)
{
    runPeer(Peer::SevenZip, true);
}
// The only combination in which notApplicable excludes nothing, so all 23 rows run.
TEST_F(ZipArchivePeer, WeWriteSevenZipReads)
{
    runPeer(Peer::SevenZip, false);
}
// Five rows drop out: three for AES, one for traditional encryption and one for deleting.
TEST_F(ZipArchivePeer, PythonWritesWeRead)
{
    runPeer(Peer::Python, true);
}
TEST_F(ZipArchivePeer, WeWritePythonReads)
{
    runPeer(Peer::Python, false);
}
// Four rows drop out: comments, AES-192, appending and deleting. In the other direction only the
// comment row does.
TEST_F(ZipArchivePeer, BsdtarWritesWeRead)
{
    runPeer(Peer::Bsdtar, true);
}
TEST_F(ZipArchivePeer, WeWriteBsdtarReads)
{
    runPeer(Peer::Bsdtar, false);
}

} // namespace
