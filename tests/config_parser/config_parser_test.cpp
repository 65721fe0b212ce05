/*
 * Tests korvane_parse_config on text written to a temporary file, checking how sections, keys,
 * value lists, comments and code blocks fill a CameraConfigRecord. The parser returns 0 when every
 * line is accepted, -1 when the file cannot be read, and otherwise a line number: the first
 * refused line, or the line where an open code block was cut. Lines after a refused one are still
 * applied. The fixture frees the record's register and control lists after each test. Tests that
 * parse twice free and zero the record between calls, so lists do not carry over.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "korvane_config_parser.h"
#include "temp_dir.h"

namespace Korvane::testing {
namespace {

// Parses `text` from a file; the record's lists are freed with the fixture.
class ConfigParserTest : public ::testing::Test {
protected:
    // Runs even after a failed assertion. It frees whatever lists the last parse allocated, and it
    // is harmless on a zeroed record.
    void TearDown() override { korvane_free_config(&config); }

    // Each call writes the text to camera.cfg in the test's own directory and returns the parser's
    // result code unchanged.
    int parse(const std::string& text) { return korvane_parse_config(dir.write("camera.cfg", text).c_str(), &config); }

    TempDir dir;
    // Value-initialised, so the counts, list pointers and strings start at zero before the first
    // parse.
    CameraConfigRecord config{};
};

// UNKNOWN_KEY in the camera section and OTHER in the board section are ignored without being
// reported, since the result is still 0.
TEST_F(ConfigParserTest, FillsCameraRegisterAndControlSections) {
    const int result = parse(
        "; adapter configuration\n"
        "# another comment\n"
        "// and another\n"
        "[camera parameter]\n"
        "CFG_MODE = 2\n"
        "TYPE = ZEF4471 module\n"
        "SIZE = 640, 480\n"
        "BIT_WIDTH = 0x0C\n"
        "FORMAT = 1, 2\n"
        "I2C_MODE = 1\n"
        "I2C_ADDR = 0x0C ; microcontroller\n"
        "TRANS_LVL = 3\n"
        "UNKNOWN_KEY = 7\n"
        "[board parameter]\n"
        "REG = 0x10, 20, -3\n"
        "VRCMD = 0xA1\n"
        "DELAY: 5\n"
        "OTHER = 1\n"
        "[register parameter]\n"
        "REG = 0x216c, 0x10\n"
        "[control parameter]\n"
        "MIN_VALUE = -10\n"
        "MAX_VALUE = 0x7FFFFFFFFF\n"
        "STEP = 2\n"
        "DEF = 4\n"
        "CTRL_NAME = Exposure\n"
        "FUNC_NAME = set_exposure\n"
        "[control parameter]\n"
        "CTRL_NAME = Gain\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(config.cfg_mode, 2);
    EXPECT_STREQ(config.type, "ZEF4471 module");
    EXPECT_EQ(config.width, 640u);
    EXPECT_EQ(config.height, 480u);
    // 0x0C is read as hexadecimal, giving 12.
    EXPECT_EQ(config.bit_width, 12);
    // The two FORMAT values are packed as (first << 8) | second, so "1, 2" becomes 0x0102.
    EXPECT_EQ(config.format, 0x0102);
    EXPECT_EQ(config.i2c_mode, 1);
    EXPECT_EQ(config.i2c_addr, 12) << "the inline ';' comment must be cut off";
    EXPECT_EQ(config.trans_lvl, 3u);

    // Four entries, in file order: the board section's REG, VRCMD and DELAY, then the register
    // section's REG. Each entry's kind is its section constant plus its key constant.
    ASSERT_EQ(config.register_count, 4u);
    EXPECT_EQ(config.registers[0].kind, KORVANE_SECTION_BOARD + KORVANE_KEY_REG);
    ASSERT_EQ(config.registers[0].count, 3);
    EXPECT_EQ(config.registers[0].values[0], 0x10);
    EXPECT_EQ(config.registers[0].values[1], 20);
    EXPECT_EQ(config.registers[0].values[2], -3);
    EXPECT_EQ(config.registers[1].kind, KORVANE_SECTION_BOARD + KORVANE_KEY_VRCMD);
    EXPECT_EQ(config.registers[2].kind, KORVANE_SECTION_BOARD + KORVANE_KEY_DELAY) << "':' separates like '='";
    EXPECT_EQ(config.registers[2].values[0], 5);
    EXPECT_EQ(config.registers[3].kind, KORVANE_SECTION_REGISTER + KORVANE_KEY_REG);

    // Each [control parameter] header opens a new control item, and later keys fill the newest
    // one.
    ASSERT_EQ(config.control_count, 2u);
    const ControlItem& exposure = config.controls[0];
    EXPECT_EQ(exposure.min_value, -10);
    // 0x7FFFFFFFFF needs 39 bits, so a 32-bit field could not hold it.
    EXPECT_EQ(exposure.max_value, 0x7FFFFFFFFFll) << "64-bit fields keep values above 32 bits";
    EXPECT_EQ(exposure.step, 2);
    EXPECT_EQ(exposure.def, 4);
    EXPECT_STREQ(exposure.ctrl_name, "Exposure");
    EXPECT_STREQ(exposure.func_name, "set_exposure");
    EXPECT_EQ(exposure.code, nullptr);
    const ControlItem& gain = config.controls[1];
    EXPECT_STREQ(gain.ctrl_name, "Gain");
    EXPECT_EQ(gain.min_value, 0) << "a new item starts zeroed";
    EXPECT_STREQ(gain.func_name, "");
}

struct SectionCase {
    const char* header;
    // KORVANE_SECTION_* constants, to which the test adds KORVANE_KEY_REG.
    uint32_t kind;  // 0: the section is unknown and its REG line ignored
};

// Combines the file fixture with one SectionCase per instance.
class JoinedSections : public ConfigParserTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(JoinedSections, BracketGroupsJoinWithBars) {
    // An unknown header is not an error: the parse still returns 0, and its REG line simply adds
    // no entry.
    ASSERT_EQ(parse(std::string(GetParam().header) + "\nREG = 1, 2\n"), 0);
    if (GetParam().kind == 0) {
        EXPECT_EQ(config.register_count, 0u);
        return;
    }
    ASSERT_EQ(config.register_count, 1u);
    EXPECT_EQ(config.registers[0].kind, GetParam().kind + KORVANE_KEY_REG);
}

// Chained brackets count only when they touch. With a space between them, "[register parameter]
// [dev3]" falls back to the plain register section. Leading spaces and a trailing ';' comment
// after a header are accepted.
INSTANTIATE_TEST_SUITE_P(
    Headers, JoinedSections,
    ::testing::Values(SectionCase{"[board parameter][dev2]", KORVANE_SECTION_BOARD_DEV2},
                      SectionCase{"[board parameter][dev3][inf3]", KORVANE_SECTION_BOARD_DEV3_INF3},
                      SectionCase{"[board parameter][dev3][inf2]", KORVANE_SECTION_BOARD_DEV3_INF2},
                      SectionCase{"  [register parameter][dev3][inf3]  ; trailing text", KORVANE_SECTION_REGISTER_DEV3_INF3},
                      SectionCase{"[register parameter][dev3][inf2]", KORVANE_SECTION_REGISTER_DEV3_INF2},
                      SectionCase{"[Register Parameter]", 0},   // names compare exactly
                      SectionCase{"[register parameter] [dev3]", KORVANE_SECTION_REGISTER},  // not adjacent
                      SectionCase{"[no such section]", 0}));

TEST_F(ConfigParserTest, ReportsTheFirstBadLineAndAppliesTheRest) {
    const int result = parse(
        "[camera parameter]\n"
        "CFG_MODE = 1\n"
        "TYPE = a\n"
        "\n"
        "this line has no separator\n"
        "[camera parameter\n"
        "SIZE = 320, 240\n");
    EXPECT_EQ(result, 5);
    EXPECT_EQ(config.width, 320u) << "lines after a bad one are still applied";
}

TEST_F(ConfigParserTest, SeparatorAfterAnInlineCommentDoesNotCount) {
    EXPECT_EQ(parse("[camera parameter]\nNO_SEPARATOR ; a = b\nTYPE = a;b // c = d\n"), 2);
    EXPECT_STREQ(config.type, "a;b") << "';' right after text is part of the value";
}

TEST_F(ConfigParserTest, ListRulesForSizeFormatAndRegisters) {
    // SIZE with one value or three values, and an empty REG, are accepted without being reported.
    // They either leave the field alone or add an entry with no values.
    ASSERT_EQ(parse("[camera parameter]\n"
                    "SIZE = 64, 48\n"
                    "SIZE = 100\n"
                    "SIZE = 1, 2, 3\n"
                    "FORMAT = 3\n"
                    "[register parameter]\n"
                    "REG = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\n"
                    "REG =\n"),
              0);
    EXPECT_EQ(config.width, 64u) << "only a list of exactly two values sets the size";
    EXPECT_EQ(config.height, 48u);
    // A single FORMAT value is shifted into the high byte: 3 becomes 0x0300.
    EXPECT_EQ(config.format, 0x0300);
    ASSERT_EQ(config.register_count, 2u);
    EXPECT_EQ(config.registers[0].count, 16) << "values beyond the sixteenth are dropped, not stored past the array";
    EXPECT_EQ(config.registers[0].values[15], 16);
    EXPECT_EQ(config.registers[1].count, 0);
}

TEST_F(ConfigParserTest, RegisterListGrowsPastItsFirstAllocation) {
    std::string text = "[register parameter]\n";
    // 250 REG lines, each a two-value list, so the register list has to be reallocated as it
    // grows.
    for (int i = 0; i < 250; ++i) text += "REG = " + std::to_string(i) + ", 1\n";
    ASSERT_EQ(parse(text), 0);
    ASSERT_EQ(config.register_count, 250u);
    EXPECT_EQ(config.registers[249].values[0], 249);
}

TEST_F(ConfigParserTest, CodeBlockIsStoredInTheCurrentControlItem) {
    // The start and end markers match regardless of case, and the end marker may be indented. Code
    // lines keep their leading spaces but lose trailing ones. Blank and ';' lines are kept, and
    // each stored line ends in '\n'. A block outside a control section is dropped without a
    // report.
    ASSERT_EQ(parse("[control parameter]\n"
                    "MIN_VALUE = -10\n"
                    "======code_block_start======\n"
                    "  write(0x10, 1)   \n"
                    "\n"
                    "; kept: comments belong to the code\n"
                    "  ======CODE_BLOCK_END======\n"
                    "[camera parameter]\n"
                    "======CODE_BLOCK_START======\n"
                    "ignored outside [control parameter]\n"
                    "======CODE_BLOCK_END======\n"),
              0);
    ASSERT_EQ(config.control_count, 1u);
    EXPECT_EQ(config.controls[0].min_value, -10);
    ASSERT_NE(config.controls[0].code, nullptr);
    EXPECT_STREQ(config.controls[0].code, "  write(0x10, 1)\n\n; kept: comments belong to the code\n");
}

TEST_F(ConfigParserTest, UnterminatedCodeBlockReportsWhereItWasCut) {
    // A header inside the block ends it unapplied; its line number replaces the earlier one.
    EXPECT_EQ(parse("[control parameter]\n"
                    "bad line\n"
                    "======CODE_BLOCK_START======\n"
                    "x = 1\n"
                    "[camera parameter]\n"
                    "TYPE = kept\n"),
              5);
    ASSERT_EQ(config.control_count, 1u);
    EXPECT_EQ(config.controls[0].code, nullptr);
    EXPECT_STREQ(config.type, "") << "the header that ended the block is not applied";
    // The record is emptied before the second parse, so its control list starts again from zero.
    korvane_free_config(&config);
    config = CameraConfigRecord{};

    // The file ends without a final newline, still inside the block, so the last line, 4, is
    // reported.
    EXPECT_EQ(parse("[control parameter]\n======CODE_BLOCK_START======\nx = 1\ny = 2"), 4)
        << "the end of the file inside a block names the last line";
    EXPECT_EQ(config.controls[0].code, nullptr);
}

TEST_F(ConfigParserTest, ByteOrderMarkAndWindowsLineEndings) {
    // The UTF-8 byte order mark is skipped before the first header. Each '\r' is dropped, so the
    // value is "crlf" with no trailing CR.
    ASSERT_EQ(parse("\xEF\xBB\xBF[camera parameter]\r\nTYPE = crlf\r\nSIZE = 8, 4\r\n"), 0);
    EXPECT_STREQ(config.type, "crlf");
    EXPECT_EQ(config.height, 4u);
}

TEST_F(ConfigParserTest, OverlongInputIsCutInsideItsFields) {
    const std::string longText(3000, 'x');
    const int result = parse("[" + std::string(80, 's') + "]\n"
                             "REG = 1, 2\n"
                             "[camera parameter]\n"
                             "TYPE = " + longText + "\n"
                             "SIZE = 2, 3\n"
                             "[control parameter]\n"
                             "CTRL_NAME = " + longText + "\n"
                             "FUNC_NAME = short\n");
    // The 3000-character TYPE line is read in pieces of 1023 characters; the
    // continuations have no separator. Line numbers still count physical lines.
    EXPECT_EQ(result, 4);
    EXPECT_EQ(config.register_count, 0u) << "an over-long section name matches no section";
    // The value is cut to the field size minus one, which keeps room for the terminating NUL.
    EXPECT_EQ(std::string(config.type), std::string(KORVANE_CONFIG_TYPE_SIZE - 1, 'x')) << "cut and NUL-terminated";
    EXPECT_EQ(config.width, 2u) << "the line after an over-long one is parsed as its own line";
    ASSERT_EQ(config.control_count, 1u);
    EXPECT_EQ(std::string(config.controls[0].ctrl_name), std::string(KORVANE_CONFIG_NAME_SIZE - 1, 'x'));
    EXPECT_STREQ(config.controls[0].func_name, "short");
}

TEST_F(ConfigParserTest, UnreadableFileLeavesTheRecordUntouched) {
    // A sentinel value that a failed parse must leave alone.
    config.width = 77;
    EXPECT_EQ(korvane_parse_config(dir.path("missing.cfg").c_str(), &config), -1);
    // A null path is refused the same way as a missing file.
    EXPECT_EQ(korvane_parse_config(nullptr, &config), -1);
    EXPECT_EQ(config.width, 77u);
}

// Values that used to be wrapped or cut into a valid-looking geometry (268 bits became
// 12, 4294967536 pixels 240, "240abc" 240) are refused: the line is reported and the
// field keeps its value.
TEST_F(ConfigParserTest, SizeAndBitWidthMustBeWholeNumbersThatFit) {
    // Each case is the fourth line of its text. Refusing it returns 4, and the earlier SIZE 8, 4
    // and BIT_WIDTH 10 stay in place.
    const struct {
        const char* line;
    } cases[] = {{"BIT_WIDTH = 268"}, {"BIT_WIDTH = -1"}, {"BIT_WIDTH = 12 bits"}, {"BIT_WIDTH ="},
                 {"SIZE = 4294967536, 180"}, {"SIZE = 240abc, 180xyz"}, {"SIZE = 240, 180xyz"},
                 {"SIZE = -240, 180"}, {"SIZE = , 180"}};
    for (const auto& c : cases) {
        korvane_free_config(&config);
        config = CameraConfigRecord{};
        EXPECT_EQ(parse(std::string("[camera parameter]\nSIZE = 8, 4\nBIT_WIDTH = 10\n") + c.line + "\n"), 4) << c.line;
        EXPECT_EQ(config.width, 8u) << c.line;
        EXPECT_EQ(config.height, 4u) << c.line;
        EXPECT_EQ(config.bit_width, 10) << c.line;
    }
    // Hex values, spaces around values, the largest 32-bit width and a zero height are all
    // accepted.
    ASSERT_EQ(parse("[camera parameter]\nSIZE = 0x280 , 480 \nBIT_WIDTH = 0x0C\nSIZE = 4294967295, 0\n"), 0);
    EXPECT_EQ(config.width, 4294967295u);
    EXPECT_EQ(config.bit_width, 12);
}

// A FIFO blocked the open until a writer came; /dev/zero never ended. Both are refused
// at once, as an unreadable file.
TEST_F(ConfigParserTest, OnlyRegularFilesAreRead) {
    const std::string fifo = dir.path("fifo.cfg");
    // A named pipe, /dev/zero and the temp directory itself (an empty name) must each return -1.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path("")}) {
        EXPECT_EQ(korvane_parse_config(path.c_str(), &config), -1) << path;
    }
}

// Only the first KORVANE_CONFIG_MAX_BYTES are read; the line reached there is reported.
TEST_F(ConfigParserTest, ReadingStopsAtTheSizeBound) {
    // Filler comment lines of 100 bytes each are added until 101 to 200 bytes remain. The last
    // line then fills exactly up to the bound, and linesRead counts every line written.
    std::string text = "[camera parameter]\n";
    int linesRead = 1;
    while (KORVANE_CONFIG_MAX_BYTES - text.size() > 200) {
        text += "; " + std::string(97, 'x') + "\n";
        ++linesRead;
    }
    text += "; " + std::string(KORVANE_CONFIG_MAX_BYTES - text.size() - 3, 'x') + "\n";  // ends at the bound
    ++linesRead;
    ASSERT_EQ(text.size(), KORVANE_CONFIG_MAX_BYTES);
    text += "SIZE = 8, 4\n";
    // Reading stops at the bound, so the SIZE line, numbered linesRead + 1, is reported and not
    // applied.
    EXPECT_EQ(parse(text), linesRead + 1);
    EXPECT_EQ(config.width, 0u) << "the line past the bound is not applied";
}

TEST_F(ConfigParserTest, WithoutARecordNoLineIsAccepted) {
    const std::string path = dir.write("camera.cfg", "; comment\n[camera parameter]\nSIZE = 1, 2\n");
    EXPECT_EQ(korvane_parse_config(path.c_str(), nullptr), 2);
}

TEST_F(ConfigParserTest, FreeEmptiesTheListsAndToleratesEmptyRecords) {
    // Fills both a control item holding code and a register entry, so free has every kind of list
    // to release.
    ASSERT_EQ(parse("[control parameter]\n======CODE_BLOCK_START======\nx\n======CODE_BLOCK_END======\n"
                    "[board parameter]\nREG = 1\n"),
              0);
    korvane_free_config(&config);
    EXPECT_EQ(config.controls, nullptr);
    EXPECT_EQ(config.control_count, 0u);
    EXPECT_EQ(config.registers, nullptr);
    EXPECT_EQ(config.register_count, 0u);
    // A second free on the emptied record, and a free of null, must both return without effect.
    korvane_free_config(&config);
    korvane_free_config(nullptr);
}

}  // namespace
}  // namespace Korvane::testing
