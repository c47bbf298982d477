#include "platform/ui/Canvas.h"

#include <cstdio>

namespace Ovix::Ui {

namespace {

std::string rectText(const Rect& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

}  // namespace

HRESULT RecordingCanvas::FillRect(const Rect& rect, std::uint32_t rgb) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFFu));
    calls_.push_back("fillRect " + rectText(rect) + " " + colour);
    return Com::S_OK;
}

HRESULT RecordingCanvas::Ellipse(const Rect& rect) {
    calls_.push_back("ellipse " + rectText(rect));
    return Com::S_OK;
}

}  // namespace Ovix::Ui
