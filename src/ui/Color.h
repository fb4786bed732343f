#pragma once

#include <QColor>

namespace ui {

// A colour in sRGB (components 0...1) with an opacity.
struct Color {
    double r = 0, g = 0, b = 0, a = 1;

    static Color rgb(double r, double g, double b, double opacity = 1) { return { r, g, b, opacity }; }
    static Color white(double level, double opacity = 1) { return { level, level, level, opacity }; }
    static Color fromQColor(const QColor& c) { return { c.redF(), c.greenF(), c.blueF(), c.alphaF() }; }
    static Color hex(unsigned rgb, double opacity = 1);

    Color opacity(double o) const { return { r, g, b, a * o }; }
    QColor toQColor() const;
    // Mix in the perceptual OKLab space; fraction 0 gives this colour, 1 the other.
    Color mix(const Color& other, double fraction) const;
    bool operator==(const Color&) const = default;

    // Fixed values for the system's named colours (light appearance).
    static const Color clear, black, white_, red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink,
        brown, gray, primary, secondary;
};

struct OKLab {
    double L = 0, a = 0, b = 0;
};
OKLab toOKLab(const Color& c);
Color fromOKLab(const OKLab& lab, double opacity = 1);

} // namespace ui
