#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Base.h"
#include "platform/com/Object.h"

// Drawing a hosted object: the host hands the object a canvas and the
// bounds to fill; the object draws with the canvas's few primitives. A host
// that shows nothing can record the calls (RecordingCanvas).

namespace Ovix::Ui {

using Com::HRESULT;

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Colours as 0x00RRGGBB.
inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kBlack = 0x000000;

struct ICanvas : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{3F8A1C62-7B4D-4E29-A5C3-91D6E20B7F48}");

    // Fills a rectangle with a solid colour.
    virtual HRESULT FillRect(const Rect& rect, std::uint32_t rgb) = 0;
    // Outlines the ellipse inscribed in a rectangle with the current pen and
    // fills it with the current brush.
    virtual HRESULT Ellipse(const Rect& rect) = 0;

protected:
    ~ICanvas() = default;
};

struct IViewObject : Com::IUnknown {
    using Base = Com::IUnknown;
    static constexpr Com::Guid iid = Com::makeGuid("{8D5E2F91-C4A3-4B67-9E18-2A7F6C0D3B5E}");

    // Draws the object into bounds on canvas.
    virtual HRESULT Draw(ICanvas* canvas, const Rect& bounds) = 0;

protected:
    ~IViewObject() = default;
};

// A canvas that writes each call as one line of text:
//   fillRect 0 0 100 50 #ffffff
//   ellipse 0 0 100 50
class RecordingCanvas final : public Com::Object<ICanvas> {
public:
    HRESULT FillRect(const Rect& rect, std::uint32_t rgb) override;
    HRESULT Ellipse(const Rect& rect) override;
    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::vector<std::string> calls_;
};

}  // namespace Ovix::Ui
