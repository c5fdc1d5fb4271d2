// The export: standard TI-Text that the updater's loader and srec_cat read
// back as the memory the held image describes.
#include "app/firmware_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bsl/ti_text.h"
#include "support/temp_dir.h"

namespace halv {
namespace {

using Memory = std::map<uint32_t, uint8_t>;

// The memory an in-memory image text and its vectors describe, read
// independently of the exporter: a word's four digits are its high byte,
// then its low byte, which memory holds first.
Memory MemoryOf(const HostBSL& host) {
  Memory memory;
  const std::string text = host.image_text;
  uint32_t address = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '@') {
      address = static_cast<uint32_t>(std::stoul(text.substr(i + 1, 5), nullptr, 16));
      i += 6;
      continue;
    }
    const uint32_t word = static_cast<uint32_t>(std::stoul(text.substr(i, 4), nullptr, 16));
    memory[address++] = static_cast<uint8_t>(word & 0xFF);
    memory[address++] = static_cast<uint8_t>(word >> 8);
    i += 4;
  }
  for (int v = 0; v < kVectorCount; ++v) {
    memory[0xFFE0 + 2 * v] = static_cast<uint8_t>(host.vectors[v] & 0xFF);
    memory[0xFFE0 + 2 * v + 1] = static_cast<uint8_t>(host.vectors[v] >> 8);
  }
  return memory;
}

// The memory of an Intel hex file (data, extended segment and extended
// linear address records).
Memory MemoryOfIntelHex(const std::string& hex) {
  Memory memory;
  uint32_t base = 0;
  size_t at = 0;
  while ((at = hex.find(':', at)) != std::string::npos) {
    auto byte = [&](size_t k) {
      return static_cast<uint32_t>(std::stoul(hex.substr(at + 1 + 2 * k, 2), nullptr, 16));
    };
    const uint32_t count = byte(0);
    const uint32_t offset = byte(1) << 8 | byte(2);
    const uint32_t type = byte(3);
    if (type == 0) {
      for (uint32_t k = 0; k < count; ++k)
        memory[base + offset + k] = static_cast<uint8_t>(byte(4 + k));
    } else if (type == 2) {
      base = (byte(4) << 8 | byte(5)) << 4;
    } else if (type == 4) {
      base = (byte(4) << 8 | byte(5)) << 16;
    }
    at += 1;
  }
  return memory;
}

TEST(TiTextExport, WritesBytesInMemoryOrderSixteenALineWithVectorsAndQ) {
  uint32_t vectors[kVectorCount];
  for (uint32_t& v : vectors) v = 0xFFFF;
  vectors[15] = 0x8000;
  std::string text;
  std::string error;
  ASSERT_TRUE(StandardTIText("@0800040310A00@0FE00010003020504070609080B0A0D0C0F0E1110", vectors,
                             &text, &error))
      << error;
  const std::string ff8 = "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n";
  EXPECT_EQ(text,
            "@8000\n31 40 00 0A\n"
            "@FE00\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10 11\n"
            "@FFE0\n" +
                ff8 + "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 80\nq\n");
}

TEST(TiTextExport, AnImageTextNotInTheInMemoryFormIsRefused) {
  uint32_t vectors[kVectorCount] = {};
  for (const char* bad : {"", "8000", "@800", "@0800", "@08000403", "@08000403G", "@08000 4031",
                          "@0800040310A00x", "@08000403@0900040310A00", "@XYZ00"}) {
    std::string text;
    std::string error;
    EXPECT_FALSE(StandardTIText(bad, vectors, &text, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// The built-in image, exported and loaded back with --firmware's loader:
// the identical image text and vectors.
TEST(TiTextExport, TheLoaderReadsTheExportBackIntoTheIdenticalImage) {
  halv::test::TempDir dir;
  DiagLog log;
  HostBSL exported(&log);
  ASSERT_EQ(exported.construction_error, 0);
  const std::string path = dir.File("PUMATIC-1-06.txt");
  ASSERT_EQ(ExportTIText(exported, path, &log), 1);
  HostBSL loaded(&log);
  ASSERT_EQ(BSLLoadTIFile(&loaded, path.c_str()), 1);
  EXPECT_STREQ(loaded.image_text, exported.image_text);
  EXPECT_EQ(loaded.image_length, exported.image_length);
  for (int v = 0; v < kVectorCount; ++v) EXPECT_EQ(loaded.vectors[v], exported.vectors[v]) << v;
  EXPECT_EQ(loaded.image_kind, exported.image_kind);
  EXPECT_EQ(loaded.image_version, 106u);
  EXPECT_EQ(ExportTIText(exported, dir.File("missing/x.txt"), &log), -2);
}

// srec_cat, a tool of its own, reads the export as the same memory.
TEST(TiTextExport, SrecCatReadsTheSameMemory) {
#ifndef HALV_SREC_CAT
  GTEST_SKIP() << "srec_cat is not installed (tools/bootstrap.sh installs it)";
#else
  halv::test::TempDir dir;
  DiagLog log;
  HostBSL host(&log);
  const std::string path = dir.File("image.txt");
  ASSERT_EQ(ExportTIText(host, path, &log), 1);
  const std::string hex = dir.File("image.hex");
  const std::string command =
      std::string(HALV_SREC_CAT) + " '" + path + "' -TI_Txt -o '" + hex + "' -Intel 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  const Memory expected = MemoryOf(host);
  const Memory read = MemoryOfIntelHex(halv::test::ReadWholeFile(hex));
  EXPECT_EQ(read.size(), expected.size());
  EXPECT_TRUE(read == expected);
#endif
}

}  // namespace
}  // namespace halv
