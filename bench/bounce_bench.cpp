// The bounce classifier over 10,000 messages of the kinds a bounce mailbox receives: delivery
// status reports with the returned message, plain returned-mail notices, delay warnings, virus
// notices, auto-replies and ordinary mail, bodies from 1 KB to 64 KB. Throughput counts the MIME
// text of the messages (the "examined" counter the text the classifier actually reads).
//
// Beside it, on the same messages: the phrase questions of the body steps answered with one search
// per phrase (std::string::find, exact and folded), the cost the one-pass automaton replaces, and
// the Bounce object end to end (MIME loading included).
#include <varnock/email/BounceCheck.h>
#include <varnock/email/BounceTables.h>
#include <varnock/email/ClsBounce.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace varnock;

namespace {

// Generates a fixed set of synthetic mails once and times three ways of judging them. The message
// builders draw sizes and words from one seeded generator, and corpus() parses the results and
// keeps both the MIME text and the Email2 objects for all benchmarks. Each benchmark fetches the
// corpus before its timed loop, so building it is never measured. One iteration always covers the
// whole corpus, and report() turns iterations into rates on the same basis for all three.
constexpr int kMessages = 10000;

// Linear congruential generator, passed by reference through all builders, so each message depends
// on the draws made for those before it. Adding or removing a draw anywhere changes every later
// message and makes timings incomparable with earlier runs.
struct Rng {
    unsigned x;
    unsigned next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; the shift drops
        // the weak low bits and leaves values below 2^24.
        x = x * 1103515245u + 12345u;
        return x >> 8;
    }
};

// Filler text of about n bytes in CRLF lines of ordinary words.
std::string prose(size_t n, Rng& rng)
{
    static const char* words[] = {"the",     "message", "account", "invoice", "meeting",
                                  "weekly",  "report",  "please",  "review",  "attached",
                                  "numbers", "before",  "Friday",  "thanks",  "regards"};
    std::string s;
    size_t line = 0;
    // Tests the size before each word, so the result can exceed n by part of a word, a separator
    // and the final CRLF.
    while (s.size() < n) {
        const char* w = words[rng.next() % (sizeof(words) / sizeof(words[0]))];
        s += w;
        // Counts the word and the space after it. A line breaks once the count passes 70; with
        // words of at most 8 letters it ends at 78 characters or fewer.
        line += std::string(w).size() + 1;
        if (line > 70) {
            s += "\r\n";
            line = 0;
        } else {
            s += ' ';
        }
    }
    return s + "\r\n";
}

// The empty line after Subject ends the headers. The result is a complete message of its own,
// ready to be embedded as a message/rfc822 part.
std::string returned(size_t n, Rng& rng, int i)
{
    return "From: sender@example.org\r\nTo: user" + std::to_string(i) +
           "@example.net\r\nSubject: Weekly report\r\n\r\n" + prose(n, rng);
}

// The same recipient appears in the readable text, in the Final-Recipient field and in the To
// header of the returned message, so the three parts agree as in a real report. The returned body
// asks for 1,000 to 8,999 bytes of filler.
std::string dsn(int i, Rng& rng)
{
    const std::string rcpt = "user" + std::to_string(i) + "@example.net";
    return "From: Mail Delivery System <Mailer-Daemon@mx.example.org>\r\nTo: sender@example.org\r\n"
           "Subject: Mail delivery failed: returning message to sender\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
           "This message was created automatically by mail delivery software.\r\n\r\n"
           "A message that you sent could not be delivered to one or more of its\r\n"
           "recipients. This is a permanent error. The following address(es) failed:\r\n\r\n  " +
           rcpt +
           "\r\n    Unrouteable address\r\n\r\n--b\r\nContent-Type: message/delivery-status\r\n\r\n"
           "Reporting-MTA: dns; mx.example.org\r\n\r\nAction: failed\r\nFinal-Recipient: rfc822;" +
           rcpt + "\r\nStatus: 5.0.0\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n" +
           returned(1000 + rng.next() % 8000, rng, i) + "\r\n--b--\r\n";
}

std::string simple(const std::string& from, const std::string& subject, const std::string& body)
{
    return "From: " + from + "\r\nTo: sender@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" + body;
}

std::string makeMessage(int i, Rng& rng)
{
    const std::string rcpt = "user" + std::to_string(i) + "@example.net";
    // The remainder fixes the mix: of 10,000 messages 3,000 are delivery reports, 1,000 fall to
    // each of cases 3 to 7, and 2,000 are ordinary mail.
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
        return dsn(i, rng);
    case 3:
        // The telling phrase sits behind 500 to 3,499 bytes of filler, so a search has to read
        // through ordinary words before it gets there.
        return simple("postmaster@mx.example.org", "Undeliverable Mail",
                      prose(500 + rng.next() % 3000, rng) + "Cannot route mail to user (" + rcpt +
                          ")\r\n" + prose(2000, rng));
    case 4:
        return simple("MAILER-DAEMON@mx.example.org",
                      "Warning: could not send message for past 4 hours",
                      "----- The following addresses had transient non-fatal errors -----\r\n<" +
                          rcpt + ">\r\n" + prose(1500 + rng.next() % 2000, rng));
    case 5:
        return simple("virus-scan@mx.example.org", "Virus found in email",
                      prose(800, rng) + "Our virus checker found W32/Netsky in it.\r\n" +
                          prose(800, rng));
    case 6:
        return simple(rcpt, "Out of Office AutoReply: Weekly report",
                      "I will be out of the office until Monday.\r\n" + prose(600, rng));
    case 7: {
        // A notice with a large returned attachment and no marker the tables know.
        return "From: MAILER-DAEMON@mx.example.org\r\nTo: sender@example.org\r\n"
               "Subject: Returned mail\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"
               "Content-Type: text/plain\r\n\r\nYour mail could not be handed on.\r\n" +
               prose(2000, rng) + "\r\n--m\r\nContent-Type: message/rfc822\r\n\r\n" +
               returned(16000 + rng.next() % 48000, rng, i) + "\r\n--m--\r\n";
    }
    default:
        return simple("colleague@example.org", "Weekly report " + std::to_string(i),
                      prose(1000 + rng.next() % 6000, rng));
    }
}

