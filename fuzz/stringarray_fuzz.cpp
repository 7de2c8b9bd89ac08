// The string array under arbitrary sequences of edits: whatever is added, normalised in place,
// removed or re-read from its serialized form, Contains must answer exactly whether an element
// carries the text, and the serialized form must give back as many elements as it was made from.
//
// Input: a sequence of records, each an operation byte, an argument byte and a text of up to
// (argument & 15) bytes.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ClsStringArray.h>

#include <cstdlib>
#include <set>
#include <string>

using namespace varnock;

namespace {

void check(bool condition)
{
    if (!condition) abort();
}

void checkCounts(const ClsStringArray& a, const std::set<std::string>& used)
{
    for (int i = 0; i < a.get_Count(); ++i)
        check(a.Contains(a.getStringPtr(i)));
    for (const std::string& t : used)
        check(a.Contains(t.c_str()) == (a.Find(t.c_str(), 0) >= 0));
}

void checkSerializedForm(const ClsStringArray& a)
{
    StringBuffer text;
    a.Serialize(text);
    ClsStringArray b;
    b.AppendSerialized(text.getString());
    bool onlyOneEmpty = a.get_Count() == 1 && a.getStringBuffer(0)->getSize() == 0;
    check(b.get_Count() == (onlyOneEmpty ? 0 : a.get_Count()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsStringArray a;
    std::set<std::string> used;
    size_t at = 0;
    while (at + 2 <= size) {
        int op = data[at] % 12;
        int arg = data[at + 1];
        at += 2;
        size_t n = static_cast<size_t>(arg & 15);
        if (n > size - at) n = size - at;
        std::string text(reinterpret_cast<const char*>(data + at), n);
        at += n;
        text = text.c_str(); // the array's texts end at their first NUL
        int index = (arg >> 4) - 2;
        StringBuffer out;
        switch (op) {
        case 0:
            a.Append(text.c_str());
            break;
        case 1:
            a.Prepend(text.c_str());
            break;
        case 2:
            a.InsertAt(index, text.c_str());
            break;
        case 3:
            a.GetString(index, out);
            break;
        case 4:
            a.RemoveAt(index);
            break;
        case 5:
            a.Remove(text.c_str());
            break;
        case 6:
            a.put_Unique(arg & 1);
            break;
        case 7:
            a.put_Trim(arg & 1);
            break;
        case 8:
            a.put_Crlf(arg & 1);
            break;
        case 9:
            a.Sort(arg & 1);
            break;
        case 10:
            a.AppendSerialized(text.c_str());
            break;
        case 11:
            a.Pop(out);
            break;
        }
        used.insert(text);
        checkCounts(a, used);
    }
    checkSerializedForm(a);
    return 0;
}
