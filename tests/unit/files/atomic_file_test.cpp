/*
 * Exercises replaceFileAtomically against a real temporary folder that the fixture makes before a
 * test and deletes after it. Saves that should succeed run in the test process; those that should
 * be refused or cut short go through saveInChild, which forks, drops root and sends the error text
 * back over a pipe. Afterwards the tests look at contents, modes, owners and folder listings, so a
 * save must neither damage the old file nor leave a temporary one behind.
 */
#include "files/atomic_file.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Serves as both the user and the group id of the unprivileged identity.
constexpr uid_t nobodyId = 65534;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream closes at the end of its statement, so the bytes are written before chmod,
// even for a 0444 file. The explicit chmod makes the mode exact whatever the umask is.
void writeFile(const std::string& path, std::string_view bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Uses lstat, so a symbolic link is reported as itself; the S_ISLNK checks depend on that.
struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Hidden names are listed too, so a leftover temporary file shows up whatever it is called.
// Subfolders are not entered.
std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Runs the save in a child process, as the unprivileged user when we are root (root passes every
// permission check), optionally with a file-size limit; gives back the error text, "" on success.
std::string saveInChild(const std::string& path, std::string_view bytes, rlim_t fileSizeLimit = RLIM_INFINITY) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    // Dropping root and lowering the file-size limit cannot be undone by an unprivileged process,
    // so both happen in a child that then exits.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            // The user id must go last: once root is given up, setgroups and setresgid would no
            // longer be permitted.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobodyId, nobodyId, nobodyId) != 0 ||
                ::setresuid(nobodyId, nobodyId, nobodyId) != 0) {
                ::_exit(2);
            }
        }
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG; by default the signal
        // would kill the child before it could report.
        if (fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const Status status = replaceFileAtomically(path, bytes);
        const std::string text = status ? "" : status.error();
        // The child leaves through _exit, so it neither runs the test program's exit handlers nor
        // flushes output buffers copied by fork.
        const ssize_t ignored = ::write(pipeFds[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end, so read returns 0 once the child is gone. Reading
    // comes before waitpid so that a child with a full pipe is not waited on forever.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // Covers a child that could not drop root (exit code 2) or was killed by a signal, so neither
    // passes for an empty, successful result.
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return "child failed";
    return text;
}

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, hence the mutable string.
        std::string pattern = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // the unprivileged child works in here too
    }
    void TearDown() override {
        // A folder without write permission would keep an ordinary user from deleting its entries,
        // so folders are opened up first. symlink_status keeps chmod from reaching through a link
        // to a folder.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (fs::is_directory(entry.symlink_status())) ::chmod(entry.path().c_str(), 0777);
        }
        fs::remove_all(dir_);
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(AtomicFile, NewFileTakesModeFromUmask) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}}) {
        const std::string path = at("new-" + std::to_string(mask) + ".xlsx");
        // The umask belongs to the whole process. It is put back before the assertions, since a
        // failing ASSERT returns at once.
        const mode_t previous = ::umask(mask);
        const Status status = replaceFileAtomically(path, "content");
        ::umask(previous);
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(readFile(path), "content");
        // For example, mask 022 gives 0644 and mask 077 gives 0600.
        EXPECT_EQ(statOf(path).st_mode & 07777, 0666 & ~mask) << "umask " << mask;
    }
    EXPECT_EQ(entriesOf(dir_).size(), 4u);  // no temporary file left beside them
}

TEST_F(AtomicFile, ReplacesWholeFileKeepingModeAndOwner) {
    const std::string path = at("book.xlsx");
    writeFile(path, "old content that is longer than the new", 0640);
    const bool root = ::geteuid() == 0;
    // Giving a file away needs root, so the owner checks below are skipped for other users.
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), nobodyId, nobodyId), 0);
    }
    // Opened before the save, this descriptor stays tied to the old file even after its name
    // refers to a new one.
    const int oldReader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldReader, 0);

    const Status status = replaceFileAtomically(path, "new");
    ASSERT_TRUE(status) << status.error();

    EXPECT_EQ(readFile(path), "new");
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, nobodyId);
        EXPECT_EQ(st.st_gid, nobodyId);
    }
    // A reader that had the old file open still sees all of the old content.
    char buffer[64] = {};
    // The old text is 39 bytes. Had the file been truncated and rewritten in place, this read
    // would see the 3 bytes of "new".
    EXPECT_EQ(::read(oldReader, buffer, sizeof buffer), 39);
    EXPECT_EQ(std::string(buffer), "old content that is longer than the new");
    ::close(oldReader);
    EXPECT_EQ(entriesOf(dir_), (std::set<std::string>{"book.xlsx"}));
}

