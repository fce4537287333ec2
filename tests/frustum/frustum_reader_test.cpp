#include "frustum/frustum_reader.h"

#include "common/failure.h"
#include "files/byte_source.h"
#include "support/files.h"
#include "text/default_codepage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace frustum_sync::frustum {
namespace {

using Pieces = std::vector<std::string>;

bool default_code_page_is_utf8() {
    try {
        return text::decode_default_code_page("\xC3\xA9", "probe") == "\u00E9";
    } catch (const Failure&) {
        return false;
    }
}

class FrustumReader : public ::testing::Test {
protected:
    // Writes `bytes` as a file and returns its path.
    std::string write(const std::string& bytes, const std::string& name = "frustum_0.csv") {
        const std::filesystem::path path = folder_ / name;
        testing::write_file(path, bytes);
        return path.string();
    }

    Pieces read(const std::string& bytes) { return read_csv_get_frustum(write(bytes)).pieces; }

    // The failure message of reading `bytes`, which must fail and name the file.
    std::string failure(const std::string& bytes) {
        const std::string path = write(bytes);
        try {
            read_csv_get_frustum(path);
        } catch (const Failure& failure) {
            const std::string message = failure.what();
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            return message;
        }
        ADD_FAILURE() << "no failure for " << bytes.substr(0, 60);
        return "";
    }

