// Parsing the response of a header fetch of many messages into summaries, and of a whole-message
// fetch of a large message. Both join the lines once and read them once: the time per message
// (per byte) must not rise with the number of messages (the size), and the complexity fit should
// report O(N). A per-message join of all lines, or a search for markers inside the literals,
// would show as O(N^2) here.

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/ImapResultSet.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char kStructure[] =
    "((\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 12 1 NIL NIL NIL NIL)"
    "(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 1234 NIL"
    " (\"attachment\" (\"filename\" \"a.pdf\")) NIL NIL) \"mixed\" (\"boundary\" \"b1\") NIL NIL "
    "NIL)";

void addLine(varnock::ImapResultSet& rs, const std::string& line)
{
    rs.getArray().emplace_back(line.data(), static_cast<unsigned>(line.size()));
}

void BM_ParseMultipleSummaries(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string header = "From: a@example.com\r\nSubject: a summary\r\n\r\n";
    varnock::ImapResultSet rs;
    rs.setTag("aaab");
    rs.setCommand("FETCH");
    for (int i = 1; i <= n; ++i) {
        addLine(rs, "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) +
                        " FLAGS (\\Seen) RFC822.SIZE 2345 BODYSTRUCTURE " + kStructure +
                        " BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n");
        addLine(rs, "From: a@example.com\r\n");
        addLine(rs, "Subject: a summary\r\n");
        addLine(rs, "\r\n");
        addLine(rs, ")\r\n");
    }
    addLine(rs, "aaab OK Fetch completed.\r\n");
    for (auto _ : state) {
        varnock::ExtPtrArray out;
        rs.parseMultipleSummaries(true, out);
        benchmark::DoNotOptimize(out.getSize());
        out.deleteAllObjects();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

void BM_GetFetchedMessage(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const std::string line = "A line of a message body, of the usual length for mail text.\r\n";
    varnock::ImapResultSet rs;
    rs.setTag("aaab");
    rs.setCommand("FETCH");
    addLine(rs,
            "* 1 FETCH (FLAGS (\\Seen) BODY[] {" + std::to_string(line.size() * lines) + "}\r\n");
    for (int i = 0; i < lines; ++i)
        addLine(rs, line);
    addLine(rs, " UID 5)\r\n");
    addLine(rs, "aaab OK Fetch completed.\r\n");
    for (auto _ : state) {
        varnock::StringBuffer mime;
        bool s, d, f, a, r;
        rs.getFetchedMessage(mime, s, d, f, a, r, nullptr);
        benchmark::DoNotOptimize(mime.getSize());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * lines * int64_t(line.size()));
    state.SetComplexityN(lines);
}

} // namespace

BENCHMARK(BM_ParseMultipleSummaries)->RangeMultiplier(10)->Range(100, 10000)->Complexity();
BENCHMARK(BM_GetFetchedMessage)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

BENCHMARK_MAIN();