TEST_F(AtomicFile, SymbolicLinksAreWrittenThrough) {
    fs::create_directory(at("sub"));
    writeFile(at("real.xlsx"), "old", 0600);
    fs::create_symlink("../real.xlsx", at("sub/link.xlsx"));    // relative to the link's folder
    fs::create_symlink(at("sub/link.xlsx"), at("chain.xlsx"));  // a link to a link
    fs::create_symlink("fresh.xlsx", at("dangling.xlsx"));      // names a file not yet there

    // The path goes from chain.xlsx to sub/link.xlsx to real.xlsx. The middle link's "../" counts
    // from sub, not from the folder of chain.xlsx.
    ASSERT_TRUE(replaceFileAtomically(at("chain.xlsx"), "through two links"));
    EXPECT_EQ(readFile(at("real.xlsx")), "through two links");
    EXPECT_EQ(statOf(at("real.xlsx")).st_mode & 07777, 0600u);
    // Renaming a new file onto the given path would have turned the link into a regular file.
    EXPECT_TRUE(S_ISLNK(statOf(at("chain.xlsx")).st_mode));
    EXPECT_TRUE(S_ISLNK(statOf(at("sub/link.xlsx")).st_mode));

    ASSERT_TRUE(replaceFileAtomically(at("dangling.xlsx"), "created"));
    EXPECT_TRUE(S_ISLNK(statOf(at("dangling.xlsx")).st_mode));
    EXPECT_EQ(readFile(at("fresh.xlsx")), "created");

    EXPECT_EQ(entriesOf(dir_),
              (std::set<std::string>{"sub", "real.xlsx", "chain.xlsx", "dangling.xlsx", "fresh.xlsx"}));
    EXPECT_EQ(entriesOf(at("sub")), (std::set<std::string>{"link.xlsx"}));
}

TEST_F(AtomicFile, RefusalsLeaveEverythingAsItWas) {
    // Each case prepares its files; the save runs unprivileged so that permission bits count.
    writeFile(at("plain.xlsx"), "plain", 0666);
    fs::create_directory(at("locked"));
    writeFile(at("locked/book.xlsx"), "locked", 0666);  // writable file in a folder we may not write
    ASSERT_EQ(::chmod(at("locked").c_str(), 0755), 0);
    // Run as root, the child becomes another user and 0755 already shuts it out. Otherwise it is
    // the folder's owner, so the write bit must go for the owner as well.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);
    }
    // The enclosing folder is writable, so a rename alone would succeed here; the file's own
    // permission has to be respected too.
    writeFile(at("readonly.xlsx"), "readonly", 0444);
    fs::create_directory(at("folder.xlsx"));
    fs::create_symlink("loop-b.xlsx", at("loop-a.xlsx"));
    fs::create_symlink("loop-a.xlsx", at("loop-b.xlsx"));
    const std::set<std::string> before = entriesOf(dir_);

    const struct {
        std::string path;
        std::string want;
    } cases[] = {
        {at("missing/book.xlsx"), "open " + at("missing/book.xlsx") + ": no such file or directory"},
        {at("readonly.xlsx"), "open " + at("readonly.xlsx") + ": permission denied"},
        {at("locked/book.xlsx"), "open " + at("locked/book.xlsx") + ": permission denied"},
        {at("locked/new.xlsx"), "open " + at("locked/new.xlsx") + ": permission denied"},
        {at("folder.xlsx"), "open " + at("folder.xlsx") + ": is a directory"},
        {at("plain.xlsx/x.xlsx"), "open " + at("plain.xlsx/x.xlsx") + ": not a directory"},
        {at("loop-a.xlsx"), "open " + at("loop-a.xlsx") + ": too many levels of symbolic links"},
    };
    for (const auto& c : cases) EXPECT_EQ(saveInChild(c.path, "new"), c.want);

    EXPECT_EQ(entriesOf(dir_), before);
    EXPECT_EQ(entriesOf(at("locked")), (std::set<std::string>{"book.xlsx"}));
    EXPECT_EQ(readFile(at("readonly.xlsx")), "readonly");
    EXPECT_EQ(readFile(at("locked/book.xlsx")), "locked");
}

TEST_F(AtomicFile, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    const std::string path = at("book.xlsx");
    writeFile(path, "old", 0666);
    const std::string big(64 * 1024, 'x');

    // The limit of 1024 bytes stops the 65536-byte save partway, after writing has begun.
    EXPECT_EQ(saveInChild(path, big, 1024), "write " + path + ": file too large");

    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entriesOf(dir_), (std::set<std::string>{"book.xlsx"}));
}

}  // namespace
}  // namespace tabulon
