// Parsing and rendering MIME messages beside Python's email package (policy.default, every leaf
// payload decoded, as our parser stores decoded bodies) and GMime (when it is installed; every
// leaf decoded into memory too), on the same three generated messages in the same run: about
// 1 MB of mixed text, HTML and attachments; about 20 MB of large base64 attachments; and a
// message of 10,000 parts nested 50 levels deep. Memory is what the heap holds once our tree
// exists, and the peak while it is built, each divided by the message size.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/text/ContentCoding.h>

#include <benchmark/benchmark.h>
#ifdef VARNOCK_BENCH_GMIME
#include <gmime/gmime.h>
#endif

#include <malloc.h>

#include "support/HeapMeter.h"
#include "support/MedianRatios.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

// The length goes through a u32 cast, so the input must stay below 4 GB; the largest attachment
// here is 3.7 MB.
std::string base64Lines(const std::string& bytes)
{
    StringBuffer out;
    ContentCoding().encodeBase64(bytes.data(), static_cast<u32>(bytes.size()), out);
    return out.getString();
}

// Repeatable pseudo-random bytes: the same seed gives the same string. The + 1 keeps the start
// nonzero for seed 0, where x goes from 1 to 1103527590 and the first byte is 65. The top eight
// bits are taken because the low bits of a generator modulo a power of two repeat after short
// cycles.
std::string randomBytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// Repeats one ISO-8859-1 line until at least n bytes are there, so the result ends on a whole line
// and may run past n. The non-ASCII letters and the space before each line end are cases that
// quoted-printable has to escape. The literal is split after \xDF because the following e would
// otherwise be read as another hex digit.
std::string textParagraphs(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "Gr\xFC\xDF"
             "e aus K\xF6ln, the quick brown fox jumps over the lazy dog. \r\n";
    return s;
}

// Returns the top header fields without the blank line that ends a header: the caller must append
// its own Content-Type field and then the empty line.
std::string header(const char* subject)
{
    return std::string("From: Sender <sender@example.com>\r\nTo: a@example.com, b@example.com\r\n"
                       "Subject: ") +
           subject + "\r\nMIME-Version: 1.0\r\n";
}

std::string attachment(const std::string& bytes, int i)
{
    return "Content-Type: application/octet-stream; name=\"file" + std::to_string(i) +
           ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"file" +
           std::to_string(i) + ".bin\"\r\n\r\n" + base64Lines(bytes);
}

// Builds multipart/mixed holding a multipart/alternative (quoted-printable text and 8-bit HTML)
// followed by the attachments. Base64 grows data by a third, so 8 attachments of 100,000 bytes
// come to about 1.07 MB and 4 of 3,700,000 to about 19.7 MB, before line breaks and the text
// parts.
std::string mixedMessage(size_t attachmentBytes, int attachments)
{
    std::string m = header("Mixed message") +
                    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\npreamble\r\n"
                    "--outer\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
                    "--alt\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    StringBuffer qp;
    const std::string text = textParagraphs(50000);
    ContentCoding().encodeQuotedPrintable(text.data(), static_cast<u32>(text.size()), qp);
    m += qp.getString();
    m += "\r\n--alt\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: "
         "8bit\r\n\r\n<html><body>";
    // The limit applies to the whole message so far, headers and encoded text included, so the
    // HTML part fills only what is left up to 120,000 bytes.
    while (m.size() < 120000)
        m += "<p>caf\xC3\xA9 &amp; cr\xC3\xA8me</p>\r\n";
    m += "</body></html>\r\n--alt--\r\n";
    // The index doubles as the seed, so the attachments differ from each other but stay the same
    // from run to run.
    for (int i = 0; i < attachments; ++i)
        m += "--outer\r\n" + attachment(randomBytes(attachmentBytes, unsigned(i)), i) + "\r\n";
    m += "--outer--\r\n";
    return m;
}

// Each of the 50 levels is a multipart with 199 text leaves and one last part, which the next
// level's Content-Type field turns into the nested multipart. That makes 9,950 leaves, 50
// containers and the innermost core part: 10,001 in all.
std::string deepMessage()
{
    std::string m = header("Deep message");
    std::string close;
    for (int level = 0; level < 50; ++level) {
        const std::string b = "level" + std::to_string(level);
        m += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n";
        for (int i = 0; i < 199; ++i)
            m += "--" + b + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nleaf " +
                 std::to_string(i) + " of level " + std::to_string(level) + "\r\n";
        // Opens the part whose header comes from the next turn of the loop, or from the core text
        // after the last one.
        m += "--" + b + "\r\n";
        // Put in front of the earlier ones, so that the innermost boundary is closed first: after
        // two levels, close holds the end of level1 and then the end of level0.
        close = "\r\n--" + b + "--\r\n" + close;
    }
    m += "Content-Type: text/plain\r\n\r\ncore" + close;
    return m;
}

