// XML parsing, serializing and tree memory beside pugixml (load_buffer with parse_default, which
// copies the text as our parser does) and libxml2 (xmlReadMemory into a tree, default options),
// on three documents made or read at run time, interleaved and repeated (support/MedianRatios.h):
//   osm      an OpenStreetMap-like extract of about 125 MB: nodes with id, lat, lon and the
//            other attributes OSM writes, some with <tag k v/> children, and ways with <nd ref/>
//            references and tags, one element per line
//   system   about 116 MB of the system's own XML files (/usr/share/**/*.xml, in name order,
//            repeated): each file's prolog (declaration, DOCTYPE, comments and instructions
//            before the root) removed and the root elements wrapped under one root; files that
//            do not parse on their own without their DTD (undefined entities, other encodings)
//            are left out, so every library builds the whole tree
//   mime     the shared-mime-info database, /usr/share/mime/packages/freedesktop.org.xml (2.4 MB)
//
// Memory is the heap held while the tree exists (glibc's mallinfo2, in-heap and mapped blocks),
// above what was held before the parse: the caller's text exists before and is not counted,
// the copy a library keeps of it is. The summary prints our time and tree beside each peer's.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/TreeNode.h>

#include "support/MedianRatios.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr size_t kOsmSize = 125u * 1000 * 1000;
constexpr size_t kSystemSize = 116u * 1000 * 1000;
const char* const kMimeDatabase = "/usr/share/mime/packages/freedesktop.org.xml";

enum Doc { kOsm, kSystem, kMime };
const char* const kDocNames[] = {"osm", "system", "mime"};

// A small deterministic generator, so that every run parses the same document.
struct Lcg {
    unsigned long long state = 0x2545F4914F6CDD1DULL;
    unsigned next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(state >> 33);
    }
    unsigned below(unsigned n) { return next() % n; }
};

std::string makeOsm(size_t size)
{
    static const char* const keys[] = {"highway", "name",    "amenity", "building", "addr:street",
                                       "source",  "natural", "surface", "oneway",   "created_by"};
    static const char* const values[] = {
        "residential", "bus_stop", "Main Street",          "yes", "bench", "tree", "asphalt", "no",
        "Bing",        "JOSM 1.5", "Caf\xC3\xA9 &amp; Bar"};
    static const char* const users[] = {"mapper", "Jos\xC3\xA9", "osm_user_42", "b&amp;b"};
    Lcg rng;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<osm version=\"0.6\" generator=\"bench\">\n"
                      " <bounds minlat=\"51.2\" minlon=\"-0.5\" maxlat=\"51.7\" maxlon=\"0.3\"/>\n";
    char line[512];
    unsigned long long id = 100000000;
    auto attributes = [&](const char* element) {
        std::snprintf(
            line, sizeof line,
            " <%s id=\"%llu\" version=\"%u\" timestamp=\"20%02u-%02u-%02uT%02u:%02u:%02uZ\" "
            "changeset=\"%u\" uid=\"%u\" user=\"%s\"",
            element, id++, 1 + rng.below(9), 8 + rng.below(15), 1 + rng.below(12),
            1 + rng.below(28), rng.below(24), rng.below(60), rng.below(60),
            1000000 + rng.below(90000000), 1 + rng.below(3000000), users[rng.below(4)]);
        out += line;
    };
    auto tags = [&](unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "  <tag k=\"%s\" v=\"%s\"/>\n", keys[rng.below(10)],
                          values[rng.below(11)]);
            out += line;
        }
    };
    while (out.size() < size) {
        // A run of nodes, then a way over some of them.
        const unsigned long long firstNode = id;
        const unsigned nodes = 5 + rng.below(20);
        for (unsigned i = 0; i < nodes; ++i) {
            attributes("node");
            std::snprintf(line, sizeof line, " lat=\"51.%07u\" lon=\"-0.%07u\"",
                          rng.below(10000000), rng.below(10000000));
            out += line;
            const unsigned n = rng.below(5) == 0 ? 1 + rng.below(4) : 0;
            if (n == 0) {
                out += "/>\n";
            } else {
                out += ">\n";
                tags(n);
                out += " </node>\n";
            }
        }
        attributes("way");
        out += ">\n";
        for (unsigned i = 0; i < nodes; ++i) {
            std::snprintf(line, sizeof line, "  <nd ref=\"%llu\"/>\n", firstNode + i);
            out += line;
        }
        tags(1 + rng.below(4));
        out += " </way>\n";
    }
    out += "</osm>\n";
    return out;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The text from the root element on: a byte-order mark and everything before the first start
