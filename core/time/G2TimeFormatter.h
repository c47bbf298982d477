#pragma once
// Turns a G2Time into text by a strftime-style pattern, with optional texts of
// its own for the morning and afternoon designators.

#include "core/object/G2Object.h"
#include "core/text/G2String.h"

namespace Ovix {

class G2Time;

class G2TimeFormatter : public G2Object {
public:
    // Copies the format; am and pm stay empty (filled only by read / readRaw).
    explicit G2TimeFormatter(const G2String& format);
    G2TimeFormatter(const G2TimeFormatter&) = default;
    G2TimeFormatter& operator=(const G2TimeFormatter&) = default;
    ~G2TimeFormatter() override;

    // Formats the time's normalised local broken-down form. Each conversion
    // runs from a '%' to the first character of the conversion set
    // "@AaBbCcDdEeFGgHhIjklMmnOpRrSsTtUuVvWwXxYyZz" and is handed whole to
    // strftime, except %p when the designator of the time's hour (am for
    // 0-11, pm for 12-23) is not empty. "%%" is a percent sign. A '%' with no
    // set character after it is a programming error: the process ends after a
    // message on standard error.
    G2String formatTime(const G2Time& time) const;

    const G2String& format() const { return format_; }
    const G2String& am() const { return am_; }
    const G2String& pm() const { return pm_; }

    // Archive: format, am, pm as nested objects under tags 1, 2, 3; raw: their
    // raw forms in that order.
    void write(G2Archive& archive) const override;
    void read(G2Archive& archive) override;
    void writeRaw(G2Stream& stream) const override;
    void readRaw(G2Stream& stream) override;
    // format="...", am="...", pm="..."
    G2String toString() const override;

private:
    G2String format_;
    G2String am_;
    G2String pm_;
};

}  // namespace Ovix
