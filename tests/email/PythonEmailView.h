#pragma once
// What Python's email package reads from a message file, as tests/data/email/read_email.py
// prints it: the defects, the decoded subject and the leaf parts in walk() order.
#include <support/HexText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace email_test {

struct PythonPart {
    std::string type;     // lower-case media type
    std::string charset;  // "-" for none
    std::string filename; // empty for none
    std::string payload;  // text bodies as UTF-8, everything else as decoded bytes
};

struct PythonView {
    std::vector<std::string> defects; // the DEFECT lines as printed
    std::string subject;
    std::vector<PythonPart> parts;

    // The first part of the type that has no file name; null when there is none.
    const PythonPart* first(const std::string& type) const
    {
        for (const PythonPart& p : parts)
            if (p.type == type && p.filename.empty()) return &p;
        return nullptr;
    }
    // The first part with the file name; null when there is none.
    const PythonPart* named(const std::string& filename) const
    {
        for (const PythonPart& p : parts)
            if (p.filename == filename) return &p;
        return nullptr;
    }
};

// Runs read_email.py on the file at path (a failed run fails the test) and reads its lines.
inline PythonView readWithPython(const std::string& path)
{
    using varnock_test::bytesFromHex;
    std::string out;
    EXPECT_EQ(varnock_test::runCommand(
                  "python3 " + varnock_test::dataPath("email/read_email.py") + " " + path, &out),
              0);
    PythonView view;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "DEFECT") {
            view.defects.push_back(line);
        } else if (kind == "H") {
            std::string name, value;
            f >> name >> value;
            if (name == "subject") view.subject = bytesFromHex(value);
        } else if (kind == "P") {
            std::string index, fn, payload;
            PythonPart p;
            f >> index >> p.type >> p.charset >> fn >> payload;
            p.filename = fn == "-" ? "" : bytesFromHex(fn);
            p.payload = bytesFromHex(payload);
            view.parts.push_back(p);
        }
    }
    return view;
}

} // namespace email_test
