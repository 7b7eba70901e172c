/* Temporary folders, environment and working-directory guards for tests. */
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ziz_test {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ziz_test_XXXXXX";
    // mkdtemp replaces the six X characters inside tmpl itself, so afterwards tmpl holds the name
    // of the folder it made.
    if (mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << tmpl;
    }
    path_ = tmpl;
}

TempDir::TempDir(const std::string& base)
{
    std::string tmpl = base + "/ziz_test_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << tmpl;
    }
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor; the result is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return path_ + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because the stream's failure state persists through the
    // write.
    if (!out) {
        ADD_FAILURE() << "cannot write " << full;
    }
    return full;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    const char* old = std::getenv(name);
    // Kept apart from old_ so that a variable that was set but empty comes back empty instead of
    // being unset.
    had_old_ = old != nullptr;
    if (had_old_) {
        // Copied, because the setenv or unsetenv below may invalidate the pointer getenv gave.
        old_ = old;
    }
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

// Guards on the same variable must end in reverse order, or an outer value is overwritten by an
// inner one.
ScopedEnv::~ScopedEnv()
{
    if (had_old_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedCwd::ScopedCwd(const std::string& dir)
{
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) {
        // If getcwd fails, old_ stays empty and the destructor does not try to go back.
        old_ = buf;
    }
    if (chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "chdir failed for " << dir;
    }
}

ScopedCwd::~ScopedCwd()
{
    if (!old_.empty() && chdir(old_.c_str()) != 0) {
        ADD_FAILURE() << "cannot return to " << old_;
    }
}

}  // namespace ziz_test
