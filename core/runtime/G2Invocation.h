#pragma once
// A serialisable call: class name, method name and an archive of arguments.

#include "core/archive/G2Archive.h"
#include "core/io/G2Stream.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Invocation : public G2Object {
public:
    // Empty names; the argument archive is attached for writing (its header is
    // in the stream at once), so arguments go in with the archive's typed
    // writes under tags 1, 2, 3, ...
    G2Invocation();
    // Copies the names and the argument bytes; the copy's archive is attached
    // for reading, so the receiver reads the arguments with typed reads.
    G2Invocation(const G2Invocation& other);
    G2Invocation& operator=(const G2Invocation& other);
    ~G2Invocation() override;

    const G2String& className() const { return className_; }
    const G2String& methodName() const { return methodName_; }
    void setClassName(const G2String& name) { className_ = name; }
    void setMethodName(const G2String& name) { methodName_ = name; }

    // The argument archive and the stream under it.
    G2Archive& arguments() { return arguments_; }
    G2MemoryStream& argumentStream() { return stream_; }
    const G2MemoryStream& argumentStream() const { return stream_; }

    // Archive: item 1 class name, 2 method name, 3 the argument stream.
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    // Raw: the three packed forms in the same order.
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // "<class>.<method>(<arguments>)", e.g. "Player.seek(7, true)".
    G2String toString() const override;

private:
    // Attaches the archive to the stream's data for reading (when there is any).
    void attachForReading();

    G2String className_;
    G2String methodName_;
    G2Archive arguments_;
    G2MemoryStream stream_;
};

}  // namespace Ovix
