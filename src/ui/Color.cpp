/*
 * Converts colours between packed hex, Qt's QColor and OKLab, and blends two of them. A blend
 * undoes the sRGB curve, interpolates in OKLab and returns by the inverse steps. Red, green and
 * blue are clamped only on the way out, to Qt or back from OKLab; opacity is clamped for Qt alone.
 */
#include "ui/Color.h"

#include <algorithm>
#include <cmath>

namespace ui {

const Color Color::clear { 0, 0, 0, 0 };
const Color Color::black { 0, 0, 0, 1 };
// The underscore keeps it apart from the function white(level).
const Color Color::white_ { 1, 1, 1, 1 };
const Color Color::red { 1, 0.231, 0.188, 1 };
const Color Color::orange { 1, 0.584, 0, 1 };
const Color Color::yellow { 1, 0.8, 0, 1 };
const Color Color::green { 0.204, 0.78, 0.349, 1 };
const Color Color::mint { 0, 0.78, 0.745, 1 };
const Color Color::teal { 0.188, 0.69, 0.78, 1 };
const Color Color::cyan { 0.196, 0.678, 0.902, 1 };
const Color Color::blue { 0, 0.478, 1, 1 };
const Color Color::indigo { 0.345, 0.337, 0.839, 1 };
const Color Color::purple { 0.686, 0.322, 0.871, 1 };
const Color Color::pink { 1, 0.176, 0.333, 1 };
const Color Color::brown { 0.635, 0.518, 0.369, 1 };
const Color Color::gray { 0.557, 0.557, 0.576, 1 };
const Color Color::primary { 0, 0, 0, 1 };
const Color Color::secondary { 0.235, 0.235, 0.263, 0.6 };

// Takes 0xRRGGBB and ignores the bits above: 0xff8000 gives r 1, g 128/255 (about 0.502) and b 0.
Color Color::hex(unsigned v, double opacity)
{
    return { ((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, opacity };
}

QColor Color::toQColor() const
{
    auto c = [](double x) { return std::clamp(x, 0.0, 1.0); };
    return QColor::fromRgbF(float(c(r)), float(c(g)), float(c(b)), float(c(a)));
}

namespace {
// Near black the curve is a straight line, so a negative component never reaches pow, which would
// give NaN. 0.5 becomes about 0.214.
double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double toGamma(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
} // namespace

OKLab toOKLab(const Color& c)
{
    const double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
    // cbrt takes negative sums, where pow with a fractional exponent would give NaN.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return { 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s };
}

Color fromOKLab(const OKLab& lab, double opacity)
{
    const double l = std::pow(lab.L + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.L - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.L - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    // A colour in OKLab may lie outside sRGB; each channel is cut on its own, which can shift the
    // hue.
    auto g = [](double x) { return std::clamp(toGamma(x), 0.0, 1.0); };
    return { g(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
        g(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
        g(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), opacity };
}

Color Color::mix(const Color& other, double f) const
{
    const OKLab x = toOKLab(*this), y = toOKLab(other);
    // Opacity is mixed apart from the colour, with no premultiplying: halfway from white to clear,
    // whose components are black, is a grey of about 0.39 at opacity 0.5.
    return fromOKLab({ x.L + (y.L - x.L) * f, x.a + (y.a - x.a) * f, x.b + (y.b - x.b) * f }, a + (other.a - a) * f);
}

} // namespace ui
