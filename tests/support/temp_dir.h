/* A private temporary folder for one test, removed with everything in it. */
#ifndef ZIZ_TESTS_SUPPORT_TEMP_DIR_H
#define ZIZ_TESTS_SUPPORT_TEMP_DIR_H

#include <string>

namespace ziz_test {

class TempDir {
public:
    TempDir();
    /* A folder below base instead of the temporary folder. */
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    /* path() + "/" + name */
    std::string file(const std::string& name) const;
    /* Writes the bytes into path()/name and answers the full path. */
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

/* The whole content of a file; empty when it cannot be read. */
std::string read_file(const std::string& path);

/* Sets an environment variable for the life of the object, then restores it. */
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  /* value null unsets */
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_old_;
};

/* Changes the working directory for the life of the object. */
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string old_;
};

}  // namespace ziz_test

#endif
