// Replacing a file's content on Windows: whether the new content is written
// whole or breaks off part-way, the folder ends up holding the old file or the
// new one, complete, and nothing beside it.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/failure.h"
#include "files/save_policy.h"

namespace frustum_sync::files {
namespace {

namespace fs = std::filesystem;

// Content handed over in pieces of kPiece bytes; when `breaks_after` is set,
// the write throws once that many bytes have been handed over, as a content
// whose making fails part-way would.
class PieceContent final : public FileContent {
public:
    static constexpr std::size_t kPiece = 4096;
    // npos is the largest size_t, so no offset in the content reaches it and the loop in write()
    // never breaks off.
    static constexpr std::size_t kWhole = std::string::npos;

    PieceContent(std::string bytes, std::size_t breaks_after)
        : bytes_(std::move(bytes)), breaks_after_(breaks_after) {}

    // The full length is reported even when write() will break off, so the size gives no warning
    // of the failure.
    std::uint64_t size() const override { return bytes_.size(); }

    // The break is tested at the start of each piece. With breaks_after at 12288, the pieces at 0,
    // 4096 and 8192 are handed over and the throw comes at 12288; with 0 nothing is handed over.
    void write(ByteSink& sink) const override {
        for (std::size_t at = 0; at < bytes_.size(); at += kPiece) {
            if (at >= breaks_after_) throw Failure("the content broke off");
            sink.write(std::string_view(bytes_).substr(at, kPiece));
        }
        // When breaks_after equals a size that is no multiple of kPiece, the loop ends before any
        // offset reaches it. This throw then makes the write fail after the last byte.
        if (breaks_after_ != kWhole) throw Failure("the content broke off");
    }

private:
    std::string bytes_;
    std::size_t breaks_after_;
};

class SavePolicy : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock's tick count goes into the name to keep the folders of successive tests apart,
        // so leftovers of one do not count as entries in another.
        folder_ = fs::temp_directory_path() /
                  ("frustum_sync_save_policy_" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static void write(const fs::path& file, const std::string& bytes) {
        // Binary mode keeps CR LF as it is. The temporary stream closes the file at the end of the
        // statement, before the code under test opens it.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& file) {
        // A file that cannot be opened reads as an empty string, which matches neither the old nor
        // the new bytes.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::set<std::string> entries(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path folder_;
};

TEST_F(SavePolicy, TheFolderHoldsTheOldOrTheNewFileCompleteAndNothingBeside) {
    const std::string old_bytes = "<old>" + std::string(10000, 'o') + "</old>";
    std::string new_bytes;
    // The running number makes each line different, so a piece that is lost, doubled or out of
    // order changes the text. About 300000 bytes take 74 pieces.
    for (int i = 0; new_bytes.size() < 300000; ++i)
        new_bytes += "<line n=\"" + std::to_string(i) + "\" />\r\n";
    const struct Case {
        const char* what;
        std::size_t breaks_after;
    } cases[] = {
        {"breaks off before the first byte", 0},
        {"breaks off part-way", 3 * PieceContent::kPiece},
        {"breaks off after the last byte", new_bytes.size()},
        {"written whole", PieceContent::kWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder_ / "ViewGroups.xml";
        // Each case starts from the old file again, whatever the case before it left.
        write(file, old_bytes);
        const PieceContent content(new_bytes, c.breaks_after);
        const bool breaks = c.breaks_after != PieceContent::kWhole;
        try {
            replace_file_content(file.generic_string(), content);
            // Reached only when nothing was thrown, which is right for the whole write alone.
            EXPECT_FALSE(breaks) << "no failure";
        } catch (const Failure& failure) {
            EXPECT_TRUE(breaks) << failure.what();
        }
        EXPECT_EQ(read(file), breaks ? old_bytes : new_bytes);
        // A temporary file left behind would be a second name in this set.
        EXPECT_EQ(entries(folder_), std::set<std::string>{"ViewGroups.xml"});
    }
}

TEST_F(SavePolicy, ASymbolicLinkStaysAndItsTargetGetsTheContent) {
    // The target lies in a folder of its own, so that what is left beside the link can be told
    // from what is left beside the target.
    const fs::path target = folder_ / "real" / "ViewGroups.xml";
    const fs::path link = folder_ / "ViewGroups.xml";
    fs::create_directories(target.parent_path());
    write(target, "old");
    std::error_code error;
    fs::create_symlink(target, link, error);
    if (error) GTEST_SKIP() << "symbolic links cannot be created here: " << error.message();
    replace_file_content(link.generic_string(), PieceContent("new", PieceContent::kWhole));
    // A replacement that put a new file at the link's own path would leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(entries(folder_), (std::set<std::string>{"ViewGroups.xml", "real"}));
    EXPECT_EQ(entries(target.parent_path()), std::set<std::string>{"ViewGroups.xml"});
}

} // namespace
} // namespace frustum_sync::files

#endif
