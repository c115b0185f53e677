/*
 * Decodes a single .xz stream held in memory into a caller's buffer, or, given a null output,
 * walks the same container and only adds up the decoded size. decodeXz wraps an XzStreamDecoder
 * whose run() must go in stream order: header, blocks, index, footer, padding. Each block passes
 * through readLzma2, which copies stored chunks and hands compressed ones to decodeLzmaChunk with
 * a fresh RangeDecoder and a model that lives on between chunks. The output buffer doubles as the
 * match window, with produced as the shared write position. Every failure is a plain false, and
 * bytes already written stay in the buffer.
 */
#include "settings/XzDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace strumvex
{
namespace
{
// ---- checksums ---------------------------------------------------------------------------------

constexpr std::array<uint32_t, 256> makeCrc32Table()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 0; i < 256; ++i)
    {
        // The register runs low bit first, so the polynomial is bit-reversed and shifts go right.
        // Entry 128 shows it: seven shifts bring its single bit down to 1, and the eighth yields
        // the polynomial itself.
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint64_t, 256> makeCrc64Table()
{
    std::array<uint64_t, 256> table {};
    for (uint64_t i = 0; i < 256; ++i)
    {
        uint64_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto crc32Table = makeCrc32Table();
constexpr auto crc64Table = makeCrc64Table();

uint32_t crc32 (const uint8_t* data, size_t size)
{
    // Starting from all ones makes leading zero bytes count, and the result is inverted at the
    // end. Empty input gives 0.
    uint32_t c = ~0u;
    for (size_t i = 0; i < size; ++i)
        c = crc32Table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint64_t crc64 (const uint8_t* data, size_t size)
{
    uint64_t c = ~0ull;
    for (size_t i = 0; i < size; ++i)
        c = crc64Table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

// SHA-256. Its round constants and initial hash are the leading 32 fraction bits of the cube and
// square roots of the first primes; they are derived here with exact integer roots.
constexpr uint32_t rootFractionBits (uint32_t value, int root)
{
    using Wide = unsigned __int128;
    // Finds floor (root (value) * 2^32) by searching for the largest integer whose power does not
    // exceed value * 2^(32 * root). For value 2 and root 2 that is 0x16A09E667. The search limit
    // of 2^40 cubed is 2^120, so the 128-bit product cannot overflow.
    const Wide target = Wide (value) << (32 * root);
    uint64_t low = 0, high = uint64_t (1) << 40;
    while (low < high)
    {
        // Rounding the midpoint up is what ends the loop: with high == low + 1, rounding down
        // would pick low again and never advance.
        const uint64_t mid = low + (high - low + 1) / 2;
        Wide power = 1;
        for (int i = 0; i < root; ++i)
            power *= mid;
        if (power <= target)
            low = mid;
        else
            high = mid - 1;
    }
    // Narrowing to 32 bits drops the integer part of the root and keeps the fraction, so
    // 0x16A09E667 becomes 0x6A09E667.
    return uint32_t (low);
}

struct Sha256Constants
{
    uint32_t rounds[64] {};
    uint32_t initial[8] {};

    constexpr Sha256Constants()
    {
        int found = 0;
        for (uint32_t candidate = 2; found < 64; ++candidate)
        {
            bool prime = true;
            for (uint32_t d = 2; d * d <= candidate; ++d)
                if (candidate % d == 0)
                    prime = false;
            if (! prime)
                continue;
            // The first eight primes serve both tables, so this must use found before the line
            // below increments it.
            if (found < 8)
                initial[found] = rootFractionBits (candidate, 2);
            rounds[found++] = rootFractionBits (candidate, 3);
        }
    }
};

constexpr Sha256Constants sha256Constants;

// n must lie between 1 and 31, because a shift by 32 is undefined. The callers here use 2 to 25.
constexpr uint32_t rotateRight (uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256Block (uint32_t state[8], const uint8_t* block)
{
    uint32_t w[64];
    // Message words are big-endian, unlike the little-endian fields of the container around them.
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t (block[4 * t]) << 24) | (uint32_t (block[4 * t + 1]) << 16) | (uint32_t (block[4 * t + 2]) << 8) | block[4 * t + 3];
    for (int t = 16; t < 64; ++t)
    {
        const uint32_t s0 = rotateRight (w[t - 15], 7) ^ rotateRight (w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotateRight (w[t - 2], 17) ^ rotateRight (w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t)
    {
        const uint32_t t1 = h + (rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25)) + ((e & f) ^ (~e & g))
                            + sha256Constants.rounds[t] + w[t];
        const uint32_t t2 = (rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The block's result is added to the incoming state, modulo 2^32, so each block depends on all
    // blocks before it.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

std::array<uint8_t, 32> sha256 (const uint8_t* data, size_t size)
{
    uint32_t state[8];
    std::copy (std::begin (sha256Constants.initial), std::end (sha256Constants.initial), state);
    size_t done = 0;
    for (; size - done >= 64; done += 64)
        sha256Block (state, data + done);

    // Holds the unfinished last block plus padding: a 0x80 byte, zeros and an 8-byte length. With
    // 55 bytes left it all fits into 64; with 56 it needs 65, so a second block is used.
    uint8_t tail[128] = {};
    const size_t rest = size - done;
    std::memcpy (tail, data + done, rest);
    tail[rest] = 0x80;
    const size_t tailSize = rest + 1 + 8 <= 64 ? 64 : 128;
    const uint64_t bits = uint64_t (size) * 8;
    // The length is counted in bits and stored big-endian in the last eight bytes of the padded
    // tail.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = uint8_t (bits >> (8 * i));
    for (size_t at = 0; at < tailSize; at += 64)
        sha256Block (state, tail + at);

    std::array<uint8_t, 32> digest {};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            digest[size_t (4 * i + k)] = uint8_t (state[i] >> (24 - 8 * k));
    return digest;
}

// Built from single bytes, so p needs no alignment and the result does not depend on the machine's
// byte order.
uint32_t readLE32 (const uint8_t* p)
{
    return uint32_t (p[0]) | (uint32_t (p[1]) << 8) | (uint32_t (p[2]) << 16) | (uint32_t (p[3]) << 24);
}

uint64_t readLE64 (const uint8_t* p) { return uint64_t (readLE32 (p)) | (uint64_t (readLE32 (p + 4)) << 32); }

uint32_t readBE16 (const uint8_t* p) { return (uint32_t (p[0]) << 8) | p[1]; }

// ---- container constants -----------------------------------------------------------------------

constexpr uint8_t kStreamMagic[6] = { 0xFD, '7', 'z', 'X', 'Z', 0x00 };
constexpr uint8_t kFooterMagic[2] = { 'Y', 'Z' };
constexpr size_t kStreamHeaderSize = 12;
constexpr size_t kStreamFooterSize = 12;
constexpr uint64_t kLzma2FilterId = 0x21;
constexpr uint8_t kMaxDictionarySizeCode = 40;

enum CheckType : uint8_t
{
    checkNone = 0,
    checkCrc32 = 1,
    checkCrc64 = 4,
    checkSha256 = 10
};

constexpr uint32_t checkFieldSize (uint8_t type)
{
    // The size doubles every three type numbers: type 1 gives 4, type 4 gives 8 and type 10 gives
    // 4 << 3 = 32 bytes. Type 0 needs its own case, since the formula would give it 4.
    return type == 0 ? 0u : 4u << ((type - 1) / 3);
}

// ---- LZMA model (lc 3, lp 0, pb 2 only) -------------------------------------------------------

constexpr uint8_t kSupportedProperties = 0x5D; // (pb * 5 + lp) * 9 + lc
constexpr uint32_t kLiteralContextBits = 3;
constexpr uint32_t kPosStates = 4;
constexpr uint32_t kStates = 12;
constexpr uint32_t kLenStates = 4;
constexpr uint32_t kPosSlotBits = 6;
// Distance slots 4 to 13 read all their extra bits from modelled trees. From slot 14 on, whose
// first distance is kFullDistances, the upper bits are unmodelled and only the lowest kAlignBits
// use a tree.
constexpr uint32_t kEndPosModelIndex = 14;
constexpr uint32_t kFullDistances = 128;
constexpr uint32_t kAlignBits = 4;
constexpr uint32_t kMatchMinLength = 2;
// Half of the 2048 scale, so a fresh model takes 0 and 1 as equally likely.
constexpr uint16_t kProbabilityInit = 1024;

// Offsets of the probability groups in one flat table.
constexpr uint32_t kLengthChoice = 0;
constexpr uint32_t kLengthChoice2 = 1;
// The low and mid groups have eight entries for each position state; the high group of 256 is
// shared by them all.
constexpr uint32_t kLengthLow = 2;
constexpr uint32_t kLengthMid = kLengthLow + kPosStates * 8;
constexpr uint32_t kLengthHigh = kLengthMid + kPosStates * 8;
constexpr uint32_t kLengthModelSize = kLengthHigh + 256;

// Each group starts where the one before it ends. Changing a group's size moves everything after
// it, so an offset must stay derived from its predecessor and not become a fixed number.
constexpr uint32_t kIsMatch = 0;
constexpr uint32_t kIsRep = kIsMatch + kStates * kPosStates;
constexpr uint32_t kIsRepG0 = kIsRep + kStates;
constexpr uint32_t kIsRepG1 = kIsRepG0 + kStates;
constexpr uint32_t kIsRepG2 = kIsRepG1 + kStates;
constexpr uint32_t kIsRep0Long = kIsRepG2 + kStates;
constexpr uint32_t kPosSlot = kIsRep0Long + kStates * kPosStates;
constexpr uint32_t kPosSpecial = kPosSlot + (kLenStates << kPosSlotBits);
constexpr uint32_t kAlign = kPosSpecial + kFullDistances - kEndPosModelIndex;
constexpr uint32_t kMatchLength = kAlign + (1u << kAlignBits);
constexpr uint32_t kRepLength = kMatchLength + kLengthModelSize;
constexpr uint32_t kLiteral = kRepLength + kLengthModelSize;
// Each literal context takes 0x300 entries: 0x100 for plain literals and 0x100 for each value of
// the match bit in literals that follow a match.
constexpr uint32_t kProbabilityCount = kLiteral + (0x300u << kLiteralContextBits);

// What the decoder learns from one compressed chunk to the next. The rep entries hold the last
// four match distances, newest first, each stored as the real distance minus one.
struct LzmaModel
{
    uint16_t probs[kProbabilityCount];
    uint32_t state = 0;
    uint32_t rep[4] = {};

    void reset()
    {
        std::fill (std::begin (probs), std::end (probs), kProbabilityInit);
        state = 0;
        std::fill (std::begin (rep), std::end (rep), 0u);
    }
};

// Range decoder over one chunk's packed bytes. Bytes wanted past the chunk read as zero; the
// count of bytes taken keeps growing so that the end-of-chunk check notices.
class RangeDecoder
{
public:
    RangeDecoder (const uint8_t* packed, size_t packedSize) : data (packed), size (packedSize) {}

    bool init()
    {
        // The packed data opens with a zero byte, followed by the first four bytes of code,
        // highest first. Five bytes are therefore taken before the first bit is decoded.
        if (next() != 0)
            return false;
        for (int i = 0; i < 4; ++i)
            code = (code << 8) | next();
        return true;
    }

    // A complete chunk leaves code at zero with exactly its packed bytes taken. Leftover bytes
    // leave pos below size, and reading too far pushes it above.
    bool finishedCleanly() const { return code == 0 && pos == size; }

    uint32_t bit (uint16_t& prob)
    {
        // prob is the chance of a 0 bit in 2048ths, and it splits the range in that proportion.
        // With prob 1024, a 0 bit raises it by (2048 - 1024) >> 5 to 1056 and a 1 bit lowers it to
        // 992. From that start it stays within 31 to 2017, so neither part of the range can become
        // empty.
        const uint32_t bound = (range >> 11) * prob;
        uint32_t result;
        if (code < bound)
        {
            range = bound;
            prob = uint16_t (prob + ((2048 - prob) >> 5));
            result = 0;
        }
        else
        {
            range -= bound;
            code -= bound;
            prob = uint16_t (prob - (prob >> 5));
            result = 1;
        }
        normalise();
        return result;
    }

    uint32_t directBits (uint32_t count)
    {
        uint32_t result = 0;
        while (count-- > 0)
        {
            // These bits have no model: the range is simply halved, and the upper half means 1.
            range >>= 1;
            uint32_t b = 0;
            if (code >= range)
            {
                code -= range;
                b = 1;
            }
            result = (result << 1) | b;
            normalise();
        }
        return result;
    }

    uint32_t tree (uint16_t* probs, uint32_t bits)
    {
        // m carries a leading 1 that marks the depth, so each bit prefix has its own probability
        // and index 0 is not used. Reading 1, 0, 1 with three bits takes m through 3, 6 and 13,
        // and 13 - 8 gives 5.
        uint32_t m = 1;
        for (uint32_t i = 0; i < bits; ++i)
            m = (m << 1) | bit (probs[m]);
        return m - (1u << bits);
    }

    uint32_t reverseTree (uint16_t* probs, uint32_t bits)
    {
        // Walks the same kind of tree, but the first bit read is the lowest of the symbol: 1, 1, 0
        // gives 3.
        uint32_t m = 1, symbol = 0;
        for (uint32_t i = 0; i < bits; ++i)
        {
            const uint32_t b = bit (probs[m]);
            m = (m << 1) | b;
            symbol |= b << i;
        }
        return symbol;
    }

private:
    uint8_t next()
    {
        const uint8_t b = pos < size ? data[pos] : 0;
        ++pos;
        return b;
    }

    void normalise()
    {
        // Keeps range at 2^24 or more before each decoding step, so that range >> 11 keeps enough
        // precision. One byte is enough, as a single step cannot shrink the range by more than
        // that restores.
        if (range < (1u << 24))
        {
            range <<= 8;
            code = (code << 8) | next();
        }
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint32_t code = 0;
};

uint32_t decodeLength (RangeDecoder& rc, uint16_t* model, uint32_t posState)
{
    // The result is the match length less kMatchMinLength: 0 to 7 from the low tree, 8 to 15 from
    // the mid tree and 16 to 271 from the high one.
    if (rc.bit (model[kLengthChoice]) == 0)
        return rc.tree (model + kLengthLow + posState * 8, 3);
    if (rc.bit (model[kLengthChoice2]) == 0)
        return 8 + rc.tree (model + kLengthMid + posState * 8, 3);
    return 16 + rc.tree (model + kLengthHigh, 8);
}

uint32_t decodeDistance (RangeDecoder& rc, uint16_t* probs, uint32_t length)
{
    // length still lacks kMatchMinLength here, so matches of 2, 3 and 4 bytes get their own slot
    // trees and longer ones share the last.
    const uint32_t lenState = std::min (length, kLenStates - 1);
    const uint32_t slot = rc.tree (probs + kPosSlot + (lenState << kPosSlotBits), kPosSlotBits);
    // The result is the distance minus one, so 0 means the previous byte. Slots 0 to 3 are the
    // value itself.
    if (slot < 4)
        return slot;
    // The slot gives the top two bits and the number of bits below them. Slot 5 has one extra bit
    // and a base of 3 << 1 = 6, so it covers 6 and 7.
    const uint32_t directCount = (slot >> 1) - 1;
    uint32_t distance = (2 | (slot & 1)) << directCount;
    // The trees of these slots lie packed one after another, and the - 1 makes up for tree indices
    // starting at 1. Slot 4 has base 4, so its offset is -1 and its only node lands on entry 0.
    if (slot < kEndPosModelIndex)
        return distance + rc.reverseTree (probs + kPosSpecial + distance - slot - 1, directCount);
    distance += rc.directBits (directCount - kAlignBits) << kAlignBits;
    return distance + rc.reverseTree (probs + kAlign, kAlignBits);
}

// Decodes one LZMA chunk into out[pos, end). Matches may reach back to dictStart, not before.
bool decodeLzmaChunk (LzmaModel& m, RangeDecoder& rc, uint8_t* out, uint32_t dictStart, uint32_t pos, uint32_t end)
{
    uint16_t* probs = m.probs;
    uint32_t& state = m.state;
    uint32_t* rep = m.rep;

    while (pos < end)
    {
        const uint32_t posState = (pos - dictStart) & (kPosStates - 1);
        // The number of bytes a match may reach back over. As stored distances are one too small,
        // a distance is valid only while it is less than this.
        const uint32_t available = pos - dictStart;

        if (rc.bit (probs[kIsMatch + state * kPosStates + posState]) == 0)
        {
            // The top three bits of the previous byte choose the literal context. Right after a
            // dictionary reset there is no such byte, and 0 stands in.
            const uint32_t previous = available > 0 ? out[pos - 1] : 0;
            uint16_t* lit = probs + kLiteral + 0x300 * (previous >> (8 - kLiteralContextBits));
            uint32_t symbol = 1;
            // States from 7 up mean that the last item was a match. The literal is then decoded
            // against the byte that match would have continued with.
            if (state >= 7)
            {
                if (rep[0] >= available)
                    return false;
                uint32_t matchByte = out[pos - rep[0] - 1];
                do
                {
                    const uint32_t matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    const uint32_t b = rc.bit (lit[((1 + matchBit) << 8) + symbol]);
                    symbol = (symbol << 1) | b;
                    // The match byte helps only while its bits agree with the literal's. After the
                    // first difference, the remaining bits come from the plain probabilities
                    // below.
                    if (b != matchBit)
                        break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100)
                symbol = (symbol << 1) | rc.bit (lit[symbol]);
            out[pos++] = uint8_t (symbol);
            // Each literal moves the state away from the match states in steps: 7 goes to 4, then
            // 1, then 0.
            state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
            continue;
        }

        uint32_t length;
        if (rc.bit (probs[kIsRep + state]) == 0)
        {
            length = decodeLength (rc, probs + kMatchLength, posState);
            state = state < 7 ? 7 : 10;
            const uint32_t distance = decodeDistance (rc, probs, length);
            if (distance == 0xFFFFFFFFu) // end marker: not allowed inside a sized chunk
                return false;
            // A new distance pushes out the oldest. This precedes the range check, which is made
            // once below for new and repeated distances alike.
            rep[3] = rep[2];
            rep[2] = rep[1];
            rep[1] = rep[0];
            rep[0] = distance;
        }
        else
        {
            if (rc.bit (probs[kIsRepG0 + state]) == 0)
            {
                if (rc.bit (probs[kIsRep0Long + state * kPosStates + posState]) == 0)
                {
                    // A single byte repeated from the newest distance. It has no coded length and
                    // leaves the loop body here, so it needs its own range check.
                    if (rep[0] >= available)
                        return false;
                    state = state < 7 ? 9 : 11;
                    out[pos] = out[pos - rep[0] - 1];
                    ++pos;
                    continue;
                }
            }
            else
            {
                // The chosen older distance moves to the front and those before it shift back by
                // one. Choosing rep[2] from {a, b, c, d} leaves {c, a, b, d}.
                uint32_t distance;
                if (rc.bit (probs[kIsRepG1 + state]) == 0)
                {
                    distance = rep[1];
                }
                else
                {
                    if (rc.bit (probs[kIsRepG2 + state]) == 0)
                    {
                        distance = rep[2];
                    }
                    else
                    {
                        distance = rep[3];
                        rep[3] = rep[2];
                    }
                    rep[2] = rep[1];
                }
                rep[1] = rep[0];
                rep[0] = distance;
            }
            length = decodeLength (rc, probs + kRepLength, posState);
            state = state < 7 ? 8 : 11;
        }

        length += kMatchMinLength;
        // Both tests must come before the copy: the first keeps the source inside the window, the
        // second keeps the match from running past the chunk's declared size.
        if (rep[0] >= available || length > end - pos)
            return false;
        const uint8_t* from = out + pos - rep[0] - 1;
        // The copy must go forward byte by byte because source and target may overlap. With a
        // stored distance of 0 and length 5, the last byte is repeated five times, which memcpy
        // would not ensure.
        for (uint32_t i = 0; i < length; ++i)
            out[pos + i] = from[i];
        pos += length;
    }
    return true;
}

// ---- the stream --------------------------------------------------------------------------------

struct BlockRecord
{
    uint64_t unpaddedSize;
    uint64_t uncompressedSize;
};

class XzStreamDecoder
{
public:
    // With a null output, capacity is ignored and only kXzMaxDecodedSize limits the size.
    XzStreamDecoder (const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t capacity)
        : in (input), size (inputSize), out (output), limit (output ? std::min (capacity, kXzMaxDecodedSize) : kXzMaxDecodedSize)
    {
    }

    bool run()
    {
        // This minimum lets the header be read below without further bounds tests.
        if (size < kStreamHeaderSize + kStreamFooterSize)
            return false;
        if (std::memcmp (in, kStreamMagic, sizeof (kStreamMagic)) != 0)
            return false;
        if (in[6] != 0 || (in[7] & 0xF0) != 0 || crc32 (in + 6, 2) != readLE32 (in + 8))
            return false;
        checkType = in[7];
        if (checkType != checkNone && checkType != checkCrc32 && checkType != checkCrc64 && checkType != checkSha256)
            return false;

        size_t pos = kStreamHeaderSize;
        for (;;)
        {
            if (pos >= size)
                return false;
            // A block starts with its header size code, which is not zero; a zero byte here marks
            // the index.
            if (in[pos] == 0)
                break;
            if (! readBlock (pos))
                return false;
        }
        size_t indexSize = 0;
        if (! readIndex (pos, indexSize))
            return false;
        if (! readFooter (pos, indexSize))
            return false;
        // Only zero padding in whole 4-byte groups may follow the stream.
        if ((size - pos) % 4 != 0)
            return false;
        for (; pos < size; ++pos)
            if (in[pos] != 0)
                return false;
        return true;
    }

    // Bytes decoded so far, and the offset of the next output byte. It moves on only after a chunk
    // has been accepted, so a failing chunk's bytes are not counted.
    uint32_t produced = 0;

private:
    // Reads seven bits per byte, lowest group first, with the top bit set when more follow: 0x80
    // 0x01 is 128. Nine bytes at most give 63 bits, so the shifts stay within the value. pos may
    // have moved even when this fails.
    bool readVli (size_t& pos, size_t end, uint64_t& value) const
    {
        value = 0;
        for (int i = 0; i < 9; ++i)
        {
            if (pos >= end)
                return false;
            const uint8_t b = in[pos++];
            if (i > 0 && b == 0)
                return false; // not the shortest form
            value |= uint64_t (b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }

    bool readBlock (size_t& pos)
    {
        const size_t blockStart = pos;
        // The size code counts 4-byte units less one and includes itself and the CRC, so 2 means
        // 12 bytes. run() calls this only for a nonzero code, so at least 8 bytes are there and
        // the flags byte lies before the CRC.
        const size_t headerSize = (size_t (in[pos]) + 1) * 4;
        if (headerSize > size - pos)
            return false;
        const size_t headerEnd = pos + headerSize - 4;
        if (crc32 (in + pos, headerSize - 4) != readLE32 (in + headerEnd))
            return false;

        const uint8_t flags = in[pos + 1];
        if ((flags & 0x3C) != 0 || (flags & 0x03) != 0) // reserved bits, or more than one filter
            return false;
        size_t p = pos + 2;
        uint64_t declaredPacked = 0, declaredUnpacked = 0;
        const bool hasPacked = (flags & 0x40) != 0, hasUnpacked = (flags & 0x80) != 0;
        if (hasPacked && (! readVli (p, headerEnd, declaredPacked) || declaredPacked == 0))
            return false;
        if (hasUnpacked && ! readVli (p, headerEnd, declaredUnpacked))
            return false;
        uint64_t filterId = 0, propertySize = 0;
        if (! readVli (p, headerEnd, filterId) || filterId != kLzma2FilterId)
            return false;
        if (! readVli (p, headerEnd, propertySize) || propertySize != 1 || p >= headerEnd)
            return false;
        // The dictionary size is only range-checked. No separate window is allocated, since
        // matches read straight from the output.
        if (in[p++] > kMaxDictionarySizeCode)
            return false;
        for (; p < headerEnd; ++p)
            if (in[p] != 0)
                return false;

        pos = blockStart + headerSize;
        const size_t dataStart = pos;
        const uint32_t blockOutputStart = produced;
        if (! readLzma2 (pos))
            return false;
        // Taken before the padding is skipped, because the declared size and the index both leave
        // padding out.
        const uint64_t packedSize = pos - dataStart;
        const uint64_t unpackedSize = produced - blockOutputStart;
        if ((hasPacked && declaredPacked != packedSize) || (hasUnpacked && declaredUnpacked != unpackedSize))
            return false;

        while (pos % 4 != 0)
        {
            if (pos >= size || in[pos] != 0)
                return false;
            ++pos;
        }
        const uint32_t checkSize = checkFieldSize (checkType);
        if (checkSize > size - pos)
            return false;
        // When only sizing there are no decoded bytes to check, but the field must still be passed
        // over.
        if (out != nullptr && ! checkMatches (in + pos, out + blockOutputStart, unpackedSize))
            return false;
        pos += checkSize;

        // Kept for comparison with the index. A 12-byte header, 21 packed bytes and a 4-byte check
        // are recorded as 37, although the padded block takes up 40.
        blocks.push_back ({ headerSize + packedSize + checkSize, unpackedSize });
        return true;
    }

    bool checkMatches (const uint8_t* field, const uint8_t* data, uint64_t dataSize) const
    {
        switch (checkType)
        {
            case checkCrc32: return crc32 (data, size_t (dataSize)) == readLE32 (field);
            case checkCrc64: return crc64 (data, size_t (dataSize)) == readLE64 (field);
            case checkSha256:
            {
                const auto digest = sha256 (data, size_t (dataSize));
                return std::memcmp (digest.data(), field, digest.size()) == 0;
            }
            default: return true;
        }
    }

    bool readLzma2 (size_t& pos)
    {
        // Each block starts afresh: its first chunk must reset the dictionary, and its first
        // compressed chunk must bring properties. Matches therefore cannot reach into an earlier
        // block.
        bool needDictionaryReset = true, needProperties = true;
        uint32_t dictStart = produced;
        for (;;)
        {
            if (pos >= size)
                return false;
            const uint8_t control = in[pos++];
            if (control == 0x00)
                return true;

            if (control == 0x01 || control >= 0xE0)
            {
                needDictionaryReset = false;
                dictStart = produced;
            }
            else if (needDictionaryReset)
            {
                return false;
            }

            if (control >= 0x80)
            {
                if (size - pos < 4)
                    return false;
                // The five low control bits extend the 16-bit size, and both sizes are stored less
                // one. Control 0xE1 followed by 0x00 0x0F gives 65536 + 15 + 1 = 65552 bytes.
                const uint32_t unpacked = ((uint32_t (control) & 0x1F) << 16) + readBE16 (in + pos) + 1;
                const uint32_t packed = readBE16 (in + pos + 2) + 1;
                pos += 4;
                if (control >= 0xC0)
                {
                    if (pos >= size || in[pos] != kSupportedProperties)
                        return false;
                    ++pos;
                    needProperties = false;
                }
                else if (needProperties)
                {
                    return false;
                }
                // Added in 64 bits so that the sum cannot wrap round and slip under the limit.
                if (uint64_t (produced) + unpacked > limit)
                    return false;
                // Sizing relies on the size declared by the chunk and steps over the packed bytes
                // undecoded.
                if (out == nullptr)
                {
                    if (packed > size - pos)
                        return false;
                    produced += unpacked;
                    pos += packed;
                    continue;
                }
                if (packed > size - pos)
                    return false;
                if (! model)
                    model = std::make_unique<LzmaModel>();
                // Control bytes 0x80 to 0x9F go on with the previous chunk's probabilities, state
                // and distances. A block's first compressed chunk is 0xC0 or above, so the model
                // is reset before its first use there.
                if (control >= 0xA0)
                    model->reset();
                RangeDecoder rc (in + pos, packed);
                if (! rc.init())
                    return false;
                if (! decodeLzmaChunk (*model, rc, out, dictStart, produced, produced + unpacked))
                    return false;
                if (! rc.finishedCleanly())
                    return false;
                pos += packed;
                produced += unpacked;
            }
            else if (control <= 0x02)
            {
                if (size - pos < 2)
                    return false;
                const uint32_t unpacked = readBE16 (in + pos) + 1;
                pos += 2;
                if (uint64_t (produced) + unpacked > limit || unpacked > size - pos)
                    return false;
                // Stored bytes join the window like decoded ones, so later matches can refer to
                // them.
                if (out != nullptr)
                    std::memcpy (out + produced, in + pos, unpacked);
                pos += unpacked;
                produced += unpacked;
            }
            else
            {
                return false; // 0x03 to 0x7F are not LZMA2 control bytes
            }
        }
    }

    bool readIndex (size_t& pos, size_t& indexSize) const
    {
        // The zero marker is stepped over, but indexStart keeps it inside the CRC and the padding
        // count.
        const size_t indexStart = pos++;
        uint64_t count = 0;
        if (! readVli (pos, size, count) || count != blocks.size())
            return false;
        // Records must match the decoded blocks in number, order and both sizes.
        for (const auto& block : blocks)
        {
            uint64_t unpadded = 0, unpacked = 0;
            if (! readVli (pos, size, unpadded) || ! readVli (pos, size, unpacked))
                return false;
            if (unpadded != block.unpaddedSize || unpacked != block.uncompressedSize)
                return false;
        }
        while ((pos - indexStart) % 4 != 0)
        {
            if (pos >= size || in[pos] != 0)
                return false;
            ++pos;
        }
        if (size - pos < 4 || crc32 (in + indexStart, pos - indexStart) != readLE32 (in + pos))
            return false;
        pos += 4;
        // Includes the marker, padding and CRC, which is the size the footer repeats.
        indexSize = pos - indexStart;
        return true;
    }

    bool readFooter (size_t& pos, size_t indexSize) const
    {
        if (size - pos < kStreamFooterSize)
            return false;
        const uint8_t* footer = in + pos;
        if (crc32 (footer + 4, 6) != readLE32 (footer))
            return false;
        // The footer stores the index size in 4-byte units less one, so an 8-byte index is stored
        // as 1. The 64-bit sum keeps the largest stored value from wrapping.
        if ((uint64_t (readLE32 (footer + 4)) + 1) * 4 != indexSize)
            return false;
        // The footer must repeat the two flag bytes of the stream header.
        if (footer[8] != in[6] || footer[9] != in[7] || std::memcmp (footer + 10, kFooterMagic, 2) != 0)
            return false;
        pos += kStreamFooterSize;
        return true;
    }

    const uint8_t* in;
    size_t size;
    uint8_t* out;
    uint32_t limit;
    uint8_t checkType = 0;
    std::vector<BlockRecord> blocks;
    std::unique_ptr<LzmaModel> model;
};
} // namespace

bool decodeXz (const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t& length)
{
    // length is the capacity on entry and the number of decoded bytes on return, even after a
    // failure. A null input counts as empty, so it fails the minimum size test and reports 0.
    XzStreamDecoder decoder (input, input != nullptr ? inputLength : 0, output, length);
    const bool ok = decoder.run();
    length = decoder.produced;
    return ok;
}
} // namespace strumvex
