#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "portable/CpuFeatures.h"

namespace halvorix {

// The generator behind dummy files: a 32-bit linear congruential generator.
// The state becomes state * 134775813 + 1 (mod 2^32); the result is the high
// 32 bits of range * state, so 0 to range - 1.
std::uint32_t NextRandom(std::uint32_t& state, std::uint32_t range);

// Byte i of a dummy file: (i + 1 - NextRandom(state, 255)) mod 256, one draw
// per byte in the order of i.
std::uint8_t NextDummyByte(std::uint32_t& state, std::uint32_t index);

// The state count draws after state, without drawing them.
std::uint32_t StateAfter(std::uint32_t state, std::uint64_t count);

// The column state of 64 columns of a stream (ByteGenerator.cpp says what a
// column is); the kernels' own layout.
struct DummyColumnGroup;

// Sets up the columns [first, end) from the state before column first's draw.
using DummyColumnsSetUp = void (*)(DummyColumnGroup* groups, std::size_t first, std::size_t end, std::uint32_t state);
// Writes `rows` rows of the columns [first, end): column j of row r at
// out[j - first + r * rowStride], the byte of index indexPlusOne - 1 + j
// (mod 256) of the column's next row; and moves the columns on by as many
// rows.
using DummyRowsFunction = void (*)(DummyColumnGroup* groups, std::size_t first, std::size_t end,
                                   std::uint8_t indexPlusOne, std::uint8_t* out, std::size_t rowStride,
                                   std::size_t rows);

// One way to make the bytes: a column kernel (setUp and rows), or with
// neither one draw at a time.
struct DummyFillKernel {
    const char* name;
    DummyColumnsSetUp setUp;
    DummyRowsFunction rows;
    bool (*runsOn)(const CpuFeatures& cpu);
    bool supported() const { return runsOn(DetectCpuFeatures()); }
};

// Fastest first; the last ("bytewise") runs everywhere.
std::span<const DummyFillKernel> DummyFillKernels();

// Whether the kernel gives the draw-by-draw bytes and leaves its columns as
// the draws do, on a few rows of 4200 columns from two states: whole vectors
// and blocks of them, the columns around them, passes of rows cut short.
bool AgreesWithDraws(const DummyFillKernel& kernel);
using DummyFillCheck = bool (*)(const DummyFillKernel& kernel);

// The first kernel of the list that runs on the processor and passes the
// check; the list's last must run everywhere. Column kernels rest on lane
// handling that only processors with those instructions ever run, so each
// is checked before its first use, and one that disagrees is passed over.
const DummyFillKernel& FirstSoundDummyFillKernel(std::span<const DummyFillKernel> kernels, const CpuFeatures& cpu,
                                                 DummyFillCheck agrees = &AgreesWithDraws);

// FirstSoundDummyFillKernel(DummyFillKernels(), DetectCpuFeatures()), the
// kernel MAKEDUMMY uses, settled on first use.
const DummyFillKernel& SelectedDummyFillKernel();

// The dummy bytes of one file, from index firstIndex on, handed out in
// pieces: each Fill gives the bytes that follow the last, each Skip passes
// over some. A column kernel's columns (320 KiB, and a scratch row for
// Skip) are set up once, when the stream is made, and kept from piece to
// piece; a stream of fewer than two rows of bytes (count, which bounds
// nothing), or one whose columns cannot be had, draws one at a time.
class DummyByteStream {
public:
    DummyByteStream(std::uint32_t state, std::uint32_t firstIndex, std::uint64_t count,
                    const DummyFillKernel& kernel = SelectedDummyFillKernel());
    DummyByteStream(const DummyByteStream&) = delete;
    DummyByteStream& operator=(const DummyByteStream&) = delete;
    ~DummyByteStream();

    void Fill(std::uint8_t* out, std::size_t count);
    // Passes over the next count bytes: the stream and its state move on as
    // a Fill of them would.
    void Skip(std::size_t count);
    // The state after the bytes given so far.
    std::uint32_t state() const { return state_; }
    // Whether the bytes come from columns.
    bool columns() const { return groups_ != nullptr; }

private:
    std::uint32_t state_;
    std::uint32_t index_;
    std::uint8_t indexPlusOne_;
    std::size_t column_ = 0;  // the next byte's column
    DummyRowsFunction rows_ = nullptr;
    std::unique_ptr<std::uint8_t[]> storage_;
    DummyColumnGroup* groups_ = nullptr;  // in storage_, aligned
    std::uint8_t* scratch_ = nullptr;     // a row's bytes that Skip makes, in storage_
};

// The dummy bytes of indices firstIndex .. firstIndex + count - 1, exactly as
// count successive NextDummyByte calls give them; state ends as they leave it.
void FillDummyBytes(const DummyFillKernel& kernel, std::uint32_t& state, std::uint32_t firstIndex, std::uint8_t* out,
                    std::size_t count);

}  // namespace halvorix
