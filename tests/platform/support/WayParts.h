#pragma once
// Folders and links laid out below a test's folder, some of them given to
// another user, for the tables that check how a way from the root is walked.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace OvixTest {

// The user the parts that are not the test's own are given to.
constexpr uid_t kNobody = 65534;

// A folder, or a link with its text (one starting with '/' is below the
// test's folder).
struct WayPart {
    const char* path;
    const char* link;  // null for a folder
    mode_t mode;       // a folder's
    bool theirs;       // belongs to another user
};

// Whether a part belongs to another user: only root can lay such parts out.
inline bool givesAway(const std::vector<WayPart>& parts) {
    return std::any_of(parts.begin(), parts.end(), [](const WayPart& p) { return p.theirs; });
}

// Makes the parts below base; once all is in place, each folder takes its
// mode and each part that is not the test's own is given away. A failure is
// fatal to the calling test (check HasFatalFailure).
inline void layOutWay(const std::string& base, const std::vector<WayPart>& parts) {
    for (const WayPart& p : parts) {
        const std::string path = base + "/" + p.path;
        if (p.link == nullptr) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        } else {
            const std::string text = (p.link[0] == '/' ? base : std::string()) + p.link;
            ASSERT_EQ(::symlink(text.c_str(), path.c_str()), 0) << path;
        }
    }
    for (const WayPart& p : parts) {
        const std::string path = base + "/" + p.path;
        ASSERT_EQ(p.link == nullptr ? ::chmod(path.c_str(), p.mode) : 0, 0) << path;
        ASSERT_EQ(p.theirs ? ::lchown(path.c_str(), kNobody, static_cast<gid_t>(-1)) : 0, 0) << path;
    }
}

}  // namespace OvixTest
