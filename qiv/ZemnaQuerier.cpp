// The name-service client: its buffers live as long as it does.

#include "qiv/ZemnaQuerier.h"

namespace Ovix {

ZemnaClient::ZemnaClient() : sendBuffer_(kBufferSize), receiveBuffer_(kBufferSize) {}

ZemnaClient::~ZemnaClient() = default;

ZemnaQuerier::ZemnaQuerier() = default;

ZemnaQuerier::~ZemnaQuerier() = default;

}  // namespace Ovix
