// XML parsing, serializing and tree memory beside libxml2 (xmlReadMemory into a tree, default
// options) and pugixml (load_buffer, which copies the text as our parser does), on the same
// generated documents of about 10 MB and 100 MB in the same run: a pretty-printed catalogue of
// records with attributes, text with entity references, CDATA sections and non-ASCII text.
//
// Memory is what the heap grows by while the tree exists (glibc's mallinfo2, mapped blocks
// included), divided by the number of elements, so that every library is charged for its text
// nodes, attribute nodes and copies of the input alike.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/TreeNode.h>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace varnock;

namespace {

// A catalogue of records, pretty-printed, of at least the given size.
std::string makeDocument(size_t size)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog version=\"3\">\n";
    char record[1024];
    for (unsigned i = 0; out.size() < size; ++i) {
        std::snprintf(record, sizeof record,
                      "  <item id=\"%u\" sku=\"SKU-%06u\" available=\"%s\">\n"
                      "    <name>Caf\xC3\xA9 table no. %u &amp; chairs</name>\n"
                      "    <price currency=\"EUR\">%u.%02u</price>\n"
                      "    <tags><tag>wood</tag><tag>oak</tag><tag>set-%u</tag></tags>\n"
                      "    <description>Solid oak, %u cm wide; seats &lt;= %u people. "
                      "Delivered in 3\xE2\x80\x93"
                      "5 days.</description>\n"
                      "    <notes><![CDATA[Check <stock> before %u]]></notes>\n"
                      "  </item>\n",
                      i, i, i % 3 ? "true" : "false", i, 50 + i % 900, i % 100, i % 7, 60 + i % 140,
                      2 + i % 8, i);
        out += record;
    }
    out += "</catalog>\n";
    return out;
}

const std::string& document(int megabytes)
{
    static const std::string ten = makeDocument(10u << 20);
    static const std::string hundred = makeDocument(100u << 20);
    return megabytes == 10 ? ten : hundred;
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
// the heap growth it left per element (count(tree) gives the elements).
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
    state.counters["bytes_per_element"] =
        static_cast<double>(bytes) / static_cast<double>(elements);
    state.counters["tree_MB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["elements"] = static_cast<double>(elements);
}

// ---- Our tree

std::unique_ptr<TreeNode> ourParse(const std::string& text)
{
    StringBuffer in(text.data(), static_cast<unsigned>(text.size()));
    return TreeNode::parseString(in, nullptr, true);
}

void BM_Parse_Varnock(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    StringBuffer in(text.data(), static_cast<unsigned>(text.size()));
    for (auto _ : state) {
        std::unique_ptr<TreeNode> root = TreeNode::parseString(in, nullptr, true);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Serialize_Varnock(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    std::unique_ptr<TreeNode> root = ourParse(text);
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
    // The caller's text is not part of the tree: it exists before the measurement starts.
    const std::string& text = document(static_cast<int>(state.range(0)));
    const StringBuffer in(text.data(), static_cast<unsigned>(text.size()));
    measureMemory(
        state, [&](const std::string&) { return TreeNode::parseString(in, nullptr, true); },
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
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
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
    doc.load_buffer(text.data(), text.size());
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
            doc->load_buffer(text.data(), text.size());
            return doc;
        },
        [](const std::unique_ptr<pugi::xml_document>& doc) { return countElements(*doc); });
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Parse_Varnock)->Apply(sizes);
BENCHMARK(BM_Parse_Libxml2)->Apply(sizes);
BENCHMARK(BM_Parse_Pugixml)->Apply(sizes);
BENCHMARK(BM_Serialize_Varnock)->Apply(sizes);
BENCHMARK(BM_Serialize_Libxml2)->Apply(sizes);
BENCHMARK(BM_Serialize_Pugixml)->Apply(sizes);
BENCHMARK(BM_Memory_Varnock)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_Memory_Libxml2)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_Memory_Pugixml)->Apply(sizes)->Iterations(1);

BENCHMARK_MAIN();