// tag (declaration, DOCTYPE with its internal subset, comments, instructions) removed; empty
// when there is no root.
std::string withoutProlog(const std::string& text)
{
    size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while ((p = text.find('<', p)) != std::string::npos) {
        size_t close;
        if (text.compare(p, 4, "<!--") == 0) {
            close = text.find("-->", p);
            if (close == std::string::npos) return {};
            p = close + 3;
        } else if (text.compare(p, 2, "<?") == 0) {
            close = text.find("?>", p);
            if (close == std::string::npos) return {};
            p = close + 2;
        } else if (text.compare(p, 2, "<!") == 0) {
            const size_t bracket = text.find('[', p);
            close = text.find('>', p);
            if (bracket != std::string::npos && bracket < close) close = text.find("]>", bracket);
            if (close == std::string::npos) return {};
            p = text.find('>', close) + 1;
        } else {
            return text.substr(p);
        }
    }
    return {};
}

bool parsesAlone(const std::string& body)
{
    xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "file.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return false;
    xmlFreeDoc(doc);
    pugi::xml_document pdoc;
    return pdoc.load_buffer(body.data(), body.size()).status == pugi::status_ok;
}

std::string makeSystem(size_t size)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share", ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".xml" && it->is_regular_file(ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> bodies;
    for (const auto& f : files) {
        std::string body = withoutProlog(readFile(f));
        if (!body.empty() && parsesAlone(body)) bodies.push_back(body + '\n');
    }
    std::string out = "<files>\n";
    for (size_t i = 0; out.size() < size && !bodies.empty(); ++i)
        out += bodies[i % bodies.size()];
    out += "</files>\n";
    return out;
}

// Each document is made on first use, so that a filtered run makes only the ones it needs.
const std::string& document(int which)
{
    if (which == kOsm) {
        static const std::string osm = makeOsm(kOsmSize);
        return osm;
    }
    if (which == kSystem) {
        static const std::string system = makeSystem(kSystemSize);
        return system;
    }
    static const std::string mime = readFile(kMimeDatabase);
    return mime;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t countElements(const TreeNode* node)
{
    size_t n = 0;
    const TreeNode* top = node;
    for (;;) {
        ++n;
        if (node->getNumChildren() != 0) {
            node = node->getChild(0);
            continue;
        }
        while (node != top && node->getNextSibling() == nullptr)
            node = node->getParent();
        if (node == top) return n;
        node = node->getNextSibling();
    }
}

size_t countElements(xmlNodePtr node)
{
    size_t n = 0;
    for (; node != nullptr; node = node->next)
        if (node->type == XML_ELEMENT_NODE) n += 1 + countElements(node->children);
    return n;
}

size_t countElements(const pugi::xml_node& root)
{
    size_t n = 0;
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element) n += 1 + countElements(node);
    return n;
}

// Builds a tree with build(text), which returns it as an owner, once per iteration, and reports
// the heap it holds (count(tree) gives the elements).
template <class Build, class Count>
void measureMemory(benchmark::State& state, Build build, Count count)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    size_t elements = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto tree = build(text);
        bytes = heapInUse() - before;
        elements = count(tree);
    }
    state.counters["tree_bytes"] = static_cast<double>(bytes);
    state.counters["bytes_per_element"] =
        static_cast<double>(bytes) / static_cast<double>(elements);
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["input_bytes"] = static_cast<double>(text.size());
}

// ---- Our tree

std::unique_ptr<TreeNode> ourParse(const StringBuffer& in)
{
    return TreeNode::parseString(in, nullptr, true);
}

StringBuffer ourInput(const std::string& text)
{
    return StringBuffer(text.data(), static_cast<unsigned>(text.size()));
}

