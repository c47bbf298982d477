#pragma once
#include <map>
#include <string>

#include "platform/com/Interfaces.h"
#include "platform/com/Object.h"

// A property bag in memory, as a host keeps one for a page's parameters.
// Names are case-insensitive (as automation names are) and kept as written.

namespace Ovix::Com {

class PropertyBag final : public Object<IPropertyBag> {
public:
    HRESULT Read(const std::u16string& name, Variant* value) override;
    HRESULT Write(const std::u16string& name, const Variant& value) override;

    std::size_t size() const { return values_.size(); }

private:
    std::map<std::u16string, Variant>::iterator find(const std::u16string& name);
    std::map<std::u16string, Variant> values_;
};

}  // namespace Ovix::Com