// mime[i] and emails[i] are the same message, as text and parsed. The two byte totals cover one
// pass over all messages.
struct Corpus {
    std::vector<std::string> mime;
    std::vector<std::unique_ptr<Email2>> emails;
    size_t mimeBytes = 0;
    size_t examinedBytes = 0;
};

const Corpus& corpus()
{
    // A function-local static: the lambda runs on the first call, and later callers get the same
    // object.
    static Corpus c = [] {
        Corpus out;
        Rng rng{7};
        for (int i = 0; i < kMessages; ++i) {
            out.mime.push_back(makeMessage(i, rng));
            StringBuffer text(out.mime.back().data(),
                              static_cast<unsigned>(out.mime.back().size()));
            out.emails.push_back(Email2::createFromMimeText(text, false, false, nullptr));
            out.mimeBytes += out.mime.back().size();
            StringBuffer address;
            StringBuffer data;
            BounceCheck().checkEmail(*out.emails.back(), address, data);
            // The data that checkEmail hands back is taken as the text it examined; this pass
            // exists to add up its size.
            out.examinedBytes += data.getSize();
        }
        return out;
    }();
    return c;
}

void report(benchmark::State& state, const Corpus& c)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.mimeBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.emails.size()));
    // kIsRate divides the total by the elapsed time, so the value passed is megabytes (10^6 bytes)
    // over all iterations, not per iteration.
    state.counters["examined_MB/s"] =
        benchmark::Counter(static_cast<double>(c.examinedBytes) / 1e6 * state.iterations(),
                           benchmark::Counter::kIsRate);
}

void BM_ClassifyEmails(benchmark::State& state)
{
    const Corpus& c = corpus();
    BounceCheck check;
    int kinds[13] = {};
    for (auto _ : state) {
        for (const auto& e : c.emails) {
            StringBuffer address;
            StringBuffer data;
            const int kind = check.checkEmail(*e, address, data);
            // A result outside 0 to 12 is counted in slot 0, which keeps the index within the
            // array.
            ++kinds[kind >= 0 && kind < 13 ? kind : 0];
        }
    }
    benchmark::DoNotOptimize(kinds);
    report(state, c);
}
BENCHMARK(BM_ClassifyEmails)->Unit(benchmark::kMillisecond);

// The body phrases asked one at a time: every row of the body tables searched for exactly, and
// the markers also with ASCII case folded, over each message's examined text.
void BM_OneSearchPerPhrase(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::vector<std::string> phrases;
    const BounceTable* tables[] = {&BounceTables::recipientMarker,
                                   &BounceTables::overLimit,
                                   &BounceTables::challengeResponse,
                                   &BounceTables::autoReplyBody,
                                   &BounceTables::mailboxFull,
                                   &BounceTables::unsubscribe,
                                   &BounceTables::virus,
                                   &BounceTables::noSuchUser,
                                   &BounceTables::delayed};
    for (const BounceTable* t : tables)
        for (unsigned i = 0; i < t->count; ++i)
            if (t->rows[i].text) phrases.emplace_back(t->rows[i].text);
    auto fold = [](std::string s) {
        // Folds A to Z only, whatever the locale: 'M' (77) becomes 'm' (109), while bytes above
        // 127 stay as they are.
        for (char& ch : s)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        return s;
    };
    std::vector<std::string> folded;
    for (const std::string& p : phrases)
        folded.push_back(fold(p));
    // Extracted before the timing, so the loop measures searching and folding but not the
    // classifier.
    std::vector<std::string> texts;
    for (const auto& e : c.emails) {
        StringBuffer address;
        StringBuffer data;
        BounceCheck().checkEmail(*e, address, data);
        texts.emplace_back(data.getString(), data.getSize());
    }
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            if (text.empty()) continue;
            // Folded inside the loop on purpose: a case-blind search has to pay for folding its
            // text, whereas the phrases are folded once in advance.
            const std::string lower = fold(text);
            for (size_t k = 0; k < phrases.size(); ++k) {
                // Adds 1 per hit, so one phrase can count twice for a message; the sum keeps the
                // searches from being optimised away.
                found += text.find(phrases[k]) != std::string::npos;
                found += lower.find(folded[k]) != std::string::npos;
            }
        }
    }
    benchmark::DoNotOptimize(found);
    report(state, c);
}
BENCHMARK(BM_OneSearchPerPhrase)->Unit(benchmark::kMillisecond);

void BM_BounceObjectCheckMime(benchmark::State& state)
{
    const Corpus& c = corpus();
    // Converted up front, which leaves the conversion from UTF-8 out of the measured time.
    std::vector<XString> texts(c.mime.size());
    for (size_t i = 0; i < c.mime.size(); ++i)
        texts[i].setFromUtf8(c.mime[i].c_str());
    ClsBounce bounce;
    int total = 0;
    for (auto _ : state) {
        for (XString& t : texts) {
            // Receives raw MIME text, unlike BM_ClassifyEmails, which starts from parsed messages;
            // the difference between the two includes the parsing.
            bounce.CheckMime(t);
            total += bounce.get_BounceType();
        }
    }
    benchmark::DoNotOptimize(total);
    report(state, c);
}
BENCHMARK(BM_BounceObjectCheckMime)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
