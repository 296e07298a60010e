/*
 * Checks that different spellings of a workbook path lead to one lock. The fixture builds a folder
 * with linked folders and files, workbookLockKey is compared over many spellings, and a last test
 * takes two WorkbookPathLock objects on separate threads to see that they really exclude each
 * other.
 */
#include "files/path_lock.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

namespace tabulon {
namespace {

namespace fs = std::filesystem;

class LockKey : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tabulon-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The temporary folder may itself lie behind a link. Resolving it here lets the expected
        // keys be built by plain joining.
        root_ = fs::canonical(pattern);
        fs::create_directory(root_ / "sub");
        fs::create_directory_symlink(root_ / "sub", root_ / "linked");
        // book.xlsx is never created, so these links dangle and resolving them must cope with a
        // missing last part.
        fs::create_symlink("book.xlsx", root_ / "sub" / "alias.xlsx");
        fs::create_symlink("alias.xlsx", root_ / "sub" / "alias-of-alias.xlsx");
        fs::create_symlink(root_ / "sub" / "book.xlsx", root_ / "absolute.xlsx");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

// The target need not exist: a first write through a link creates it.
TEST_F(LockKey, EverySpellingOfOneFileGivesOneKey) {
    const std::string expected = (root_ / "sub" / "book.xlsx").string();
    const std::string r = root_.string();
    const std::vector<std::string> spellings = {
        r + "/sub/book.xlsx",          r + "//sub///book.xlsx",        r + "/sub/./book.xlsx",
        r + "/other/../sub/book.xlsx", r + "/linked/book.xlsx",        r + "/sub/alias.xlsx",
        r + "/linked/alias.xlsx",      r + "/sub/alias-of-alias.xlsx", r + "/absolute.xlsx",
    };
    for (const std::string& spelling : spellings) EXPECT_EQ(workbookLockKey(spelling), expected) << spelling;
    // Names that differ in case are separate files, and a path through a missing folder still gets
    // a key.
    EXPECT_NE(workbookLockKey(r + "/sub/Book.xlsx"), expected);
    EXPECT_EQ(workbookLockKey(r + "/missing/x.xlsx"), r + "/missing/x.xlsx");
}

TEST_F(LockKey, RelativePathsResolveFromTheWorkingFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(root_ / "linked");
    EXPECT_EQ(workbookLockKey("alias.xlsx"), (root_ / "sub" / "book.xlsx").string());
    EXPECT_EQ(workbookLockKey("../absolute.xlsx"), (root_ / "sub" / "book.xlsx").string());
    // The working folder is shared by the whole process and must be left before TearDown deletes
    // it.
    fs::current_path(before);
}

// One key is not enough: the locks taken through two spellings must exclude each other. The
// pause only gives a wrong lock the chance to show; a right one cannot fail the test.
TEST_F(LockKey, LocksThroughALinkedFolderAndAnExtraSlashExcludeEachOther) {
    std::mutex logMutex;
    std::vector<std::string> log;
    auto note = [&](const char* what) {
        std::lock_guard<std::mutex> guard(logMutex);
        log.emplace_back(what);
    };
    // Declared outside the block so that join comes after first is released; joining inside would
    // wait forever on a thread that needs that lock.
    std::thread second;
    {
        const WorkbookPathLock first((root_ / "linked" / "alias.xlsx").string());
        second = std::thread([&] {
            const WorkbookPathLock other(root_.string() + "/sub//book.xlsx");
            note("second holds");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Noted while first is still held, so with working exclusion this entry must come before
        // the other thread's.
        note("first releases");
    }
    second.join();
    EXPECT_EQ(log, (std::vector<std::string>{"first releases", "second holds"}));
}

}  // namespace
}  // namespace tabulon
