// The e-mail model beside Python's email package on the same inputs in the same run: a 5 MB
// e-mail with 20 attachments, a plain and an HTML body (load, render and copy), and a bundle of
// 1,000 small e-mails, each loaded and its plain body and attachments read. Python's times come
// from one child process per input (medians of five runs).
#include <varnock/email/Email2.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

// Builds synthetic e-mails once, on first use, and times loading, rendering, copying and bundle
// reading on them. The same rendered messages are written to temporary files for a Python script,
// whose medians are parsed from its output and cached. The Python rows run nothing themselves:
// they report the cached seconds as manual time, so both sides appear in one table. The
// pseudo-random attachment bytes depend only on the seed, so the input is the same in every run.
std::string randomBytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of this generator repeat after short periods;
        // the lowest eight have a period of at most 256.
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

DataBuffer bytes(const std::string& s)
{
    DataBuffer d;
    d.append(s.data(), static_cast<u32>(s.size()));
    return d;
}

std::unique_ptr<Email2> makeEmail(int attachments, size_t attachmentSize, unsigned seed)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("Anna Svensson <anna@example.org>");
    e->addTo("Bob", "bob@example.net");
    e->addCc(nullptr, "carol@example.net");
    // The UTF-8 bytes outside ASCII make the subject more than a plain ASCII header.
    e->setHeaderField("Subject", "R\xC3\xA4kning f\xC3\xB6r december");
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "Line of the plain body, caf\xC3\xA9 and more text.\r\n";
    e->setBody(bytes(text), false);
    // The HTML body wraps the same text and is added after the plain one, as its alternative.
    e->addAlternativePart(Email2::createHtmlPart(bytes("<p>" + text + "</p>"), e->charset()));
    StringBuffer type;
    // Each attachment gets its own seed, so the contents differ within a message.
    for (int i = 0; i < attachments; ++i)
        e->addDataAttachment(("file" + std::to_string(i) + ".bin").c_str(), nullptr,
                             bytes(randomBytes(attachmentSize, seed + i)), type);
    return e;
}

const StringBuffer& bigMime()
{
    static StringBuffer mime = [] {
        // 20 attachments of 262,144 bytes make 5,242,880 bytes before any transfer encoding.
        std::unique_ptr<Email2> e = makeEmail(20, 5u * 1024 * 1024 / 20, 1);
        StringBuffer out;
        e->renderMime(e.get(), out, nullptr, nullptr, 0, false);
        return out;
    }();
    return mime;
}

const std::vector<StringBuffer>& bundle()
{
    static std::vector<StringBuffer> msgs = [] {
        std::vector<StringBuffer> out;
        for (int i = 0; i < 1000; ++i) {
            // Messages have 0, 1 or 2 attachments in turn, 999 in all. Their seeds do not collide:
            // message 1 uses 101, message 2 uses 102 and 103, message 4 uses 104.
            std::unique_ptr<Email2> e = makeEmail(i % 3, 2000, 100 + i);
            out.emplace_back();
            e->renderMime(e.get(), out.back(), nullptr, nullptr, 0, false);
        }
        return out;
    }();
    return msgs;
}

std::string writeTemp(const std::string& name, const std::string& data)
{
    // The process id keeps runs at the same time from overwriting each other's files.
    const std::string path = "/tmp/varnock_email_bench_" + std::to_string(getpid()) + "_" + name;
    // The temporary stream is closed at the end of this statement, so the data is written out
    // before a child process opens the path.
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// Python's medians: load, render, copy of the big message, and the bundle.
const std::vector<double>& pythonTimes()
{
    static std::vector<double> t = [] {
        // -1 marks a missing time; python() turns it into a skipped row.
        std::vector<double> r(4, -1.0);
        const std::string msg =
            writeTemp("big.eml", std::string(bigMime().getString(), bigMime().getSize()));
        std::string all;
        for (const StringBuffer& m : bundle()) {
            // A single NUL character goes between messages, not before the first one, so the
            // script can split the bundle.
            if (!all.empty()) all += '\0';
            all.append(m.getString(), m.getSize());
        }
        const std::string b = writeTemp("bundle.bin", all);
        const std::string script = std::string(VARNOCK_BENCH_DIR) + "/support/email_python.py";
        if (FILE* p = popen(("python3 " + script + " message " + msg + " 5").c_str(), "r")) {
            // popen starts a shell and can succeed even where python3 is absent, so the parsed
            // count decides. A partial result resets all three times.
            if (std::fscanf(p, "%lf %lf %lf", &r[0], &r[1], &r[2]) != 3) r[0] = r[1] = r[2] = -1;
            pclose(p);
        }
        if (FILE* p = popen(("python3 " + script + " bundle " + b + " 5").c_str(), "r")) {
            if (std::fscanf(p, "%lf", &r[3]) != 1) r[3] = -1;
            pclose(p);
        }
        // pclose has waited for both children by now, so nothing still reads the files.
        unlink(msg.c_str());
        unlink(b.c_str());
        return r;
    }();
    return t;
}

void BM_Load(benchmark::State& state)
{
    for (auto _ : state) {
        // The e-mail is destroyed at the end of each iteration, so its teardown is timed too.
        std::unique_ptr<Email2> e = Email2::createFromMimeText(bigMime(), false, false, nullptr);
        benchmark::DoNotOptimize(e.get());
    }
    // Counts the rendered MIME text, not the raw attachment bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bigMime().getSize());
}

void BM_Render(benchmark::State& state)
{
    std::unique_ptr<Email2> e = Email2::createFromMimeText(bigMime(), false, false, nullptr);
    for (auto _ : state) {
        // A fresh buffer per iteration, so its growth is part of the render time.
        StringBuffer out;
        e->renderMime(e.get(), out, nullptr, nullptr, 0, false);
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bigMime().getSize());
}

void BM_Clone(benchmark::State& state)
{
    std::unique_ptr<Email2> e = Email2::createFromMimeText(bigMime(), false, false, nullptr);
    for (auto _ : state) {
        std::unique_ptr<Email2> c = e->clone(nullptr);
        benchmark::DoNotOptimize(c.get());
    }
}

void BM_Bundle(benchmark::State& state)
{
    for (auto _ : state) {
        // One iteration covers all 1,000 messages, the same unit as the Python bundle time.
        for (const StringBuffer& m : bundle()) {
            std::unique_ptr<Email2> e = Email2::createFromMimeText(m, false, false, nullptr);
            StringBuffer plain;
            e->getPlainTextBody(plain);
            for (int i = 0; i < e->getNumAttachments(); ++i) {
                StringBuffer name;
                e->getAttachment(i)->getAttachmentFilename(name);
            }
        }
    }
}

void python(benchmark::State& state, int which)
{
    // Fetched before the loop; the first Python row to run pays for the child processes, outside
    // its reported time.
    const double t = pythonTimes()[static_cast<size_t>(which)];
    if (t <= 0) {
        state.SkipWithError("python3 with the email package is needed");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(t);
}

void BM_Load_Python(benchmark::State& s)
{
    python(s, 0);
}
void BM_Render_Python(benchmark::State& s)
{
    python(s, 1);
}
void BM_Clone_Python(benchmark::State& s)
{
    python(s, 2);
}
void BM_Bundle_Python(benchmark::State& s)
{
    python(s, 3);
}

} // namespace

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library take the time from SetIterationTime. One iteration is enough
// because the value is already a median, and more would only add up the same number.
BENCHMARK(BM_Load_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clone_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bundle_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
