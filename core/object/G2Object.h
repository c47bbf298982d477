#pragma once
// Root class of every record, value type and runtime object.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <typeinfo>

namespace Ovix {

class G2Archive;
class G2Stream;
class G2MemoryStream;
class G2Exception;
class G2String;
class G2Invocation;

// Receives the status reports of G2Object::invokeRequest.
class G2RequestResponder {
public:
    // Status codes handed to respond().
    enum Status : int {
        kStarting = 1,  // about to be handled; the reply is untouched
        kHandled = 2,   // handleRequest returned true; the reply holds what it wrote
        kRefused = 4,   // handleRequest returned false
        kFailed = 5,    // a G2Exception ended the request; the reply holds its packed form
    };

    virtual ~G2RequestResponder() = default;
    // className: the request's class name (empty when there is no request).
    // reply: positioned at its start.
    virtual void respond(const G2String& className, std::uint32_t requestId, int status,
                         G2MemoryStream& reply) = 0;
};

// The shared protocol of every object: polymorphic copy, the tagged-archive
// and packed raw forms, guarded calls with four failure handlers, a request
// hook, a hash and a text form. G2Object holds no data.
class G2Object {
public:
    G2Object() = default;
    G2Object(const G2Object&) = default;
    G2Object& operator=(const G2Object&) = default;
    virtual ~G2Object() = 0;

    // A new heap copy of the same most-derived class, owned by the caller.
    // Classes that do not replace it return null.
    virtual std::unique_ptr<G2Object> clone() const;

    // Tagged-archive form (the current archive level). Default: nothing.
    virtual void write(G2Archive& archive) const;
    virtual void read(G2Archive& archive);
    // Packed raw form in the stream's byte order. Default: nothing.
    virtual void writeRaw(G2Stream& stream) const;
    virtual void readRaw(G2Stream& stream);

    // Failure handlers called by safeInvoke. Defaults end the process at once
    // (std::abort, no unwinding). Classes that must survive failures replace them.
    virtual void onG2Exception(const G2Exception& exception);
    virtual void onG2ObjectThrown(const G2Object& thrown);
    virtual void onStdException(const std::exception& exception);
    virtual void onUnknownException();

    // Runs op. Every exception leaving op is first reported to the crash-dump
    // writer (tag: this object's run-time class name), then routed to one of
    // the four handlers: G2Exception, other G2Object, standard exceptions,
    // anything else. Returns true when op returned normally, false when an
    // exception was caught and its handler returned.
    virtual bool safeInvoke(const std::function<void()>& op);

    // Convenience: a member operation without arguments of this object's class
    // (its result is ignored). T must be the class of this object or a base.
    template <class T, class R>
    bool safeInvoke(R (T::*op)()) {
        T* self = static_cast<T*>(this);
        return safeInvoke(std::function<void()>([self, op] { (self->*op)(); }));
    }

    // Request hook; true = handled. Default: handled, writes nothing.
    virtual bool handleRequest(G2Invocation* request, G2MemoryStream& reply);

    // Runs handleRequest with a fresh reply stream and reports the statuses of
    // G2RequestResponder to responder (which may be null). A G2Exception from
    // handleRequest or from the responder becomes status 5 with the exception's
    // packed form as reply; other exceptions pass through.
    virtual void invokeRequest(std::uint32_t requestId, G2Invocation* request,
                               G2RequestResponder* responder);

    // Default 0.
    virtual std::uint32_t hashCode() const;
    // Default: the empty text.
    virtual G2String toString() const;

    // The undecorated name of this object's most-derived class, namespace
    // included (e.g. "Ovix::G2String").
    G2String runtimeClassName() const;

protected:
    // Steps of invokeRequest after the reply stream exists: status 1, the
    // handler, status 2 or 4, or status 5 with the packed exception. Threads
    // that queue requests run the same steps with a reply kept per request.
    void performRequest(std::uint32_t requestId, G2Invocation* request,
                        G2RequestResponder* responder, G2MemoryStream& reply);
};

// The run-time class name of a type: demangled, namespace included.
G2String demangledTypeName(const std::type_info& type);

}  // namespace Ovix
