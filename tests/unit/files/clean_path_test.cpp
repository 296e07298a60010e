/*
 * Checks two path helpers by table and by example: cleanPath, which tidies a path purely as text,
 * and fileError, which words a failed file operation.
 */
#include "files/clean_path.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tabulon {
namespace {

// A ".." removes the name before it. With none left it stays in a relative path, so
// "a/b/../../../c" gives "../c", but vanishes at the root, so "/../../a" gives "/a".
TEST(CleanPath, Table) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"//", "/"},
        {"a", "a"},
        {"a/", "a"},
        {"./a", "a"},
        {"a/./b/.", "a/b"},
        {"/data//a/../b.xlsx", "/data/b.xlsx"},
        {"a//b///c", "a/b/c"},
        {"/..", "/"},
        {"/../../a", "/a"},
        {"..", ".."},
        {"../a", "../a"},
        {"a/..", "."},
        {"a/../..", ".."},
        {"a/b/../../../c", "../c"},
        {"../../x/..", "../.."},
        {"/a/b/c/../../d", "/a/d"},
        {"a/.../b", "a/.../b"},
        {"..a/b..", "..a/b.."},
        {"/tmp/é/./x.xlsx", "/tmp/é/x.xlsx"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << "input: " << c.in;
}

// The text is the operation, the path as given, then the system's reason with its capital lowered.
TEST(FileError, SystemReasonInLowerCase) {
    EXPECT_EQ(fileError("open", "/x/b.xlsx", ENOENT).text, "open /x/b.xlsx: no such file or directory");
    EXPECT_EQ(fileError("open", "b.xlsx", EACCES).text, "open b.xlsx: permission denied");
    EXPECT_EQ(fileError("read", "/d", EISDIR).text, "read /d: is a directory");
    EXPECT_EQ(fileError("open", "/f/x", ENOTDIR).text, "open /f/x: not a directory");
}

}  // namespace
}  // namespace tabulon
