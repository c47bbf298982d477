#include "qiv/QivProxySession.h"

namespace Ovix {

QivProxySession::~QivProxySession() = default;

}  // namespace Ovix
