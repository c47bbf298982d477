#include "pemra/SessionContext.h"

namespace Ovix {

GenericProtector::GenericProtector() = default;

GenericProtector::~GenericProtector() = default;

void GenericProtector::protect() {
    G2ScopedLock guard(protectMutex_);
    protectCount_ = 1;
}

bool GenericProtector::addRef() {
    G2ScopedLock guard(protectMutex_);
    if (protectCount_ < 1) return false;
    ++protectCount_;
    return true;
}

void GenericProtector::release() {
    bool last = false;
    {
        G2ScopedLock guard(protectMutex_);
        --protectCount_;
        last = protectCount_ == 0;
    }
    if (last) closeCompleted();
}

void GenericProtector::unprotect() {
    G2ScopedLock guard(protectMutex_);
    protectCount_ = 0;
}

std::int32_t GenericProtector::protectCount() {
    G2ScopedLock guard(protectMutex_);
    return protectCount_;
}

SessionContext::SessionContext() = default;

SessionContext::~SessionContext() = default;

}  // namespace Ovix