// The first call builds all three messages, whichever is asked for, and later calls return
// references to the same strings. Benchmarks call this before their timed loop so that the
// generation is not measured. Any value other than 0 or 1 selects the deep message.
const std::string& message(int which)
{
    static const std::string small = mixedMessage(100000, 8);
    static const std::string large = mixedMessage(3700000, 4);
    static const std::string deep = deepMessage();
    return which == 0 ? small : which == 1 ? large : deep;
}

// Indexed by the same benchmark argument as message(), so the two orders must agree.
const char* const kNames[] = {"1MB", "20MB", "deep10k"};

// The tree is created and destroyed inside the loop, so the time covers its release as well as the
// parse.
void BM_Parse_Varnock(benchmark::State& state)
{
    const std::string& text = message(int(state.range(0)));
    for (auto _ : state) {
        MimeMessage2 m;
        m.loadMimeBytes(text.data(), static_cast<u32>(text.size()), nullptr);
        benchmark::DoNotOptimize(m.getNumParts());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(kNames[state.range(0)]);
}

// Parses once, outside the timing; each iteration then renders the same tree into a fresh buffer.
void BM_Render_Varnock(benchmark::State& state)
{
    const std::string& text = message(int(state.range(0)));
    MimeMessage2 m;
    m.loadMimeBytes(text.data(), static_cast<u32>(text.size()), nullptr);
    for (auto _ : state) {
        DataBuffer out;
        m.getMimeBytes(out);
        benchmark::DoNotOptimize(out.getSize());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(kNames[state.range(0)]);
}

// glibc reports blocks from its arenas (uordblks) and blocks mapped directly from the system
// (hblkhd) separately. Large bodies usually land in the second group, so both are needed.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_Memory_Varnock(benchmark::State& state)
{
    const std::string& text = message(int(state.range(0)));
    double held = 0;
    double peak = 0;
    for (auto _ : state) {
        // Taken after message() has built its strings, so the source text is not counted as part
        // of the tree.
        const size_t before = heapInUse();
        auto m = std::make_unique<MimeMessage2>();
        m->loadMimeBytes(text.data(), static_cast<u32>(text.size()), nullptr);
        held = double(heapInUse() - before);
        // The held size is read while the tree is alive; the tree is freed before a second one is
        // built for the peak, so that the two do not overlap.
        m.reset();
        peak = double(varnock_bench::peakHeapOf([&] {
            MimeMessage2 again;
            again.loadMimeBytes(text.data(), static_cast<u32>(text.size()), nullptr);
        }));
    }
    state.counters["held_per_byte"] = held / double(text.size());
    state.counters["peak_per_byte"] = peak / double(text.size());
    state.SetLabel(kNames[state.range(0)]);
}

// Python runs once per message in a child process; its medians stand for every iteration.
std::pair<double, double> pythonTimes(int which)
{
    // The library may call a benchmark several times while it settles on an iteration count, and
    // the parse and render rows share one child run. Results are therefore kept per message,
    // failures included: a stored 0 makes the callers skip without starting Python again.
    static std::map<int, std::pair<double, double>> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    char path[] = "/tmp/varnock-mime-bench-XXXXXX";
    const int fd = mkstemp(path);
    std::pair<double, double> result{0, 0};
    if (fd >= 0) {
        const std::string& text = message(which);
        // The whole message must be in the file before the child is started, since the child is
        // given only the path.
        if (write(fd, text.data(), text.size()) == ssize_t(text.size())) {
            const std::string cmd = std::string("python3 ") + VARNOCK_BENCH_DIR +
                                    "/support/mime_python.py " + path + " 5";
            FILE* p = popen(cmd.c_str(), "r");
            if (p) {
                // The script prints the parse time and then the render time, in seconds; anything
                // but two numbers counts as a failure.
                if (std::fscanf(p, "%lf %lf", &result.first, &result.second) != 2) result = {0, 0};
                pclose(p);
            }
        }
        close(fd);
        unlink(path);
    }
    cache[which] = result;
    return result;
}

void BM_Parse_Python(benchmark::State& state)
{
    const double t = pythonTimes(int(state.range(0))).first;
    // An error set before the loop makes the loop run zero times, so no zero time is reported.
    if (t <= 0) state.SkipWithError("python3 with the email package is needed");
    for (auto _ : state)
        state.SetIterationTime(t);
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(message(int(state.range(0))).size()));
    state.SetLabel(kNames[state.range(0)]);
}

void BM_Render_Python(benchmark::State& state)
{
    const double t = pythonTimes(int(state.range(0))).second;
    if (t <= 0) state.SkipWithError("python3 with the email package is needed");
    for (auto _ : state)
        state.SetIterationTime(t);
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(message(int(state.range(0))).size()));
    state.SetLabel(kNames[state.range(0)]);
}

