// Hostile and extreme inputs through the real binary: each ends with a clear
// diagnostic or a correct result, never a crash or a hang.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "run/small_view_groups.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSetOpen = "<R><A/><ViewGroups.ViewGroupSet>";
const std::string kSetClose = "</ViewGroups.ViewGroupSet></R>";
const std::string kManaged = "<ViewGroup><Name>QuarnViewGroup</Name></ViewGroup>";
// How the tool writes kSetOpen back.
const std::string kSavedOpen =
    "<?xml version='1.0' encoding='utf-8'?>\r\n<R><A /><ViewGroups.ViewGroupSet>";

// Compares large texts without printing them.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": \"" << actual.substr(at, 40) << "\" instead of \"" << expected.substr(at, 40)
           << "\"";
}

class HostileInput : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path file = view_groups_file(scratch.path());

    void SetUp() override { fs::create_directories(scratch.path() / "data"); }
};

TEST_F(HostileInput, EntityExpansionBombFailsTheLoad) {
    std::string doc = "<!DOCTYPE R [<!ENTITY a0 \"ha ha ha ha ha ha ha ha ha ha\">";
    for (int i = 1; i < 10; ++i)
        doc += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            std::string refs;
            for (int k = 0; k < 10; ++k)
                refs += "&a" + std::to_string(i - 1) + ";";
            return refs;
        }() + "\">";
    doc += "]>" + kSetOpen + "<ViewGroup><Name>&a9;</Name></ViewGroup>" + kSetClose;
    write_file(file, doc);
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("ViewGroups.xml:"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(file), doc);
}

