/*
 * Runs stages in memory and checks what comes out, how often a stage is called and how a run ends.
 * Bytes go from a MemoryDataSource through the first stage's input block, then from stage to
 * stage, and last into a sink that stores, counts or refuses them. Chains are mostly built by
 * wire(), and CountingStage records the begin, step and end calls made by run(). Expected CRCs are
 * computed directly from the input, and deflate output is read back by a separate decoder as well
 * as by the inflate stage.
 */
#include "support/AbortAtPercent.h"
#include "support/LimitedOutput.h"
#include "support/RandomBytes.h"
#include <varnock/foundation/CrcProcessor.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataPipeline.h>
#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/NullDataSink.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/DeflateProcessor.h>
#include <varnock/zip/InflateProcessor.h>
#include <varnock/zip/codecs/InflateState2.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::AbortAtPercent;
using varnock_test::LimitedOutput;
using varnock_test::randomBytes;

namespace {

// Text-like data that compresses well, so deflate output is far smaller than its input.
std::vector<u8> wordyBytes(size_t n)
{
    static const char* const words[] = {"stream ", "sink ", "source ", "pipeline ", "ring\n"};
    std::vector<u8> out;
    std::mt19937 gen(7);
    while (out.size() < n) {
        const char* w = words[gen() % 5];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    // The last word may overshoot n, so the tail is cut, possibly in the middle of a word.
    out.resize(n);
    return out;
}

std::vector<u8> toVector(const DataBuffer& b)
{
    return std::vector<u8>(b.getData2(), b.getData2() + b.getSize());
}

// A stage that counts the framework's calls and passes its ring on unchanged.
class CountingStage : public CrcProcessor {
public:
    void beginProcessing() override
    {
        // Each counter goes up before the base call, so a call is counted whatever the base class
        // then does or returns. The base call has to stay, because it does the actual copying and
        // CRC work.
        ++begins;
        CrcProcessor::beginProcessing();
    }
    void endProcessing() override
    {
        ++ends;
        CrcProcessor::endProcessing();
    }
    int processStep() override
    {
        ++steps;
        return CrcProcessor::processStep();
    }
    int begins = 0;
    int ends = 0;
    int steps = 0;
};

// Wires stages into a chain: source -> stages[0] -> ... -> stages[n-1] -> sink.
void wire(DataPipeline& pipeline, DataSource* source, std::vector<DataProcessor*> stages,
          DataSink* sink)
{
    // The list must not be empty, since front() is used unchecked. The pipeline and the stages get
    // plain pointers, so source, stages and sink have to outlive the run.
    stages.front()->setSource(source);
    // Only the first stage reads from a source and needs an input block; a later stage is filled
    // by the one before it, which uses it as its sink.
    stages.front()->allocInputBuffer(DataProcessor::kInputBlockSize);
    for (size_t i = 0; i < stages.size(); ++i) {
        // With two stages, i = 0 gets stages[1] as its sink and i = 1 gets the final sink. Stages
        // are added in the same order, so data moves downstream within a pass.
        stages[i]->setSink(i + 1 < stages.size() ? stages[i + 1] : sink);
        pipeline.addProcessor(stages[i]);
    }
}

} // namespace

TEST(DataProcessor, NamesAndInputBlocks)
{
    CrcProcessor a;
    CrcProcessor b;
    DataProcessor base;
    // rfind() with position 0 can match only at the start, so this is a prefix test; the rest of
    // the name differs from object to object, as the next check shows.
    EXPECT_EQ(std::string(a.getName()).rfind("processor_", 0), 0u);
    EXPECT_STRNE(a.getName(), b.getName());
    EXPECT_STREQ(base.getClassName(), "nothing");
    EXPECT_STREQ(a.getClassName(), "CrcProcessor");
    EXPECT_EQ(base.processStep(), 0);
    EXPECT_TRUE(base.sourceExhausted()) << "no source";
    u32 free = 0;
    EXPECT_TRUE(base.getFreeSpace(&free));
    EXPECT_EQ(free, DataProcessor::kRingSize);
    EXPECT_NE(base.allocInputBuffer(100), nullptr);
    // A stack array, so the stage must not free it when it is replaced or when the stage is
    // destroyed.
    u8 mine[8];
    base.setInputBuffer(mine, sizeof mine); // frees the owned block (ASan would see a leak)
    // A size at the top of the u32 range has to give null, not a small block after an overflow in
    // the size calculation.
    EXPECT_EQ(base.allocInputBuffer(0xFFFFFFFFu), nullptr);

    DataPipeline p1;
    DataPipeline p2;
    EXPECT_EQ(std::string(p1.getName()).rfind("DataPipeline_", 0), 0u);
    EXPECT_STRNE(p1.getName(), p2.getName());
    EXPECT_TRUE(p1.run(nullptr)) << "no stage";
}

TEST(DataPipeline, EmptySourceFinishesAfterOnePass)
{
    MemoryDataSource source;
    // A null pointer is accepted together with size 0.
    source.initSource(nullptr, 0);
    CountingStage stage;
    NullDataSink sink;
    DataPipeline pipeline;
    wire(pipeline, &source, {&stage}, &sink);
    ASSERT_TRUE(pipeline.run(nullptr));
    EXPECT_EQ(stage.begins, 1);
    EXPECT_EQ(stage.ends, 1);
    // One step is still needed with no data: it is where the stage finds its source exhausted and
    // can pass the end on to the sink.
    EXPECT_EQ(stage.steps, 1);
    EXPECT_EQ(stage.getCrc(), 0u);
    EXPECT_EQ(sink.getNumBytesWritten(), 0u);
    EXPECT_TRUE(sink.isFinished());
}

TEST(DataPipeline, ChainsReproduceTheirInput)
{
    // Chains of pass-through stages over sizes around the ring and input block sizes: the
    // output equals the input, every stage reports the input's CRC, and later stages keep the
    // run going until they have drained.
    const size_t sizes[] = {1, 4999, 50000, 60000, 60001, 333333};
    for (size_t n : sizes) {
        for (int stagesInChain = 1; stagesInChain <= 3; ++stagesInChain) {
            // The seed depends on n alone, so chains of one, two and three stages are compared on
            // identical input.
            const std::vector<u8> input = randomBytes(n, u32(n));
            MemoryDataSource source;
            source.initSource(input.data(), u32(n));
            // The unique_ptrs own the stages, and chain holds plain pointers to them. The stages
            // stay at their addresses when this vector grows, so the pointers in chain remain
            // valid.
            std::vector<std::unique_ptr<CountingStage>> stages;
            std::vector<DataProcessor*> chain;
            for (int i = 0; i < stagesInChain; ++i) {
                stages.push_back(std::make_unique<CountingStage>());
                chain.push_back(stages.back().get());
            }
            DataBuffer out;
            OutputDataBuffer output(out);
            FileDataSink sink;
            sink.setOutput(&output);
            DataPipeline pipeline;
            wire(pipeline, &source, chain, &sink);
            ASSERT_TRUE(pipeline.run(nullptr)) << n;
            EXPECT_EQ(toVector(out), input) << n << " " << stagesInChain;
            const u32 crc = ZipCRC::getCRC(input.data(), u32(n), nullptr);
            for (const auto& s : stages) {
                EXPECT_EQ(s->getCrc(), crc) << n;
                // A pass-through stage takes in and hands on the same n bytes, so both counters
                // must agree at every position in the chain.
                EXPECT_EQ(s->getNumBytesWritten(), n);
                EXPECT_EQ(s->getBytesOut(), n);
                // A stage that finishes early must not be ended again while later stages are still
                // draining.
                EXPECT_EQ(s->ends, 1);
            }
            EXPECT_TRUE(sink.isFinished());
        }
    }
}

TEST(DataPipeline, AbortStopsBeforeTheRestOfThePass)
{
    const std::vector<u8> input = randomBytes(600000, 3);
    AbortAtPercent event(30);
    // The total is the input size, so progress is measured in source bytes; 30 percent of 600000
    // is 180000.
    ProgressMonitor monitor(&event, u32(input.size()));
    MemoryDataSource source;
    source.initSource(input.data(), u32(input.size()));
    // The source reports to the same monitor that run() is given, so reading is what moves the
    // progress on and sets off the abort.
    source.setProgressMonitor(&monitor);
    CountingStage first;
    CountingStage second;
    NullDataSink sink;
    DataPipeline pipeline;
    wire(pipeline, &source, {&first, &second}, &sink);
    EXPECT_FALSE(pipeline.run(&monitor));
    EXPECT_TRUE(monitor.isAborted());
    EXPECT_EQ(first.ends, 0) << "no endProcessing after an abort";
    // In a full pass each stage steps once, the first before the second. An abort raised during
    // the first stage's step ends the pass there, so if first has made 4 steps, second has made 3.
    EXPECT_EQ(second.steps, first.steps - 1) << "the second stage of the aborted pass never ran";
    // The source still has unread bytes, so the run did not simply reach its end.
    EXPECT_LT(source.getByteCount(), input.size());
}

TEST(DataPipeline, FailuresEndTheRun)
{
    const std::vector<u8> input = randomBytes(200000, 4);
    struct Case {
        const char* what;
        int sinkKind; // 0: output that fills up, 1: sink that never has room
        bool ok;
    };
    const Case cases[] = {{"full disk", 0, false}, {"sink without room", 1, false}};
    for (const Case& c : cases) {
        MemoryDataSource source;
        source.initSource(input.data(), u32(input.size()));
        CrcProcessor stage;
        // Takes 70000 of the 200000 bytes, so the failure comes after part of the data has been
        // written.
        LimitedOutput output(70000);
        FileDataSink fileSink;
        fileSink.setOutput(&output);
        // The plain base class refuses writes and reports no free space, so the stage can never
        // empty its ring. The run must return false here and not loop for ever.
        DataSink noRoom;
        DataPipeline pipeline;
        wire(pipeline, &source, {&stage}, c.sinkKind == 0 ? &fileSink : &noRoom);
        EXPECT_EQ(pipeline.run(nullptr), c.ok) << c.what;
        // Only the file sink records a failed write; in the other case the return value of run()
        // is the only sign.
        if (c.sinkKind == 0) {
            EXPECT_TRUE(fileSink.writeFailed());
        }
    }

    // A first stage without an input block cannot read its source.
    MemoryDataSource source;
    source.initSource(input.data(), 10);
    CrcProcessor stage;
    NullDataSink sink;
    // Wired by hand, because wire() would allocate the input block that has to be absent here.
    stage.setSource(&source);
    stage.setSink(&sink);
    DataPipeline pipeline;
    pipeline.addProcessor(&stage);
    EXPECT_FALSE(pipeline.run(nullptr));
}

TEST(DeflateProcessor, RoundTripsThroughTheInflateStage)
{
    struct Case {
        std::vector<u8> input;
        int level;
    };
    // The inputs are empty, a single byte, random data that hardly shrinks, and repetitive text at
    // the highest level and at level 0.
    const Case cases[] = {
        {{}, 6},
        {randomBytes(1, 1), 6},
        {randomBytes(150000, 2), 1},
        {wordyBytes(700000), 9},
        {wordyBytes(123457), 0},
    };
    for (const Case& c : cases) {
        const u32 n = u32(c.input.size());
        // Deflate: source -> CRC -> deflate -> buffer.
        MemoryDataSource source;
        source.initSource(c.input.data(), n);
        CrcProcessor crc;
        DeflateProcessor deflate(c.level);
        DataBuffer compressed;
        OutputDataBuffer output(compressed);
        FileDataSink sink;
        sink.setOutput(&output);
        DataPipeline pipeline;
        // The CRC stage stands before deflate and so sees the uncompressed bytes, which is why
        // both stages must report the same CRC.
        wire(pipeline, &source, {&crc, &deflate}, &sink);
        ASSERT_TRUE(pipeline.run(nullptr)) << n;
        const u32 expectedCrc = ZipCRC::getCRC(c.input.data(), n, nullptr);
        EXPECT_EQ(deflate.getCrc(), expectedCrc);
        EXPECT_EQ(crc.getCrc(), expectedCrc);
        EXPECT_EQ(deflate.getBytesIn(), n);
        EXPECT_EQ(deflate.getBytesOut(), compressed.getSize());
        EXPECT_GT(compressed.getSize(), 0u) << "even empty input ends with a final block";

        // An independent decoder reads it back.
        InflateState2 decoder;
        DataBuffer whole;
        // This decodes the whole buffer in one call, without a pipeline. If it fails, the deflate
        // output is at fault; if only the second half of the test fails, look at the inflate
        // stage.
        ASSERT_TRUE(decoder.inflateMemory(compressed.getData2(), compressed.getSize(), whole));
        EXPECT_EQ(toVector(whole), c.input);

        // Inflate: source -> inflate -> CRC -> buffer.
        MemoryDataSource packed;
        packed.initSource(compressed.getData2(), compressed.getSize());
        InflateProcessor inflate;
        CrcProcessor check;
        DataBuffer restored;
        OutputDataBuffer restoredOut(restored);
        FileDataSink restoredSink;
        restoredSink.setOutput(&restoredOut);
        DataPipeline back;
        // Here the CRC stage comes after inflate, so it checks the restored bytes and not the
        // packed ones.
        wire(back, &packed, {&inflate, &check}, &restoredSink);
        ASSERT_TRUE(back.run(nullptr)) << n;
        EXPECT_EQ(toVector(restored), c.input);
        EXPECT_EQ(check.getCrc(), expectedCrc);
        EXPECT_EQ(inflate.getStatus(), DecodeStatus::Ok);
        // The source holds exactly one deflate stream, so nothing may be left over behind its
        // final block.
        EXPECT_EQ(inflate.getTrailingBytes(), 0u);
    }
}

TEST(InflateProcessor, BadStreamsFailTheRun)
{
    const std::vector<u8> input = wordyBytes(90000);
    DataBuffer in;
    in.append(input.data(), u32(input.size()));
    DataBuffer good;
    ASSERT_TRUE(ZeeStream::compressMemory(in, good, 6));
    const std::vector<u8> stream = toVector(good);

    struct Case {
        const char* what;
        std::vector<u8> data;
        bool ok;
        u32 trailing;
    };
    // Without its last 5 bytes the stream cannot reach the end of its final block, so running out
    // of input must count as an error.
    std::vector<u8> truncated(stream.begin(), stream.end() - 5);
    std::vector<u8> trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7});
    // Deflate reads bits from the lowest up: 0x07 is binary 111, so the first bit marks the final
    // block and the next two give type 3.
    std::vector<u8> reserved = {0x07, 0x00}; // final block of the reserved type 3
    // An empty stream fails, because even empty data is packed as a final block. Bytes behind that
    // block are no error; they are only counted.
    const Case cases[] = {
        {"whole", stream, true, 0},
        {"truncated", truncated, false, 0},
        {"empty", {}, false, 0},
        {"reserved block type", reserved, false, 0},
        {"trailing bytes", trailing, true, 7},
    };
    for (const Case& c : cases) {
        MemoryDataSource source;
        source.initSource(c.data.data(), u32(c.data.size()));
        InflateProcessor inflate;
        DataBuffer out;
        OutputDataBuffer output(out);
        FileDataSink sink;
        sink.setOutput(&output);
        DataPipeline pipeline;
        wire(pipeline, &source, {&inflate}, &sink);
        EXPECT_EQ(pipeline.run(nullptr), c.ok) << c.what;
        // A failing run may already have passed some decoded bytes to the sink, so the output and
        // the trailing count are compared for good streams only.
        if (c.ok) {
            EXPECT_EQ(toVector(out), input) << c.what;
            EXPECT_EQ(inflate.getTrailingBytes(), c.trailing) << c.what;
        }
    }
}
