#pragma once
// The walk along a path from the root that follows no link another user made
// or could change: how a folder of this user's state, the registry and a
// module file are reached.

#include <string>
#include <string_view>

#include "platform/OwnedDescriptor.h"

struct stat;

namespace Ovix::Platform {

// What the last name of a walked path must be.
enum class WayEnd {
    // A folder, which the caller checks by a rule of its own: the way rule
    // checks only the folders and links on the way to it.
    kFolder,
    // A regular file, which the way rule checks too.
    kFile,
    // A place the dynamic linker looks for a file in by its name: a folder
    // it searches, or a file's path. The place may hold nothing: a name that
    // does not exist there, or a file where a folder should be, ends the
    // walk. The way rule checks every part the walk opens, the last one too;
    // and the last folder the walk reaches (the place itself when it is a
    // folder, else the folder that holds its last name, or that would hold
    // the first name that is missing) must be closed to other users' writes,
    // sticky or not: anyone who may add a name to it may add the file looked
    // for, or the folders that would lead to it.
    kPlace,
};

// How a path is walked: to what, whether missing folders are made (mode
// 0700) on the way, and whether a link as the last name is followed (else
// the walk stops at it).
struct Way {
    WayEnd end = WayEnd::kFolder;
    bool create = false;
    bool followLastLink = true;
};

// Where a walk stopped short: at a part (its path as walked) that cannot be
// trusted (why), or at a step that failed (error, an errno value).
struct WayStop {
    std::string part;
    const char* why = nullptr;
    int error = 0;
    // The step was opening a name that does not exist (error is ENOENT).
    bool missing = false;
    // The last name is a link, which the way does not follow.
    bool link = false;
    // The last name is no regular file where the file should be.
    bool notRegular = false;
};

// Walks the absolute path one name at a time from the root: each name is
// opened from the folder above it, never through a link, and checked through
// its descriptor. A folder on the way must belong to root or to this user and
// be closed to other users' writes (a sticky folder of root's, such as /tmp,
// lets no one rename or remove another user's entries, and passes); a link
// on the way must belong to root or to this user, and its text is walked in
// turn, from the root when it is absolute, else from the link's folder, with
// ".." the checked folder above, and no more links than the kernel follows.
// So no link that another user made or could change is followed, and what is
// reached is what the checked folders and links lead to.
//
// reached: for WayEnd::kFolder, the folder (opened only as a place, O_PATH);
// for WayEnd::kFile, the file opened for reading (not blocking, so that a
// named pipe does not wait for a writer), with its status in st; nothing for
// WayEnd::kPlace. st holds the status of the last part examined. False, with
// stop, when the walk stops short.
bool walkSafeWay(std::string_view path, const Way& way, OwnedDescriptor& reached, struct stat& st, WayStop& stop);

}  // namespace Ovix::Platform
