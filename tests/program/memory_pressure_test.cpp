// Memory that runs out while a page is judged: the checks of that page stop (P0008), the process
// goes on. The allocator of this test program refuses, while a test asks it to, every allocation of
// at least kRefusedBytes made on another thread than the test's own: the page checks' threads, as
// under a `ulimit -v` that the checks reach first, while the conversion on the test's thread goes on.
// It also refuses, while a test asks, every allocation of at least kRefusedEverywhereBytes on any
// thread: a limit far below the size of the file a command reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/console.hpp"
#include "program/main.hpp"

namespace {

constexpr std::size_t kRefusedBytes = std::size_t{1} << 20;
constexpr std::size_t kRefusedEverywhereBytes = std::size_t{16} << 20;

std::atomic<bool> g_refusing{false};
std::atomic<bool> g_refusing_everywhere{false};
std::thread::id g_spared;  // written before g_refusing is set

void* allocate(std::size_t size) {
    if (g_refusing.load(std::memory_order_acquire) && size >= kRefusedBytes &&
        std::this_thread::get_id() != g_spared)
        throw std::bad_alloc();
    if (g_refusing_everywhere.load(std::memory_order_acquire) && size >= kRefusedEverywhereBytes)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace folvane::program {
namespace {

// The checks' large allocations fail for the time of a run.
struct RefusedOffThisThread {
    RefusedOffThisThread() {
        g_spared = std::this_thread::get_id();
        g_refusing.store(true, std::memory_order_release);
    }
    ~RefusedOffThisThread() { g_refusing.store(false, std::memory_order_release); }
};

// Large allocations fail everywhere for the time of a command.
struct RefusedEverywhere {
    RefusedEverywhere() { g_refusing_everywhere.store(true, std::memory_order_release); }
    ~RefusedEverywhere() { g_refusing_everywhere.store(false, std::memory_order_release); }
};

TEST(MemoryPressure, ChecksThatRunOutOfMemoryStopThePageNotTheProcess) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("folvane-pressure-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string long_value(2 * kRefusedBytes, 'x');
    struct Case {
        const char* name;
        std::string page;
    };
    // Each long text is copied out of the page by a check of its own.
    const Case cases[] = {
        {"a style attribute", "<p style=\"color:" + long_value + "\">x"},
        {"an unquoted attribute value", "<p title=" + long_value + ">x"},
        {"the content of a meta tag",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; " + long_value + "\"><p>x"},
        {"an attribute value of a known form", "<p align=\"" + long_value + "\">x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = (dir / "page.htm").string();
        std::ofstream(page, std::ios::binary | std::ios::trunc) << c.page;
        const std::vector<std::string> args = {"check", page};
        base::CapturedConsole console;
        int status = 0;
        {
            const RefusedOffThisThread refused;
            status = main(args, console);
        }
        EXPECT_EQ(status, 2);
        EXPECT_NE(console.err.find("note[P0008]: the diagnostics of the page stopped on an internal error\n"
                                   "  file: " +
                                   page + "\n  cause: std::bad_alloc\n"),
                  std::string::npos)
            << console.err.substr(0, 2000);
    }
    fs::remove_all(dir);
}

// `info` reads the header, the record list and the records it describes, never the whole file:
// under a limit far below the file's size (as under `ulimit -v`), a document whose last record
// was stretched to 1 GiB is described as before, and so is a Palm Doc text whose last record was
// (the 64 MiB of zero bytes each a character of its text, read in pieces).
TEST(MemoryPressure, InfoOfALargeFileNeedsNoMoreThanItShows) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("folvane-pressure-info-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string words;
    for (int i = 0; words.size() < 20000; ++i) words += "word" + std::to_string(i * 7919) + " ";
    std::ofstream(dir / "page.htm") << "<title>Large</title><p>" << words;
    std::ofstream(dir / "page.txt") << words;
    struct Case {
        const char* name;
        std::vector<std::string> convert;
        std::string document;
        std::uintmax_t stretched;
        bool text_grows;  // the stretched record's bytes are text
    };
    const std::string html = (dir / "page.pdb").string(), text = (dir / "text.pdb").string();
    const Case cases[] = {
        {"a dIzev document",
         {(dir / "page.htm").string(), "-q", "-o", html},
         html,
         std::uintmax_t{1} << 30,
         false},
        {"a Palm Doc text",
         {(dir / "page.txt").string(), "--format", "doc", "-q", "-o", text},
         text,
         std::uintmax_t{64} << 20,
         true},
    };
    const auto characters = [](const std::string& out) {
        const size_t at = out.find("Text:     ");
        return at == std::string::npos ? 0 : std::stoull(out.substr(at + 10));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::CapturedConsole made, before, after;
        ASSERT_EQ(main(c.convert, made), 0) << made.err;
        ASSERT_EQ(main(std::vector<std::string>{"info", c.document}, before), 0) << before.err;
        ASSERT_GT(characters(before.out), 0u) << before.out;
        fs::resize_file(c.document, fs::file_size(c.document) + c.stretched);
        int status = 0;
        {
            const RefusedEverywhere refused;
            status = main(std::vector<std::string>{"info", c.document}, after);
        }
        EXPECT_EQ(status, 0) << after.err;
        EXPECT_EQ(after.err, "");
        if (c.text_grows) {
            EXPECT_EQ(characters(after.out), characters(before.out) + c.stretched);
            EXPECT_EQ(after.out.substr(0, after.out.find("Text:")),
                      before.out.substr(0, before.out.find("Text:")));
        } else {
            EXPECT_EQ(after.out, before.out);
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace folvane::program