    testing::TemporaryFolder scratch_;
    const std::filesystem::path& folder_ = scratch_.path();
};

TEST_F(FrustumReader, SecondLinesGiveTheirPieces) {
    struct Case {
        std::string line;
        Pieces pieces;
    } cases[] = {
        {"120;-35.5;900;12.5;-3;0;-40.2;38.7;21;-19.5",
         {"120", "-35.5", "900", "12.5", "-3", "0", "-40.2", "38.7", "21", "-19.5"}},
        {"1,5;2", {"15", "2"}},
        {"\"1,5\";2", {"1,5", "2"}},
        {"\"1;2\";3", {"1", "2", "3"}},
        {"\"a\"\"b\";c", {"a\"b", "c"}},
        {"a\"b;c", {"a\"b", "c"}},
        {"\"ab\"cd;e", {"abcd", "e"}},
        {"\"\"\"a\"\"\"", {"\"a\""}},
        {"\"\";1", {"", "1"}},
        {" \"a,b\";c", {" \"ab\"", "c"}},
        {"1, 2;3", {"1 2", "3"}},
        {"1;2;3;4;5;6;7;8;9;10;11;12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"1;2;3;4;5;6;7;8;9;10;", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {";;", {"", "", ""}},
        {",,,", {""}},
        {"", {""}},
        {"\"1;\n2\";3", {"1", "\n2", "3"}},
        {" 1 ; 2 ", {" 1 ", " 2 "}},
        {"0,5", {"05"}},
        {"\t\v\f\x1C;x", {"\t\v\f\x1C", "x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read("h1,h2\n" + c.line + "\n"), c.pieces) << c.line;
}

TEST_F(FrustumReader, WholeFilesGiveTheSecondRecord) {
    struct Case {
        std::string file;
        Pieces pieces;
    } cases[] = {
        // An open quoted field at the end of the file ends there.
        {"h\n\"1;2\n", {"1", "2\n"}},
        {"h\n\"1;2", {"1", "2"}},
        {"h\n\"1;2\n3;4\n", {"1", "2\n3", "4\n"}},
        // A blank line is a record with no fields.
        {"h\n\n1;2\n", {""}},
        {"\n1;2\n", {"1", "2"}},
        // A header that is one quoted field over two lines is one record.
        {"\"a\nb\"\n1;2\n", {"1", "2"}},
        // The last line may end with a comma and no line end.
        {"h\n1;2,", {"1", "2"}},
        // CR LF, CR and LF each end a line, also inside quotes.
        {"h\r\n1;2\r\n", {"1", "2"}},
        {"h\r1;2\r", {"1", "2"}},
        {"h\r\"1;\r\n2\";3\r\n4\n", {"1", "\n2", "3"}},
        {"h\r\"1;\r2\";3\n", {"1", "\n2", "3"}},
        {"h\r\r\n1;2\n", {""}},
        {"h\n\r1;2\n", {""}},
        // Later records are read but not used.
        {"h\n1;2\n\"x\"y,\"\n", {"1", "2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.file), c.pieces) << c.file;
}

TEST_F(FrustumReader, KeepsAByteOrderMarkAndUnicodeBreaksAsOrdinaryCharacters) {
    if (!default_code_page_is_utf8()) GTEST_SKIP() << "the default code page is not UTF-8";
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(read(bom + "h1,h2\n1;2\n"), (Pieces{"1", "2"}));
    // Before a quote it makes the quote ordinary: the header is two records now.
    EXPECT_EQ(read(bom + "\"a\nb\"\n1;2\n"), (Pieces{"b\""}));
    EXPECT_EQ(read("h\n" + bom + "1;2" + bom + "\n"), (Pieces{"\uFEFF1", "2\uFEFF"}));
    // Next line and the line separator end no line.
    EXPECT_EQ(read("h\u0085\u2028\n1\u0085;\u20282\n"), (Pieces{"1\u0085", "\u20282"}));
}

TEST_F(FrustumReader, FailsWithFewerThanTwoRecords) {
    EXPECT_NE(failure("").find(": the file is empty; it needs a header line, then a line of ten "
                               "values separated by ';'"),
              std::string::npos);
    for (const char* file : {"h1,h2\n", "h1,h2", "\n"})
        EXPECT_NE(failure(file).find(": the file ends after its header line; a line of ten values "
                                     "separated by ';' must follow it"),
                  std::string::npos)
            << file;
    EXPECT_NE(failure("\"open\nheader\n1;2\n").find("(a quote opened there is never closed)"),
              std::string::npos);
}

TEST_F(FrustumReader, FailsOnANulCharacterAnywhere) {
    const std::string nul(1, '\0');
    for (const std::string& file :
         {"h\n1;2\n3" + nul + "\n", "\"h" + nul + "\"\n1;2\n", "h\n1;2" + nul, nul})
        EXPECT_NE(failure(file).find("NUL"), std::string::npos);
}

TEST_F(FrustumReader, LimitsFieldsTo131072Characters) {
    const std::size_t limit = 131072;
    const std::string x(limit, 'x');
    const std::string values = "\n1;2\n";
    // Counted as stored: enclosing quotes do not count, a doubled quote and a line end
    // inside quotes count one each.
    const std::string accepted[] = {
        x + values,
        "h\n1;2\n" + x + "," + x + "\n",
        "\"" + x + "\"" + values,
        "\"" + x.substr(1) + "\"\"\"" + values,
        "\"" + x.substr(1) + "\r\n\"" + values,
    };
    for (const std::string& file : accepted)
        EXPECT_EQ(read(file), (Pieces{"1", "2"}));
    const std::string refused[] = {
        x + "x" + values,
        "h\n1;2\n" + x + "x\n",
        "\"" + x + "\"\"\"" + values,
        "\"" + x + "\"x" + values,
    };
    for (const std::string& file : refused)
        EXPECT_NE(failure(file).find("131072 characters"), std::string::npos);
}

TEST_F(FrustumReader, CountsFieldLengthsInCharacters) {
    if (!default_code_page_is_utf8()) GTEST_SKIP() << "the default code page is not UTF-8";
    std::string wide;
    for (int i = 0; i < 131072 / 4; ++i)
        wide += "\u00E9\u20AC\U0001F600x";
    EXPECT_EQ(read(wide + "\n1;2\n"), (Pieces{"1", "2"}));
    failure(wide + "\u00E9\n1;2\n");
}

TEST_F(FrustumReader, FailsOnUndecodableText) {
    if (!default_code_page_is_utf8()) GTEST_SKIP() << "the default code page is not UTF-8";
    // Invalid UTF-8 after the values, and a UTF-16 file with and without its mark.
    EXPECT_NE(
        failure("h\n1;2\n\xFF\n").find(": line 3, column 1: the byte 0xFF is not valid UTF-8"),
        std::string::npos);
    std::string utf16;
    for (char c : std::string("h1,h2\n1;2\n"))
        utf16 += std::string{c, '\0'};
    for (const std::string& file : {"\xFF\xFE" + utf16, utf16})
        EXPECT_NE(
            failure(file).find(": the file looks like it was saved as UTF-16 (line 1, column "),
            std::string::npos);
}

// The file is read in pieces of kReadPieceBytes bytes: characters and line ends
// that straddle the end of a piece are read as when they do not.
TEST_F(FrustumReader, ReadsCharactersAndLineEndsAcrossPieces) {
    if (!default_code_page_is_utf8()) GTEST_SKIP() << "the default code page is not UTF-8";
    for (const std::size_t boundary : {kReadPieceBytes, 2 * kReadPieceBytes}) {
        // "h\n" and then the second line, with `character` starting `before`
        // bytes before the boundary.
        for (const std::string character : {"\u00E9", "\u20AC", "\U0001F600"}) {
            for (std::size_t before = 1; before <= character.size(); ++before) {
                const std::string value = std::string(boundary - 2 - before, 'a') + character;
                EXPECT_EQ(read("h\n" + value + ";2\n"), (Pieces{value, "2"}))
                    << boundary << " " << character.size() << " " << before;
            }
        }
        // A CR LF whose CR ends a piece is one line end, outside and inside quotes.
        EXPECT_EQ(read(std::string(boundary - 1, 'h') + "\r\n1;2\r\n"), (Pieces{"1", "2"}));
        const std::string quoted(boundary - 4, 'a');
        EXPECT_EQ(read("h\n\"" + quoted + "\r\nb\";c\r\n"), (Pieces{quoted + "\nb", "c"}));
    }
}

TEST_F(FrustumReader, FailsOnFaultsAfterTheFirstPiece) {
    const std::string values = "h\n1;2\n";
    std::string lines;
    while (lines.size() < 2 * kReadPieceBytes)
        lines += std::string(99, 'x') + "\n";
    // A NUL in a later piece, with the number of its line.
    const std::string nul_line = std::to_string(2 + lines.size() / 100 + 1);
    EXPECT_NE(failure(values + lines + "ab" + std::string(1, '\0') + "\n")
                  .find("line " + nul_line + ", column 3: a NUL character"),
              std::string::npos);
    // A field far longer than the limit, in a file many times the limit's size.
    const std::string long_field(64 * 131072, 'y');
    EXPECT_NE(failure(values + "\"" + long_field + "\"\n")
                  .find("line 3 holds a field of more than 131072 characters"),
              std::string::npos);
    if (!default_code_page_is_utf8()) return;
    // An undefined byte in a later piece, and a character cut short by the end of
    // a file that fills its last piece, at their offsets in the whole file.
    const std::string before = values + lines;
    EXPECT_NE(failure(before + "\xFF\n").find("line " + nul_line + ", column 1: the byte 0xFF"),
              std::string::npos);
    const std::size_t z_count = 3 * kReadPieceBytes - before.size() - 2;
    const std::string filled = before + std::string(z_count, 'z');
    EXPECT_NE(failure(filled + "\xE2\x82")
                  .find("line " + nul_line + ", column " + std::to_string(z_count + 1) +
                        ": the text ends in the middle of a character"),
              std::string::npos);
}

// Of several faults, the first in the file is reported.
TEST_F(FrustumReader, ReportsTheFirstFaultInTheFile) {
    if (!default_code_page_is_utf8()) GTEST_SKIP() << "the default code page is not UTF-8";
    const std::string nul(1, '\0');
    const std::string over_long(131073, 'x');
    EXPECT_NE(failure("h\n1;2\n" + nul + "\n\xFF\n").find("NUL"), std::string::npos);
    EXPECT_NE(failure("h\n1;2\n" + over_long + "\n\xFF\n").find("131072 characters"),
              std::string::npos);
    EXPECT_NE(failure("h\n1;2\n\xFF\n" + nul + "\n").find("line 3, column 1: the byte 0xFF"),
              std::string::npos);
}

// Reads `bytes` through the reader's core from memory, `piece` bytes at a time:
// the pieces and the line of the values, or the failure message.
std::string read_in_pieces(const std::string& bytes, std::string_view charset, std::size_t piece) {
    try {
        files::MemoryBytes source(bytes);
        const auto decoder = text::charset_decoder(charset, "f.csv");
        const FrustumList list = read_frustum(source, *decoder, charset, piece, "f.csv");
        std::string result = "line " + std::to_string(list.values_line) + ":";
        for (const std::string& p : list.pieces)
            result += "[" + p + "]";
        return result;
    } catch (const Failure& failure) {
        return failure.what();
    }
}

TEST(FrustumReaderCore, GivesTheSameWhereverThePiecesAreCut) {
    const std::string nul(1, '\0');
    std::string utf16;
    for (char c : std::string("h1,h2\n1;2\n"))
        utf16 += std::string{c, '\0'};
    const struct Case {
        const char* charset;
        std::string bytes;
        std::string expected; // with the whole file in one piece
    } cases[] = {
        {"UTF-8", "h\r\n1;\xC3\xA9\r\n", "line 2:[1][\u00E9]"},
        {"UTF-8", "\"a\r\nb\"\r\n1;2", "line 3:[1][2]"},
        {"UTF-8", "h\n\"1;\r\n2\";3\r", "line 2:[1][\n2][3]"},
        {"UTF-8", "h\n1;2\nab\xE2\x82",
         "f.csv: line 3, column 3: the text ends in the middle of "
         "a character"},
        {"UTF-8", "h\n\xC3\xA9\xC3\xA9" + nul,
         "f.csv: line 2, column 3: a NUL character is not "
         "allowed in a frustum file"},
        {"windows-1252", "h\n1;\x81",
         "f.csv: line 2, column 3: the byte 0x81 is not defined in "
         "the code page windows-1252"},
        {"windows-1252", utf16,
         "f.csv: the file looks like it was saved as UTF-16 (line 1, column "
         "2: a NUL character is not allowed in a frustum file); save it as "
         "windows-1252 text instead"},
        // UTF-8 throughout, with a byte that windows-1252 does not define ("\xC5\x81" is
        // U+0141 LATIN CAPITAL LETTER L WITH STROKE).
        {"windows-1252", "h\xC3\xA9\n1;\xC5\x81;3\n",
         "f.csv: the file looks like it was saved as UTF-8 (line 2, column 4: the byte 0x81 is "
         "not defined in the code page windows-1252); save it as windows-1252 text instead, the "
         "code page this system reads frustum files in: in Notepad, File > Save As with the "
         "encoding ANSI"},
        // Not UTF-8 after the undefined byte, at its start, or at its end: the
        // code page's own words.
        {"windows-1252", "h\n1;\xC5\x81;\xE9\n",
         "f.csv: line 2, column 4: the byte 0x81 is not defined in the code page windows-1252"},
        {"windows-1252", "\xE9\n1;\xC5\x81;3\n",
         "f.csv: line 2, column 4: the byte 0x81 is not defined in the code page windows-1252"},
        {"windows-1252", "h\n1;\xC5\x81;3\n\xE2\x82",
         "f.csv: line 2, column 4: the byte 0x81 is not defined in the code page windows-1252"},
        {"UTF-8", "\xFF\xFE" + utf16,
         "f.csv: the file looks like it was saved as UTF-16 (line 1, "
         "column 1: the byte 0xFF is not valid UTF-8); save it as "
         "UTF-8 text instead"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_in_pieces(c.bytes, c.charset, kReadPieceBytes), c.expected);
        for (const std::size_t piece : {1u, 2u, 3u, 5u, 64u})
            EXPECT_EQ(read_in_pieces(c.bytes, c.charset, piece), c.expected)
                << c.bytes << " in pieces of " << piece;
    }
}

// Where a comma outside quotes joined two fields of the values record: offsets
// into the joined text, wherever the pieces of the file were cut.
TEST(FrustumReaderCore, SaysWhereCommasJoinedTheValues) {
    const struct Case {
        std::string bytes;
        std::vector<std::size_t> joined_at;
    } cases[] = {
        {"h\n-38,5;2", {3}},
        {"h,1\n\"1,5\";2\n3,4\n", {}},        // in quotes, or in another record
        {"h\n1,,2;\"a\",b,\n", {1, 1, 6, 7}}, // a quote inside a field is a character
        {"\"h\n,\"\n,1\r\n", {0}},
        {"h\n1;2;3;4;5;6;7;8;9;10;1,1", {22}}, // past the tenth value
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t(1), std::size_t(3), kReadPieceBytes}) {
            SCOPED_TRACE(c.bytes + " in pieces of " + std::to_string(piece));
            files::MemoryBytes source(c.bytes);
            const auto decoder = text::charset_decoder("UTF-8", "f.csv");
            EXPECT_EQ(read_frustum(source, *decoder, "UTF-8", piece, "f.csv").joined_at,
                      c.joined_at);
        }
    }
}

TEST_F(FrustumReader, FailsWhenThereIsNoFileToRead) {
    const std::filesystem::path sub = folder_ / "frustum_1.csv";
    std::filesystem::create_directory(sub);
    const std::filesystem::path missing = folder_ / "frustum_2.csv";
    for (const std::string& path : {sub.string(), missing.string()}) {
        try {
            read_csv_get_frustum(path);
            ADD_FAILURE() << "no failure for " << path;
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind(path + ": ", 0), 0u) << failure.what();
        }
    }
}

TEST_F(FrustumReader, ReturnsItsSource) {
    const std::string path = write("h\n1;2\n", "frustum_7.csv");
    EXPECT_EQ(read_csv_get_frustum(path).source, path);
}

} // namespace
} // namespace frustum_sync::frustum
