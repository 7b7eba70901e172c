/* An optional library that the loader's seam hands out in place of the real
   one: it answers to one name, resolves the symbols the test gave it except
   those made missing, and records what was opened and how often it was
   closed. The real loader comes back when it goes. One at a time. */
#ifndef ZIZ_TESTS_SUPPORT_STAND_IN_LIBRARY_H
#define ZIZ_TESTS_SUPPORT_STAND_IN_LIBRARY_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "seam.h"

namespace ziz_test {

class StandInLibrary {
public:
    StandInLibrary(std::string name, std::map<std::string, void*> symbols)
        : name_(std::move(name)), symbols_(std::move(symbols))
    {
        current_ = this;
        seam_.loader({open, sym, close});
    }
    ~StandInLibrary() { current_ = nullptr; }
    StandInLibrary(const StandInLibrary&) = delete;
    StandInLibrary& operator=(const StandInLibrary&) = delete;

    /* The library is not there at all. */
    void make_absent() { absent_ = true; }
    /* The library lacks this entry point. */
    void drop(const std::string& symbol) { symbols_.erase(symbol); }

    const std::vector<std::string>& opened() const { return opened_; }
    int closes() const { return closes_; }

private:
    static void* open(const char* name)
    {
        current_->opened_.emplace_back(name);
        return current_->absent_ || current_->name_ != name ? nullptr : current_;
    }
    static void* sym(void* handle, const char* symbol)
    {
        EXPECT_EQ(handle, current_) << symbol;
        auto it = current_->symbols_.find(symbol);
        return it != current_->symbols_.end() ? it->second : nullptr;
    }
    static void close(void* handle)
    {
        EXPECT_EQ(handle, current_);
        ++current_->closes_;
    }

    static inline StandInLibrary* current_ = nullptr;
    std::string name_;
    std::map<std::string, void*> symbols_;
    bool absent_ = false;
    std::vector<std::string> opened_;
    int closes_ = 0;
    ScopedSeam seam_;
};

}  // namespace ziz_test

#endif