TEST_F(HostileInput, AttributeDefaultsMayAddOnlySoMuch) {
    // A declaration gives every <e> a default attribute value; what the
    // defaults add counts against both 8 MiB and 100 times the file's size.
    struct Case {
        const char* name;
        std::size_t value_bytes; // the default value's length
        std::size_t elements;    // how many <e/> the document holds
        bool loads;
        // Attributes written in the file, on a <w> before the <e/>: 108 bytes
        // each, which count against neither bound.
        std::size_t written_attributes = 0;
    };
    const Case cases[] = {
        {"a few short defaults", 4, 3, true},
        {"more than 8 MiB, less than 100 times the file", 100, 100000, true},
        {"more than both: 20 MB from a file of 20 KB", 10000, 2000, false},
        // 1024 defaults of 8191 bytes: 8 KiB under 8 MiB, from a file of 24 KB.
        {"just under 8 MiB beside 10 KB of written attributes", 8186, 1024, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string elements;
        if (c.written_attributes > 0) {
            elements += "<w";
            for (std::size_t i = 0; i < c.written_attributes; ++i)
                elements += " w" + std::to_string(100 + i) + "=\"" + std::string(100, 'x') + "\"";
            elements += "/>";
        }
        for (std::size_t i = 0; i < c.elements; ++i)
            elements += "<e/>";
        const std::string doc = "<!DOCTYPE R [\n<!ATTLIST e a CDATA \"" +
                                std::string(c.value_bytes, 'v') + "\">\n]>\n" + kSetOpen +
                                kManaged + "</ViewGroups.ViewGroupSet>" + elements + "</R>";
        write_file(file, doc);
        const ToolResult result = run_tool(scratch.path());
        if (c.loads) {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            const std::string saved = read_file(file);
            const std::string element = "<e a=\"" + std::string(c.value_bytes, 'v') + "\" />";
            EXPECT_EQ(saved.find(element), saved.size() - 4 - c.elements * element.size());
            continue;
        }
        EXPECT_EQ(result.exit_status, 1);
        // The start tag at which the defaults passed the bound, and why.
        EXPECT_EQ(result.err.rfind("frustum-sync: error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("ViewGroups.xml:4:"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(": the attribute values that the document type declaration "
                                  "gives by default add more than 8 MiB and more than 100 "
                                  "times the file's size"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(read_file(file) == doc);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1)
            << "nothing beside the file";
    }
}

TEST_F(HostileInput, DocumentNestedAMillionDeepRoundTrips) {
    constexpr int kDepth = 1000000;
    std::string nested;
    nested.reserve(kDepth * 8);
    for (int i = 0; i < kDepth; ++i)
        nested += "<d>";
    for (int i = 0; i < kDepth; ++i)
        nested += "</d>";
    const std::string set_end = "</ViewGroups.ViewGroupSet>";
    write_file(file, kSetOpen + kManaged + set_end + nested + "</R>");
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The innermost element has neither text nor children: written short.
    std::string expected_nested = nested;
    expected_nested.replace(3 * (kDepth - 1), 7, "<d />");
    EXPECT_TRUE(
        same_bytes(read_file(file), kSavedOpen + kManaged + set_end + expected_nested + "</R>"));
}

TEST_F(HostileInput, TwoHundredMegabyteTextIsKeptWhole) {
    const std::string text(200u << 20, 'x');
    write_file(file, kSetOpen + kManaged + "<Notes>" + text + "</Notes>" + kSetClose);
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(same_bytes(read_file(file),
                           kSavedOpen + kManaged + "<Notes>" + text + "</Notes>" + kSetClose));
}

TEST_F(HostileInput, DataFolderWithAHundredThousandEntries) {
    write_file(file, kSetOpen + kSetClose);
    const fs::path data = scratch.path() / "data";
#ifdef _WIN32
    constexpr int kEntries = 5000; // creating files under the Windows test emulation is slow
#else
    constexpr int kEntries = 100000;
#endif
    for (int i = 0; i < kEntries; ++i)
        write_file(data / ("note_" + std::to_string(i) + ".csv"), "");
    write_file(data / "frustum_0.csv", "h\n1;2;3;4;5;6;7;8;9;10\n");
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string saved = read_file(file);
    EXPECT_NE(saved.find("<Name>view 1</Name>"), std::string::npos);
    EXPECT_EQ(saved.find("<Name>view 2</Name>"), std::string::npos);
}

#ifndef _WIN32
TEST_F(HostileInput, AnythingButARegularFileFailsAtOnce) {
    // A FIFO with no writer would hold a run that waits for it forever; an
    // endless device would be read forever. Each fails at once instead.
    write_file(file, kSetOpen + kSetClose);
    const std::string view_groups = read_file(file);
    const fs::path data = scratch.path() / "data";
    struct Case {
        const char* name;
        fs::path at;        // what is replaced by a special file
        const char* device; // a link to this device; nullptr: a FIFO
    };
    const Case cases[] = {
        {"FIFO as the view-group file", file, nullptr},
        {"FIFO as a frustum file", data / "frustum_0.csv", nullptr},
        {"view-group file linked to an endless device", file, "/dev/zero"},
        {"view-group file linked to a random device", file, "/dev/urandom"},
        {"frustum file linked to an endless device", data / "frustum_0.csv", "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, view_groups);
        fs::remove(data / "frustum_0.csv");
        fs::remove(c.at);
        if (c.device == nullptr)
            ASSERT_EQ(::mkfifo(c.at.c_str(), 0644), 0);
        else
            fs::create_symlink(c.device, c.at);
        RunLimits limits;
        limits.timeout_seconds = 20;
        const ToolResult result = run_tool_limited(scratch.path(), limits);
        EXPECT_EQ(result.exit_status, 1) << result.err;
        EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        fs::remove(c.at);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(HostileInput, RunningOutOfMemoryIsOneDiagnosticAndNoChange) {
    // A wide document under address-space limits from too tight to load it to
    // loose enough for the whole run: each run saves the new file whole, or
    // says "not enough memory" in one line and leaves the old file whole.
    // (The sanitizer build reserves far more address space than any limit here.)
    const std::string doc = wide_view_groups(200000);
    write_file(file, doc);
    const ToolResult plain = run_tool(scratch.path());
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::string saved = read_file(file);

    bool failed_for_memory = false;
    bool saved_under_limit = false;
    for (long long megabytes = 8; megabytes <= 256; megabytes += 8) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        write_file(file, doc);
        RunLimits limits;
        limits.address_space_limit = megabytes << 20;
        const ToolResult result = run_tool_limited(scratch.path(), limits);
        EXPECT_EQ(result.end_signal, 0);
        if (result.exit_status == 0) {
            saved_under_limit = true;
            EXPECT_TRUE(read_file(file) == saved);
        } else {
            EXPECT_EQ(result.exit_status, 1);
            // Some limits are too tight to start the program at all; those
            // that start it end in the one diagnostic.
            if (!result.err.empty()) {
                EXPECT_NE(result.err.find("not enough memory"), std::string::npos) << result.err;
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
                failed_for_memory = true;
            }
            EXPECT_TRUE(read_file(file) == doc);
        }
    }
    EXPECT_TRUE(failed_for_memory);
    EXPECT_TRUE(saved_under_limit);
}
#endif
#endif

} // namespace
} // namespace frustum_sync::testing
