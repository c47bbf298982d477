#pragma once
// Lines that several threads write down, read back in the order they came.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace OvixTest {

class Journal {
public:
    void add(std::string entry) {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

}  // namespace OvixTest