void BM_Parse_Varnock(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    const StringBuffer in = ourInput(text);
    for (auto _ : state) {
        std::unique_ptr<TreeNode> root = ourParse(in);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Serialize_Varnock(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    std::unique_ptr<TreeNode> root = ourParse(ourInput(text));
    size_t written = 0;
    for (auto _ : state) {
        StringBuffer out;
        root->serialize(out, 0);
        written = out.getSize();
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void BM_Memory_Varnock(benchmark::State& state)
{
    // The caller's text exists before the measurement starts.
    const StringBuffer in = ourInput(document(static_cast<int>(state.range(0))));
    measureMemory(
        state, [&](const std::string&) { return ourParse(in); },
        [](const std::unique_ptr<TreeNode>& root) { return countElements(root.get()); });
}

// ---- libxml2

void BM_Parse_Libxml2(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr doc =
            xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Serialize_Libxml2(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    xmlDocPtr doc =
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0);
    size_t written = 0;
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        written = static_cast<size_t>(size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void BM_Memory_Libxml2(benchmark::State& state)
{
    struct Free {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    measureMemory(
        state,
        [](const std::string& text) {
            return std::unique_ptr<xmlDoc, Free>(
                xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, 0));
        },
        [](const std::unique_ptr<xmlDoc, Free>& doc) {
            return countElements(xmlDocGetRootElement(doc.get()));
        });
}

// ---- pugixml

void BM_Parse_Pugixml(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), pugi::parse_default));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override
    {
        out.append(static_cast<const char*>(data), size);
    }
};

void BM_Serialize_Pugixml(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size(), pugi::parse_default);
    size_t written = 0;
    for (auto _ : state) {
        StringWriter writer;
        doc.save(writer, "", pugi::format_raw);
        written = writer.out.size();
        benchmark::DoNotOptimize(writer.out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void BM_Memory_Pugixml(benchmark::State& state)
{
    measureMemory(
        state,
        [](const std::string& text) {
            auto doc = std::make_unique<pugi::xml_document>();
            doc->load_buffer(text.data(), text.size(), pugi::parse_default);
            return doc;
        },
        [](const std::unique_ptr<pugi::xml_document>& doc) { return countElements(*doc); });
}

void documents(benchmark::internal::Benchmark* b)
{
    b->ArgName("doc")
        ->Arg(kOsm)
        ->Arg(kSystem)
        ->Arg(kMime)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void summary(const varnock_bench::Medians& m)
{
    std::printf("\n%-7s %10s | %-27s | %-27s | %s\n", "doc", "MB", "parse ms: ours pugi libxml2",
                "ratio time pugi/ours, lx/ours", "tree MB: ours pugi libxml2 (ours/pugi)");
    for (int d = kOsm; d <= kMime; ++d) {
        const std::string arg = "/doc:" + std::to_string(d);
        auto sec = [&](const char* lib) { return m.seconds(std::string("BM_Parse_") + lib + arg); };
        auto tree = [&](const char* lib) {
            return m.counter(std::string("BM_Memory_") + lib + arg, "tree_bytes") / 1e6;
        };
        const double ours = sec("Varnock"), pugi = sec("Pugixml"), lx = sec("Libxml2");
        std::printf("%-7s %10.1f | %8.1f %8.1f %8.1f | %12s %12s | %8.1f %8.1f %8.1f (%s)\n",
                    kDocNames[d], static_cast<double>(document(d).size()) / 1e6, ours * 1e3,
                    pugi * 1e3, lx * 1e3, varnock_bench::ratioText(pugi, ours).c_str(),
                    varnock_bench::ratioText(lx, ours).c_str(), tree("Varnock"), tree("Pugixml"),
                    tree("Libxml2"),
                    varnock_bench::ratioText(tree("Varnock"), tree("Pugixml")).c_str());
    }
}

} // namespace

BENCHMARK(BM_Parse_Varnock)->Apply(documents);
BENCHMARK(BM_Parse_Libxml2)->Apply(documents);
BENCHMARK(BM_Parse_Pugixml)->Apply(documents);
BENCHMARK(BM_Serialize_Varnock)->Apply(documents);
BENCHMARK(BM_Serialize_Libxml2)->Apply(documents);
BENCHMARK(BM_Serialize_Pugixml)->Apply(documents);
BENCHMARK(BM_Memory_Varnock)->Apply(documents)->Iterations(1);
BENCHMARK(BM_Memory_Libxml2)->Apply(documents)->Iterations(1);
BENCHMARK(BM_Memory_Pugixml)->Apply(documents)->Iterations(1);

int main(int argc, char** argv)
{
    return varnock_bench::runWithSummary(argc, argv, summary);
}
