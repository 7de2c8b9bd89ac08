#pragma once
// DataProcessor: one stage of a DataPipeline. A stage is itself a sink (its input ring, so that
// the stage before it writes into it as into any sink); it reads either from a DataSource (the
// first stage) or from that ring (every later stage), transforms the bytes, and writes them to its
// own sink, never more than the sink says it has room for. What does not fit stays pending for the
// next pass.
//
// The contract with the pipeline: processStep returns 0, or a negative value when reading failed
// or the sink refused bytes; getNumPending counts every byte the stage still holds (so the pipeline
// keeps pumping while any is left); a stage whose input has ended calls setFinished on its sink
// once it has delivered everything, which tells a later stage that nothing more will come.

#include <varnock/foundation/MallocBlock.h>
#include <varnock/foundation/MemoryDataSink.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataSink;
class DataSource;

class DataProcessor : public MemoryDataSink, public VarnockObject, public ZipCryptParams {
public:
    // Size of the input ring of every stage.
    static constexpr u32 kRingSize = 50000;
    // Size of the input block the stage builders give a first stage.
    static constexpr u32 kInputBlockSize = 60000;

    // Named "processor_<n>" from a process-wide counter; allocates the ring.
    DataProcessor();
    // Forgets source and sink and frees an owned input block.
    ~DataProcessor() override;

    // The stage's kind; the base answers "nothing".
    virtual const char* getClassName() const;
    // Called once before the first pass, and once after the last (not after a failed run).
    virtual void beginProcessing();
    virtual void endProcessing();
    // One pass of work: 0 when it went well, negative when it failed. The base does nothing.
    virtual int processStep();

    // Upstream source (only a first stage has one) and downstream sink; neither owned.
    void setSource(DataSource* source) { m_source = source; }
    void setSink(DataSink* sink) { m_sink = sink; }
    DataSource* getSource() const { return m_source; }
    DataSink* getSink() const { return m_sink; }

    // Frees an owned block, then reads into the caller's block (not owned).
    void setInputBuffer(u8* block, u32 size);
    // Frees an owned block, then allocates size + 4 bytes (owned); null when that cannot be had.
    u8* allocInputBuffer(u32 size);
    // Frees the block when owned; no block afterwards.
    void freeInputBuffer();

    // True without a source, else the source's endOfStream.
    bool sourceExhausted() const;
    // The stage's name.
    const char* getName() const { return m_name.getString(); }

protected:
    // The bytes the stage is working through: from its source (read into the input block) or
    // from its ring (read in place). Bytes taken from the ring stay in it until advanced past.
    struct Chunk {
        const u8* data = nullptr;
        u32 left = 0;
        bool fromRing = false;
    };

    // True when no more input will come: a first stage's source is at its end, a later stage's
    // producer has finished and its ring is empty (apart from the current chunk).
    bool inputEnded() const;
    // When the chunk is used up and more input is at hand, makes the next bytes the chunk: reads
    // the source into the input block or takes the ring's oldest span. Returns 0 or, when the
    // source read failed (or no input block is set), -1. *fresh tells whether a new chunk came.
    int fetchChunk(bool* fresh);
    // Marks n bytes of the chunk as used (handing them back to the ring when they came from it).
    void advanceChunk(u32 n);
    // Chunk bytes held outside the ring (those inside are counted as ring bytes).
    u32 chunkBytesOutsideRing() const { return m_chunk.fromRing ? 0 : m_chunk.left; }
    // How many of n bytes the sink can take now (0 when it reports no room).
    u32 sinkRoom(u32 n) const;

    StringBuffer m_name;
    // The input block: allocated here (owned) or the caller's (lent).
    MaybeOwnedBlock<u8> m_inputBuffer;
    u32 m_inputSize = 0;
    DataSource* m_source = nullptr;
    DataSink* m_sink = nullptr;
    Chunk m_chunk;
    // Bytes taken from the source or the ring.
    u32 m_bytesIn = 0;
    // Bytes delivered to the sink.
    u32 m_bytesOut = 0;
};

} // namespace varnock
