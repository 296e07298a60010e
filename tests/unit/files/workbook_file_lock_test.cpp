/*
 * Checks where a workbook's lock file lives and how long it lasts: its path is derived from the
 * workbook's, it is locked while a WorkbookFileLock exists, and it is gone afterwards.
 */
#include "files/workbook_file_lock.hpp"

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/record_lock.hpp"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

TEST(WorkbookLockFilePath, HiddenSiblingOrHashWhenTheNameWouldGrowTooLong) {
    EXPECT_EQ(workbookLockFilePath("/srv/books/a.xlsx"), "/srv/books/.a.xlsx.tabulon-lock");
    // The file name has 245 + 1 + 5 = 251 bytes; the leading dot and the 13-byte ending would make
    // 265, over the usual limit of 255. The two names differ in one late character, so merely
    // cutting them short could make them collide.
    const std::string longName(245, 'n');
    const std::string first = workbookLockFilePath("/srv/" + longName + "1.xlsx");
    const std::string second = workbookLockFilePath("/srv/" + longName + "2.xlsx");
    EXPECT_TRUE(first.starts_with("/srv/.") && first.ends_with(".tabulon-lock"));
    EXPECT_LE(fs::path(first).filename().string().size(), 255u);
    EXPECT_NE(first, second);
}

// Another descriptor stands for another process: OFD locks tell them apart as they do processes.
TEST(WorkbookFileLock, HeldAgainstOtherDescriptorsAndRemovedWhenFree) {
    std::string folder = (fs::temp_directory_path() / "tabulon-file-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string workbook = folder + "/book.xlsx";
    const std::string lockFile = workbookLockFilePath(workbook);
    {
        WorkbookFileLock held(workbook);
        // Opened without O_CREAT, so this also proves that the lock file exists while held.
        const int other = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_FALSE(tryLockFile(other));
        ::close(other);
    }
    EXPECT_FALSE(fs::exists(lockFile));
    {
        WorkbookFileLock again(workbook);  // a second holder after the first is not kept waiting
        EXPECT_TRUE(fs::exists(lockFile));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tabulon
