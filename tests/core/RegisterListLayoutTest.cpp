// The stored register list's layout: the entry that holds each register, and the EEPROM address
// of the entry a mirrored gain or offset write rewrites.
#include <gtest/gtest.h>

#include "orvane/core/ColourRegisters.h"

namespace {

struct EntryCase {
    int reg;
    int entry;  // -1: the stored list does not keep the register
};

// The fixed assignment every writer of the list shares.
constexpr EntryCase kEntries[] = {
    {0x68, 0},   {0x69, 1},   {0x5A, 2},   {0x60, 3},   {0x5B, 4},   {0x61, 5},   {0x5C, 6},  {0x62, 7},
    {0x5D, 8},   {0x63, 9},   {0x40, 10},  {0x41, 11},  {0x42, 12},  {0x43, 13},  {0x44, 14}, {0x45, 15},
    {0x46, 16},  {0x47, 17},  {0x48, 18},  {0x52, 19},  {0x55, 20},  {0x53, 21},  {0x56, 22}, {0x54, 23},
    {0x57, 24},  {0x20, 25},  {0x80, 26},  {0x50, 27},  {0x10B, 28}, {0xF7, -1},  {0xFF, -1}, {0x10C, -1},
    {0xF6, -1},  {0x136, -1}, {0x01, -1},
};

TEST(RegisterListLayout, EachRegisterHasItsFixedEntry) {
    for (const EntryCase& c : kEntries) {
        EXPECT_EQ(orvane::ListEntryOf(c.reg), c.entry) << std::hex << "register 0x" << c.reg;
    }
}

TEST(RegisterListLayout, EveryStoredEntryHoldsTheRegisterThatFindsIt) {
    for (int k = 0; k < orvane::kStoredListEntries; ++k) {
        EXPECT_EQ(orvane::ListEntryOf(orvane::kListEntryRegisters[k]), k) << "entry " << k;
    }
}

TEST(RegisterListLayout, MirroredColourWritesRewriteTheirOwnEntry) {
    const struct {
        int reg;
        int address;  // 0: a write of it leaves the stored list alone
    } cases[] = {{0x40, 0xC92C}, {0x44, 0xC93C}, {0x48, 0xC94C}, {0x55, 0xC954}, {0x56, 0xC95C},
                 {0x57, 0xC964}, {0x41, 0},      {0x52, 0},      {0x68, 0},      {0x10B, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(orvane::ColourRecordAddress(c.reg), c.address) << std::hex << "register 0x" << c.reg;
    }
}

}  // namespace
