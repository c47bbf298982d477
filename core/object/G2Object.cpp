#include "core/object/G2Object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "core/io/G2Stream.h"
#include "core/object/G2Exception.h"
#include "core/runtime/G2CrashDump.h"
#include "core/runtime/G2Invocation.h"
#include "core/text/G2String.h"

namespace Ovix {

G2Object::~G2Object() = default;

std::unique_ptr<G2Object> G2Object::clone() const { return nullptr; }

void G2Object::write(G2Archive&) const {}
void G2Object::read(G2Archive&) {}
void G2Object::writeRaw(G2Stream&) const {}
void G2Object::readRaw(G2Stream&) {}

void G2Object::onG2Exception(const G2Exception&) { std::abort(); }
void G2Object::onG2ObjectThrown(const G2Object&) { std::abort(); }
void G2Object::onStdException(const std::exception&) { std::abort(); }
void G2Object::onUnknownException() { std::abort(); }

G2String demangledTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status != 0 || name == nullptr) {
        std::free(name);
        return G2String(utf8ToUtf16(type.name()));
    }
    G2String result(utf8ToUtf16(name));
    std::free(name);
    return result;
}

G2String G2Object::runtimeClassName() const { return demangledTypeName(typeid(*this)); }

namespace {

// Writes the crash dump of a failed guarded call, tagged with the class name
// of type. Allocates nothing it cannot do without: a name that cannot be
// demangled (or no memory to do it) is written as the compiler spells it.
void writeCrashDumpFor(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    writeCrashDump(status == 0 && name != nullptr ? name : type.name());
    std::free(name);
}

}  // namespace

bool G2Object::safeInvoke(const std::function<void()>& op) {
    // The class as it is before op runs (op may end the object); its name is
    // only spelt out when a dump is written.
    const std::type_info& type = typeid(*this);
    try {
        op();
        return true;
    } catch (...) {
        // Every exception leaving op is dumped once, also those handled below.
        writeCrashDumpFor(type);
        try {
            throw;
        } catch (const G2Exception& e) {
            onG2Exception(e);
        } catch (const G2Object& o) {
            onG2ObjectThrown(o);
        } catch (const std::domain_error& e) {
            onStdException(e);
        } catch (const std::invalid_argument& e) {
            onStdException(e);
        } catch (const std::length_error& e) {
            onStdException(e);
        } catch (const std::out_of_range& e) {
            onStdException(e);
        } catch (const std::logic_error& e) {
            onStdException(e);
        } catch (const std::range_error& e) {
            onStdException(e);
        } catch (const std::overflow_error& e) {
            onStdException(e);
        } catch (const std::runtime_error& e) {
            onStdException(e);
        } catch (const std::bad_alloc& e) {
            onStdException(e);
        } catch (const std::bad_cast& e) {
            onStdException(e);
        } catch (const std::bad_typeid& e) {
            onStdException(e);
        } catch (const std::bad_exception& e) {
            onStdException(e);
        } catch (const std::exception& e) {
            onStdException(e);
        } catch (...) {
            onUnknownException();
        }
    }
    return false;
}

bool G2Object::handleRequest(G2Invocation*, G2MemoryStream&) { return true; }

namespace {

G2String requestClassName(const G2Invocation* request) {
    return request != nullptr ? request->className() : G2String();
}

}  // namespace

void G2Object::performRequest(std::uint32_t requestId, G2Invocation* request,
                              G2RequestResponder* responder, G2MemoryStream& reply) {
    try {
        if (responder != nullptr) {
            reply.seek(0);
            responder->respond(requestClassName(request), requestId, G2RequestResponder::kStarting, reply);
        }
        const bool handled = handleRequest(request, reply);
        if (responder != nullptr) {
            reply.seek(0);
            responder->respond(requestClassName(request), requestId,
                               handled ? G2RequestResponder::kHandled : G2RequestResponder::kRefused, reply);
        }
    } catch (const G2Exception& e) {
        reply.freeBuffer();
        reply.init(32, true, 0, false);
        e.writeRaw(reply);
        if (responder != nullptr) {
            reply.seek(0);
            responder->respond(requestClassName(request), requestId, G2RequestResponder::kFailed, reply);
        }
    }
}

void G2Object::invokeRequest(std::uint32_t requestId, G2Invocation* request, G2RequestResponder* responder) {
    G2MemoryStream reply;
    performRequest(requestId, request, responder, reply);
}

std::uint32_t G2Object::hashCode() const { return 0; }

G2String G2Object::toString() const { return G2String(); }

}  // namespace Ovix