#ifdef VARNOCK_BENCH_GMIME
// Called for each object in the tree. Containers and parts without content are passed over; for
// the rest, writing the content wrapper to a stream undoes the transfer encoding. The content
// pointer is borrowed, so only the output stream is released here.
void decodeLeaf(GMimeObject*, GMimeObject* part, gpointer)
{
    if (!GMIME_IS_PART(part)) return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (!content) return;
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    g_object_unref(out);
}

// The caller owns the returned message and must unref it. The message keeps its own references to
// what it needs, so the parser and the stream can be released here.
GMimeMessage* gmimeParse(const std::string& text)
{
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return msg;
}

void BM_Parse_GMime(benchmark::State& state)
{
    const std::string& text = message(int(state.range(0)));
    for (auto _ : state) {
        GMimeMessage* msg = gmimeParse(text);
        if (msg) {
            g_mime_message_foreach(msg, decodeLeaf, nullptr);
            g_object_unref(msg);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(kNames[state.range(0)]);
}

void BM_Render_GMime(benchmark::State& state)
{
    const std::string& text = message(int(state.range(0)));
    GMimeMessage* msg = gmimeParse(text);
    for (auto _ : state) {
        GMimeStream* out = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(msg), nullptr, out);
        g_object_unref(out);
    }
    g_object_unref(msg);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(kNames[state.range(0)]);
}
#endif

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Parse_Varnock)->Apply(sizes);
BENCHMARK(BM_Render_Varnock)->Apply(sizes);
// The work happened in the child process, so the clock must come from SetIterationTime and not
// from the loop itself.
BENCHMARK(BM_Parse_Python)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_Render_Python)->Apply(sizes)->UseManualTime();
#ifdef VARNOCK_BENCH_GMIME
BENCHMARK(BM_Parse_GMime)->Apply(sizes);
BENCHMARK(BM_Render_GMime)->Apply(sizes);
#endif
// One iteration is enough: the counters are sizes, not times, and each further pass would just
// overwrite them.
BENCHMARK(BM_Memory_Varnock)->Apply(sizes)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
#ifdef VARNOCK_BENCH_GMIME
    g_mime_init();
#endif
    return varnock_bench::runWithSummary(argc, argv, [](const varnock_bench::Medians& m) {
        std::printf("\nratios (higher is better for us)\n");
        for (int i = 0; i < 3; ++i) {
            // The argument as it appears in a run's name, such as BM_Parse_Varnock/1 for the 20MB
            // message. The other library's time is passed first and ours second.
            const std::string a = "/" + std::to_string(i);
            std::printf("%-8s parse: python/ours %s", kNames[i],
                        varnock_bench::ratioText(m.seconds("BM_Parse_Python" + a),
                                                 m.seconds("BM_Parse_Varnock" + a))
                            .c_str());
            std::printf("  gmime/ours %s",
                        varnock_bench::ratioText(m.seconds("BM_Parse_GMime" + a),
                                                 m.seconds("BM_Parse_Varnock" + a))
                            .c_str());
            std::printf("  render: python/ours %s",
                        varnock_bench::ratioText(m.seconds("BM_Render_Python" + a),
                                                 m.seconds("BM_Render_Varnock" + a))
                            .c_str());
            std::printf("  gmime/ours %s\n",
                        varnock_bench::ratioText(m.seconds("BM_Render_GMime" + a),
                                                 m.seconds("BM_Render_Varnock" + a))
                            .c_str());
            // The heap meter tracks 4,096 blocks; the 10,000-part tree has more, so its peak
            // is not shown.
            std::printf("%-8s memory held %.2fx the message", kNames[i],
                        m.counter("BM_Memory_Varnock" + a, "held_per_byte"));
            if (i < 2)
                std::printf(", peak %.2fx", m.counter("BM_Memory_Varnock" + a, "peak_per_byte"));
            std::printf("\n");
        }
    });
}
